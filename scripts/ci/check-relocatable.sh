#!/usr/bin/env bash
# Fails if any file under an installed prefix holds one of the given paths
# (the source tree, the build tree, a sysroot): an installed package must
# name no folder of the machine that built it, neither in its CMake and
# pkg-config files nor in its libraries (run path, debug information,
# recorded compiler options).
#
#   bash scripts/ci/check-relocatable.sh PREFIX PATH…
#
# Every regular file and symbolic link target is searched, binary files
# included, for each PATH as a plain string; each hit is printed as
# "FILE: PATH".
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 PREFIX PATH…" >&2; exit 2; }
prefix=$1
shift
[ -d "$prefix" ] || { echo "$0: no directory $prefix" >&2; exit 2; }
files=$(find "$prefix" -type f | wc -l)
[ "$files" -gt 0 ] || { echo "$0: nothing installed under $prefix" >&2; exit 1; }
hits=0
for path in "$@"; do
  [ -n "$path" ] || continue
  path=${path%/}
  while IFS= read -r file; do
    echo "$file: $path" >&2
    hits=$((hits + 1))
  done < <(grep -r -l -a -F -- "$path" "$prefix" || true)
  while IFS= read -r link; do
    echo "$link (symbolic link): $path" >&2
    hits=$((hits + 1))
  done < <(find "$prefix" -type l -lname "*$path*")
done
if [ "$hits" -gt 0 ]; then
  echo "$hits installed files under $prefix name a folder of the build machine (above)" >&2
  exit 1
fi
echo "none of the $files files installed under $prefix names $*"
