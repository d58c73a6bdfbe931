#!/usr/bin/env bash
# Installs Debian packages, as root (or through sudo), skipping apt-get when
# every one of them is installed already:
#
#   bash scripts/install-deps.sh              the packages of scripts/packages.txt
#   bash scripts/install-deps.sh NAME[:ARCH]…  the packages named (the CI steps'
#                                             own tools and libraries)
#
# A name without an architecture means the build machine's own: once a
# foreign architecture is added to dpkg (the cross builds do), a bare name
# would also match that architecture's copy of a multiarch package. A package
# of architecture `all` counts as installed for any architecture.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -gt 0 ]; then
  wanted=("$@")
else
  mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/packages.txt")
fi
missing=()
native=$(dpkg --print-architecture)
for p in "${wanted[@]}"; do
  if [[ $p == *:* ]]; then
    arch=${p#*:}
  else
    arch=$native
  fi
  dpkg-query -W -f='${Status} ${Architecture}\n' "${p%%:*}:$arch" 2>/dev/null |
    grep -q -E "^install ok installed ($arch|all)\$" ||
    dpkg-query -W -f='${Status} ${Architecture}\n' "${p%%:*}" 2>/dev/null |
    grep -q -E "^install ok installed all\$" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
# Another apt-get may hold the lock for a while; wait for it instead of failing.
apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
"${apt_get[@]}" update -qq
"${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
