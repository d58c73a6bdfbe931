#!/usr/bin/env bash
# A check of the CI steps: a program run in a target root maps only files of
# that root, while the build machine has the same libraries of that
# architecture installed, so that a root that lacks a file, or a link that
# leaves the root, shows as the build machine's file in the program's maps.
#
#   scripts/ci/root-maps.sh [--lib NAME]… ARCH ROOT
#
# Builds a small C++ program against ROOT (the compiler for ARCH with
# --sysroot=ROOT; each --lib NAME is linked with -lNAME and kept as needed),
# puts it into ROOT/tmp, runs it with qemu-<cpu> -L ROOT (for the build
# machine's own architecture too, as the CI steps run programs in a root),
# and reads the files it mapped from its /proc/self/maps, which qemu-user
# gives with the build machine's paths. It fails on a file outside ROOT, and
# when the loader, libc.so.6, libstdc++.so.6 or a --lib library is not among
# them, and when the same program run with an empty folder as its root does
# not map the build machine's libstdc++.so.6 (the check could not see a file
# taken from the machine).
#
# The build machine's copies: libc6, libgcc-s1 and libstdc++6 of ARCH. Those
# missing are installed for the check (as root, or through sudo), at the
# version of the machine's own architecture's copy, so that nothing of the
# machine is upgraded, and purged again afterwards, as is ARCH from dpkg if
# the check added it: the machine is left as it was.
. "$(dirname "$0")/lib.sh"
libs=()
while [ "${1:-}" = --lib ]; do
  [ $# -ge 2 ] || ci_fail "usage: scripts/ci/root-maps.sh [--lib NAME]… ARCH ROOT"
  libs+=("$2")
  shift 2
done
[ $# -eq 2 ] || ci_fail "usage: scripts/ci/root-maps.sh [--lib NAME]… ARCH ROOT"
arch=$1
root=$(realpath "$2") || ci_fail "no root $2"
native=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
cpu=$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)
case "$cpu" in arm) qemu_cpu=arm ;; i?86) qemu_cpu=i386 ;; *) qemu_cpu=$cpu ;; esac
qemu=$(command -v "qemu-$qemu_cpu") || ci_fail "no qemu-$qemu_cpu (package qemu-user)"
if [ "$arch" = "$native" ]; then cxx=g++; else cxx=$multiarch-g++; fi
command -v "$cxx" >/dev/null || ci_fail "no $cxx"

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
# dpkg_waiting ARGS…: dpkg (as root, or through sudo), waiting up to ten
# minutes while another dpkg or apt-get holds its lock.
dpkg_waiting() {
  local out try
  for try in $(seq 120); do
    out=$("${as_root[@]}" dpkg "$@" 2>&1) && return 0
    grep -q -i 'lock' <<<"$out" || break
    sleep 5
  done
  echo "$out" >&2
  return 1
}
added_arch=0 installed=()
probe_dir=""
restore() {
  [ -z "$probe_dir" ] || rm -rf "$probe_dir"
  if [ ${#installed[@]} -gt 0 ]; then
    echo "--- purging what the check installed: ${installed[*]}"
    # libgcc-s1 is protected; a copy of another architecture that the check
    # installed is not the machine's own.
    dpkg_waiting --purge --force-remove-protected "${installed[@]}" >/dev/null ||
      echo "CI: could not purge ${installed[*]} again; remove them by hand" >&2
  fi
  if [ "$added_arch" -eq 1 ]; then
    if dpkg_waiting --remove-architecture "$arch"; then
      # apt drops the architecture's package lists.
      "${apt_get[@]}" update -qq || echo "CI: apt-get update after removing $arch failed" >&2
    else
      echo "CI: could not remove the architecture $arch from dpkg again" >&2
    fi
  fi
}
trap restore EXIT

# The machine's copies of the root's runtime.
runtime=(libc6 libgcc-s1 libstdc++6)
missing=()
for p in "${runtime[@]}"; do
  dpkg-query -W -f='${db:Status-Abbrev}' "$p:$arch" 2>/dev/null | grep -q '^ii' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$arch" != "$native" ] && ! grep -qx "$arch" <<<"$(dpkg --print-foreign-architectures)"; then
    dpkg_waiting --add-architecture "$arch" || ci_fail "dpkg --add-architecture $arch"
    added_arch=1
    "${apt_get[@]}" update -qq || ci_fail "apt-get update"
  fi
  # The version of the native copy, which a Multi-Arch: same package of
  # another architecture must match.
  pinned=()
  for p in "${missing[@]}"; do
    v=$(dpkg-query -W -f='${Version}' "$p:$native" 2>/dev/null) || v=""
    pinned+=("$p:$arch${v:+=$v}")
  done
  plan=$("${apt_get[@]}" -s install --no-install-recommends "${pinned[@]}" 2>&1) ||
    { echo "$plan" >&2; ci_fail "apt-get cannot install ${pinned[*]} on this machine for the check"; }
  changed=$(grep -E '^(Remv |Inst [^ ]+ \[)' <<<"$plan" || true)
  [ -z "$changed" ] ||
    ci_fail "installing ${pinned[*]} for the check would change the machine's packages (bring them up to date first):
$changed"
  mapfile -t new < <(sed -n 's/^Inst \([^ ]*\) .*/\1/p' <<<"$plan")
  echo "--- installing on this machine for the check: ${new[*]}"
  installed=("${new[@]}")
  "${apt_get[@]}" install -y -qq --no-install-recommends "${pinned[@]}" >/dev/null ||
    ci_fail "installing ${pinned[*]} for the check"
fi
for lib in libstdc++.so.6 libc.so.6; do
  [ -e "/usr/lib/$multiarch/$lib" ] || ci_fail "this machine has no /usr/lib/$multiarch/$lib, though the check installed it"
done

mkdir -p "$root/tmp"
probe_dir=$(mktemp -d "$root/tmp/root-maps.XXXXXX")
cat >"$probe_dir/probe.cpp" <<'EOF'
// Prints the memory map of its own process.
#include <fstream>
#include <iostream>
#include <string>

int main() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  bool any = false;
  while (std::getline(maps, line)) {
    std::cout << line << '\n';
    any = true;
  }
  return any ? 0 : 1;
}
EOF
link=()
[ ${#libs[@]} -eq 0 ] || link=(-Wl,--no-as-needed "${libs[@]/#/-l}" -Wl,--as-needed)
"$cxx" --sysroot="$root" -O2 "$probe_dir/probe.cpp" -o "$probe_dir/probe" "${link[@]}" ||
  ci_fail "building the maps probe against $root"
# Without the --lib libraries, which the machine need not have.
"$cxx" --sysroot="$root" -O2 "$probe_dir/probe.cpp" -o "$probe_dir/probe-runtime" ||
  ci_fail "building the maps probe against $root"
# classify DIR MAPS: sets inside to the mapped files of MAPS that are DIR's
# (as paths in DIR), foreign to the others.
classify() {
  local dir=$1 f real
  inside=() foreign=()
  while read -r f; do
    real=$(realpath "$f" 2>/dev/null) || real=$f
    case "$real" in
      "$dir"/*) inside+=("${real#"$dir"}") ;;
      *) foreign+=("$f") ;;
    esac
  done < <(awk '$6 ~ /^\// { print $6 }' <<<"$2" | sort -u)
}
# run_probe ROOT PROGRAM
run_probe() { env -u LD_LIBRARY_PATH -u LD_PRELOAD "$qemu" -L "$1" "$probe_dir/$2"; }
# The check can see the machine's files: with an empty root, the program
# (without the --lib libraries) maps the machine's C++ runtime.
mkdir "$probe_dir/empty"
maps=$(run_probe "$probe_dir/empty" probe-runtime) || ci_fail "running the maps probe with $qemu -L <an empty folder>"
classify "$probe_dir/empty" "$maps"
printf '%s\n' "${foreign[@]}" | grep -q '/libstdc++\.so\.6' ||
  ci_fail "run with an empty root, the maps probe did not map this machine's libstdc++.so.6 (it mapped: ${foreign[*]}): the check could not see a file taken from the machine"

maps=$(run_probe "$root" probe) || ci_fail "running the maps probe with $qemu -L $root"
classify "$root" "$maps"
if [ ${#foreign[@]} -gt 0 ]; then
  echo "$maps" >&2
  ci_fail "a program run in $root mapped files outside it: ${foreign[*]}"
fi
expected=(ld-linux libc.so.6 libstdc++.so.6 "${libs[@]/#/lib}")
for e in "${expected[@]}"; do
  printf '%s\n' "${inside[@]}" | grep -q -F "/$e" ||
    ci_fail "the maps probe run in $root did not map $e (it mapped: ${inside[*]})"
done
echo "a program run in $root with $(basename "$qemu") -L mapped ${#inside[@]} files, all of the root:" \
     "${inside[*]}"
