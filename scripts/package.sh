#!/usr/bin/env bash
# Builds the Debian packages of the library and leaves the .deb files in OUTDIR:
#
#   bash scripts/package.sh OUTDIR                 for the build machine
#   bash scripts/package.sh --arch arm64 OUTDIR    for a device: arm64 or armhf
#   bash scripts/package.sh [--arch ARCH] --profile pkg.connector.platform OUTDIR
#                      a device image's: against the platform's own -dev
#                      packages, which must be installed (for ARCH) on this
#                      machine, and without the stand-ins
#
# The build profiles are those of DEB_BUILD_PROFILES and of each --profile,
# with `cross` for a device's packages and `nocheck` with
# DEB_BUILD_OPTIONS=nocheck.
#
# A device's packages are cross built (dpkg-buildpackage -a ARCH, with the
# build profile `cross`), with the cross compiler, qemu-user and the
# Build-Depends of that architecture from Debian's multiarch packages; the
# tests of the package build run through qemu-user, which debian/rules names
# as the emulator, not through the kernel's binfmt registration.
#
# On a fresh Debian machine it first installs what it needs (as root, or
# through sudo): the packaging tools, then the Build-Depends of debian/control
# (apt-get build-dep on the tree). It builds with `dpkg-buildpackage -us -uc -b`
# in a copy of the tree under the build root, since dpkg-buildpackage writes
# into the source and its parent folder; the source tree is left as it was.
# Then lintian checks the packages: an error or a warning that debian/ does not
# override (each override says why) fails the script.
#
# CONNECTOR_BUILD_ROOT (default: build) is where the copy and the build go, as
# <root>/deb/ (<root>/deb-ARCH/ for a device's, with -platform appended for
# the profile pkg.connector.platform); CONNECTOR_JOBS (default: nproc) the parallelism, unless
# DEB_BUILD_OPTIONS already names one. DEB_BUILD_OPTIONS=nocheck skips the
# tests of the package build.
set -euo pipefail
usage() { echo "usage: $0 [--arch arm64|armhf] [--profile NAME]… OUTDIR" >&2; exit 2; }
host_arch=""
extra_profiles=()
while [ $# -gt 1 ]; do
  case "$1" in
    --arch) [ $# -ge 3 ] || usage; host_arch=$2; shift 2 ;;
    --profile) [ $# -ge 3 ] || usage; extra_profiles+=("$2"); shift 2 ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || usage
case "$1" in -*) usage ;; esac
mkdir -p "$1"
outdir=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build_root=${CONNECTOR_BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$root/$build_root" ;; esac
jobs=${CONNECTOR_JOBS:-$(nproc)}

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
# Another apt-get may hold the lock for a while; wait for it instead of failing.
apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)

native=$(dpkg --print-architecture)
# The profiles: those of DEB_BUILD_PROFILES (dpkg-buildpackage's -P would
# replace them), the --profile ones, nocheck with DEB_BUILD_OPTIONS=nocheck,
# and cross for a device's packages.
profile_list=()
for p in ${DEB_BUILD_PROFILES:-} ${extra_profiles[@]+"${extra_profiles[@]}"}; do
  case "$p" in *[!a-z0-9.+-]* | "") echo "$0: '$p' is no build profile name" >&2; exit 2 ;; esac
  profile_list+=("$p")
done
case " ${DEB_BUILD_OPTIONS:-} " in *" nocheck "*) profile_list+=(nocheck) ;; esac
arch_args=()
work="$build_root/deb"
case "$host_arch" in
  "" | "$native") host_arch=$native ;;
  arm64 | armhf)
    triplet=$(dpkg-architecture -a "$host_arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
    arch_args=(-a "$host_arch")
    profile_list+=(cross)
    work="$build_root/deb-$host_arch"
    bash "$root/scripts/install-deps.sh" --architecture "$host_arch" ;;
  *) usage ;;
esac

# The tools, of the build machine's own architecture.
tools=(build-essential dpkg-dev debhelper lintian)
[ "$host_arch" = "$native" ] || tools+=("g++-$triplet:$native" "binutils-$triplet:$native" "qemu-user:$native")
bash "$root/scripts/install-deps.sh" "${tools[@]}"

# Each profile once, in the order given.
mapfile -t profile_list < <(printf '%s\n' ${profile_list[@]+"${profile_list[@]}"} | awk 'NF && !seen[$0]++')
profiles=()
[ ${#profile_list[@]} -eq 0 ] || profiles=("-P$(IFS=,; echo "${profile_list[*]}")")
# The platform's profile builds against the platform's -dev packages, which
# no Debian archive has: they must be installed already.
case ",${profile_list[*]}," in
  *[,\ ]pkg.connector.platform[,\ ]*)
    work="$work-platform"
    for p in libtimeservice-dev libvexa-dev; do
      dpkg-query -W -f='${db:Status-Abbrev}' "$p:$host_arch" 2>/dev/null | grep -q '^ii' || {
        echo "the profile pkg.connector.platform builds against the platform's $p ($host_arch), which is not installed: install the platform's -dev packages first" >&2
        exit 1
      }
    done ;;
esac
# dpkg-checkbuilddeps reads debian/control as dpkg-buildpackage will; only
# when something is missing does apt-get resolve and install it (for a
# device, the Build-Depends of its architecture).
if ! unmet=$(dpkg-checkbuilddeps "${arch_args[@]}" "${profiles[@]}" debian/control 2>&1); then
  echo "--- ${unmet#dpkg-checkbuilddeps: error: }"
  "${apt_get[@]}" update -qq
  "${apt_get[@]}" build-dep -y -q --no-install-recommends "${arch_args[@]}" "${profiles[@]}" "$root/" || {
    echo "apt-get could not install the Build-Depends of debian/control" >&2
    exit 1
  }
fi

# A clean copy: the files git knows of and the new ones it does not ignore
# (so no build tree comes along), or everything but the build root outside a
# git checkout.
rm -rf "$work"
mkdir -p "$work/connector"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    (cd "$root" && xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
    tar -C "$root" --null -T - -cf - | tar -C "$work/connector" -xf -
else
  tar -C "$root" --exclude=./build --exclude="./${build_root#"$root"/}" --exclude=./.git -cf - . |
    tar -C "$work/connector" -xf -
fi

deb_options=${DEB_BUILD_OPTIONS:-}
case " $deb_options " in *" parallel="*) ;; *) deb_options="$deb_options parallel=$jobs" ;; esac
echo "--- dpkg-buildpackage -us -uc -b ${arch_args[*]} ${profiles[*]} in $work/connector (DEB_BUILD_OPTIONS=${deb_options# })"
log="$work/build.log"
(cd "$work/connector" && DEB_BUILD_OPTIONS=${deb_options# } dpkg-buildpackage -us -uc -b "${arch_args[@]}" "${profiles[@]}") \
  >"$log" 2>&1 || {
  tail -n 80 "$log" >&2
  echo "package build failed (full log: $log)" >&2
  exit 1
}

shopt -s nullglob
debs=("$work"/*.deb)
[ ${#debs[@]} -gt 0 ] || { echo "the package build left no .deb in $work" >&2; exit 1; }

echo "--- lintian"
# The tags are printed with their explanation; an error or a warning that
# debian/*.lintian-overrides does not override fails. (--show-overrides
# would make the overridden ones fail too.)
lintian --fail-on error,warning --display-info --info "${debs[@]}" || {
  echo "lintian found errors or warnings in the packages (see above)" >&2
  exit 1
}

mkdir -p "$outdir"  # again: OUTDIR may lie inside the folder removed above
cp "${debs[@]}" "$outdir/"
echo "--- packages in $outdir:"
for deb in "${debs[@]}"; do echo "${deb##*/}"; done
