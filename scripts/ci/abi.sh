#!/usr/bin/env bash
# One CI step: the binary interface of each shared library, libconnector.so
# and libconnector-settings.so, against its baseline, one per library and
# architecture (NAME is libconnector or libconnector-settings):
#   (build machine, x86-64)  abi/NAME.abi, read from the dev preset's build
#                            (gcc, Debug, so with full debug information);
#   arm64                    abi/NAME.arm64.abi, from the arm64 preset's build;
#   armhf                    abi/NAME.armhf.abi, from the armhf preset's build
#                            (both cross builds carry debug information too).
# This step builds that preset's libraries (unless built already), reads each
# fresh library the same way and compares it with its own baseline. abidw and abidiff read a foreign ELF as
# well as a native one. On armhf std::size_t, long and pointers have 32 bits,
# so ErrorInfo's layout, for one, is not the x86-64 one: each architecture is
# compared with its own record only.
#
#   scripts/ci/abi.sh [ARCH]            compare; fail on any change but added symbols
#   scripts/ci/abi.sh --update [ARCH]   rewrite the baselines (both libraries') from a fresh build
#
# Any change to an existing function, variable or type reachable from the
# exported symbols (a field of ErrorInfo, the order of IConfigServer's virtual
# operations, a removed symbol) fails with abidiff's own report. New symbols
# alone pass, with a notice: the old interface is still whole.
#
# The step names each library it read (and readelf's Machine of it) and the
# baseline (and the architecture abidw recorded in it), and fails before any
# comparison when they do not belong together, or when either is not of the
# architecture asked for: a comparison with another architecture's baseline
# would say nothing. A library whose ABI changed fails the step after the
# other library is compared too. Its last lines, one per library in the
# order above, name each library and its baseline, for the cross step to check.
. "$(dirname "$0")/lib.sh"
usage="usage: scripts/ci/abi.sh [--update] [arm64|armhf]"
update=no
if [ "${1:-}" = --update ]; then
  update=yes
  shift
fi
[ $# -le 1 ] || ci_fail "$usage"
# Each baseline is of one architecture: the one abidw records in it, whose
# ELF machine (readelf's "Machine") the library compared must have.
case "${1:-}" in
  "") preset=dev suffix="" architecture=elf-amd-x86_64 ;;
  arm64) preset=arm64 suffix=.arm64 architecture=elf-arm-aarch64 ;;
  armhf) preset=armhf suffix=.armhf architecture=elf-arm ;;
  *) ci_fail "$usage" ;;
esac
# The libraries: CMake target, file in the build tree, name of the baseline.
libraries=(
  "connector src/libconnector.so libconnector"
  "connector_settings settings/libconnector-settings.so libconnector-settings"
)
# machine_of_architecture ARCHITECTURE: readelf's Machine for abidw's name.
machine_of_architecture() {
  case "$1" in
    elf-amd-x86_64) echo "Advanced Micro Devices X86-64" ;;
    elf-arm-aarch64) echo AArch64 ;;
    elf-arm) echo ARM ;;
    *) echo "(no machine known for '$1')" ;;
  esac
}
# architecture_of_record FILE: the architecture abidw wrote into FILE.
architecture_of_record() {
  sed -n "s/^<abi-corpus .*architecture='\([^']*\)'.*/\1/p" "$1" | head -n 1
}
machine=$(machine_of_architecture "$architecture")

targets=()
for entry in "${libraries[@]}"; do
  read -r target _ _ <<<"$entry"
  targets+=("$target")
done
ci_ensure_built "$preset" "${targets[@]}"

verdicts=() changed=()
# The architecture as asked for (for the advice), and as named in a message.
arch_arg=${1:-} arch_name=${1:-the build machine}
# check_library FILE NAME: reads the library FILE (in the preset's build tree)
# as its baseline abi/NAME<suffix>.abi was read, then rewrites the baseline
# (--update) or compares; adds its verdict to `verdicts`, or its name to
# `changed` when its existing interface changed.
check_library() {
  local file=$1 name=$2 library baseline fresh library_machine baseline_architecture fresh_architecture report status
  library="$build_root/$preset/$file"
  baseline="abi/$name$suffix.abi"
  fresh="$build_root/$preset/$name.abi"
  library_machine=$(readelf -h "$library" | sed -n 's/^ *Machine: *//p')
  echo "library:  $library (Machine: $library_machine)"
  [ "$library_machine" = "$machine" ] ||
    ci_fail "$library is built for '$library_machine', not for $machine, the machine of ${arch_name}'s baseline $baseline"
  # No paths of this machine in the record: no corpus or compilation
  # directory, no source locations, and source files named from the source
  # root. Type ids are hashes of the types, so an unchanged type keeps its id.
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs --type-id-style hash "$library" |
    sed "s|path='$ci_root/|path='|g" >"$fresh" || ci_fail "abidw could not read $library"

  if [ "$update" = yes ]; then
    cp "$fresh" "$baseline"
    echo "wrote $baseline from $library"
    return
  fi
  [ -f "$baseline" ] || ci_fail "no baseline $baseline (make one with scripts/ci/abi.sh --update${arch_arg:+ $arch_arg})"
  baseline_architecture=$(architecture_of_record "$baseline")
  echo "baseline: $baseline (architecture: ${baseline_architecture:-none recorded}, Machine: $(machine_of_architecture "$baseline_architecture"))"
  [ "$baseline_architecture" = "$architecture" ] ||
    ci_fail "$baseline records the architecture '${baseline_architecture:-none}', not $architecture: it is no baseline for a library of $library_machine"
  fresh_architecture=$(architecture_of_record "$fresh")
  [ "$fresh_architecture" = "$baseline_architecture" ] ||
    ci_fail "abidw read $library as '${fresh_architecture:-no architecture}', not as $baseline_architecture, the architecture of $baseline"

  # abidiff's exit status is a bit set: 1 error, 2 usage error, 4 ABI change,
  # 8 incompatible change. Added symbols are left out of this first
  # comparison, so any bit set here is a change to what already existed.
  set +e
  report=$(abidiff --no-added-syms "$baseline" "$fresh" 2>&1)
  status=$?
  set -e
  if [ "$status" -ne 0 ]; then
    echo "$report"
    if [ $((status & 3)) -ne 0 ]; then
      ci_fail "abidiff could not compare $baseline with the fresh build (status $status)"
    fi
    echo "the ABI of $name.so changed (abidiff status $status, above)"
    changed+=("$name.so ($baseline)")
    return
  fi
  set +e
  report=$(abidiff "$baseline" "$fresh" 2>&1)
  status=$?
  set -e
  if [ "$status" -ne 0 ]; then
    echo "$report"
    echo "notice: $name.so exports new symbols (above); the existing interface is unchanged."
    echo "notice: refresh the baseline with scripts/ci/abi.sh --update${arch_arg:+ $arch_arg} when the addition is released."
    verdicts+=("the ABI of $name.so ($preset, $library_machine) keeps all of $baseline ($baseline_architecture)")
  else
    verdicts+=("the ABI of $name.so ($preset, $library_machine) matches $baseline ($baseline_architecture)")
  fi
}
for entry in "${libraries[@]}"; do
  read -r _ file name <<<"$entry"
  check_library "$file" "$name"
done
[ "$update" = no ] || exit 0
if [ ${#changed[@]} -gt 0 ]; then
  ci_fail "the ABI of ${changed[*]} changed (above). If the change is
intended: make it compatible, or raise the SONAME's major version; then refresh the
baselines with scripts/ci/abi.sh --update${arch_arg:+ $arch_arg} and commit them with the change."
fi
printf '%s\n' "${verdicts[@]}"
