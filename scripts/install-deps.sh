#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt, as root (or
# through sudo). Skips apt-get when every package is already installed.
# A name without an architecture means the build machine's own: once a
# foreign architecture is added to dpkg (the cross builds do), a bare name
# would also match that architecture's copy of a multiarch package.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/packages.txt")
missing=()
native=$(dpkg --print-architecture)
for p in "${wanted[@]}"; do
  if [[ $p == *:* ]]; then
    arch=${p#*:}
  else
    arch=$native
  fi
  dpkg-query -W -f='${Status} ${Architecture}\n' "${p%%:*}" 2>/dev/null |
    grep -q -E "^install ok installed ($arch|all)\$" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
