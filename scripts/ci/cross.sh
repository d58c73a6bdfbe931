#!/usr/bin/env bash
# One CI step: the cross build for one of the device's architectures, with
# the whole test suite run under qemu-user, then the ABI check of both
# libraries against that architecture's baselines.
#
#   scripts/ci/cross.sh arm64     64-bit ARM (aarch64-linux-gnu)
#   scripts/ci/cross.sh armhf     32-bit ARM, hard float (arm-linux-gnueabihf)
#
# On a fresh Debian machine it first installs, as root (or through sudo), what
# it needs: the architecture added to dpkg, the cross compiler, Debian's
# multiarch Boost, GoogleTest and gMock packages of that architecture, and
# qemu-user; apt-get is skipped when all of it is present. Then it configures,
# builds and tests the preset of the same name under the build root
# (CONNECTOR_BUILD_ROOT, see lib.sh), checks that what it built is of the
# target architecture, runs the demo under qemu-user too, and runs
# scripts/ci/abi.sh for it (both libraries, each against its baseline).
. "$(dirname "$0")/lib.sh"
[ $# -eq 1 ] || ci_fail "usage: scripts/ci/cross.sh arm64|armhf"
arch=$1
case "$arch" in
  arm64) triplet=aarch64-linux-gnu machine=AArch64 qemu=qemu-aarch64 ;;
  armhf) triplet=arm-linux-gnueabihf machine=ARM qemu=qemu-arm ;;
  *) ci_fail "usage: scripts/ci/cross.sh arm64|armhf (not '$arch')" ;;
esac
native=$(dpkg --print-architecture)

# Installed unless present (scripts/install-deps.sh): see ci_cross_packages.
mapfile -t wanted < <(ci_cross_packages "$arch")
bash scripts/install-deps.sh "${wanted[@]}" || ci_fail "installing ${wanted[*]}"

start=$(date +%s)
ci_configure "$arch"
ci_build "$arch"
built=$(date +%s)

# Everything built for the device is of its architecture: the library, the
# stand-ins, the test programs and their libraries, the demo.
wrong=0 checked=0
while IFS= read -r -d '' file; do
  header=$("$triplet-readelf" -h "$file" 2>/dev/null) || continue
  checked=$((checked + 1))
  got=$(sed -n 's/^ *Machine: *//p' <<<"$header")
  if [ "$got" != "$machine" ]; then
    echo "not $machine: $file ($got)" >&2
    wrong=$((wrong + 1))
  fi
done < <(find "$build_root/$arch" -path '*/CMakeFiles' -prune -o -type f \( -name '*.so*' -o -perm -u+x \) -print0)
[ "$checked" -gt 0 ] || ci_fail "no ELF file found under $build_root/$arch"
[ "$wrong" -eq 0 ] || ci_fail "$wrong of $checked built files are not $machine (above)"
echo "all $checked ELF files built under $build_root/$arch are $machine"

ci_test "$arch"
# The demo too, run as the tests are (the multiarch libraries, "/" as root).
demo_log="$build_root/$arch.demo.log"
"$qemu" -L / "$build_root/$arch/examples/connector_demo" >"$demo_log" 2>&1 ||
  { tail -n 20 "$demo_log" >&2; ci_fail "the demo failed under $qemu (full output: $demo_log)"; }
tested=$(date +%s)
echo "cross $arch: build $((built - start)) s, tests and demo $((tested - built)) s under $qemu"

# The comparisons must be of this architecture's libraries with this
# architecture's baselines: its last lines name both, one line per library
# (libconnector.so, then libconnector-settings.so), and are read back here.
abi_log="$build_root/$arch.abi.log"
bash scripts/ci/abi.sh "$arch" 2>&1 | tee "$abi_log"
[ "${PIPESTATUS[0]}" -eq 0 ] || ci_fail "the ABI check of $arch (full output: $abi_log)"
mapfile -t abi_verdicts < <(tail -n 2 "$abi_log")
abi_names=(libconnector libconnector-settings)
for i in 0 1; do
  name=${abi_names[$i]} abi_verdict=${abi_verdicts[$i]:-}
  case "$abi_verdict" in
    "the ABI of $name.so ($arch, $machine) "*" abi/$name.$arch.abi ("*")") ;;
    *) ci_fail "the ABI check did not compare the $machine library $name.so of $arch with abi/$name.$arch.abi: '$abi_verdict'" ;;
  esac
done
