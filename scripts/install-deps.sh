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
# of architecture `all` counts as installed for any architecture. A name of a
# foreign architecture that dpkg does not know yet adds that architecture to
# dpkg first.
#
#   bash scripts/install-deps.sh --architecture ARCH [NAME[:ARCH]…]
#                                             also adds ARCH to dpkg (and
#                                             fetches its package lists) when
#                                             no package of it is wanted, as
#                                             for apt-get download
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
# Another apt-get may hold the lock for a while; wait for it instead of failing.
apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
native=$(dpkg --print-architecture)

# add_architecture ARCH: adds ARCH to dpkg unless it is the build machine's or
# known already; succeeds, and says so, only when it added it.
add_architecture() {
  [ "$1" != "$native" ] && [ "$1" != all ] || return 1
  # Not `dpkg … | grep -q`: under pipefail grep leaving early can fail the pipe.
  ! grep -qx "$1" <<<"$(dpkg --print-foreign-architectures)" || return 1
  echo "adding the architecture $1 to dpkg"
  "${as_root[@]}" dpkg --add-architecture "$1" || { echo "dpkg --add-architecture $1 failed" >&2; exit 1; }
}

if [ "${1:-}" = --architecture ]; then
  [ $# -ge 2 ] || { echo "usage: $0 --architecture ARCH [NAME[:ARCH]…]" >&2; exit 2; }
  if add_architecture "$2"; then "${apt_get[@]}" update -qq; fi
  shift 2
  [ $# -gt 0 ] || exit 0
fi
if [ $# -gt 0 ]; then
  wanted=("$@")
else
  mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/packages.txt")
fi
missing=()
for p in "${wanted[@]}"; do
  if [[ $p == *:* ]]; then
    arch=${p#*:}
    add_architecture "$arch" || true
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
"${apt_get[@]}" update -qq
"${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
