#!/usr/bin/env bash
# Fails if anything under an installed prefix names one of the given paths
# (the source tree, the build tree, a sysroot, a staging folder): an installed
# package must name no folder of the machine that built it, neither in its
# CMake and pkg-config files nor in its libraries (run path, debug
# information, recorded compiler options), nor in the paths of its files (a
# GDB script under share/gdb/auto-load/<the library's folder>/ must name the
# folder the library has on the device, not the one it was staged in).
#
#   bash scripts/ci/check-relocatable.sh PREFIX PATH…
#
# Searched, for each PATH as a plain string:
#   - the contents of every regular file, binary files included;
#   - the target of every symbolic link;
#   - the path of every file and link below PREFIX (PREFIX itself left out:
#     a staging folder may well lie in the build tree);
#   - the debug sections of every ELF file and of every ELF object in a
#     static archive, decompressed (a debug file's sections are compressed,
#     so a plain search of the file cannot see the folders they name), as
#     readelf dumps their strings.
# Each hit is printed as "WHAT: PATH"; the exit status is 1 when there is
# any, 2 for a wrong call.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 PREFIX PATH…" >&2; exit 2; }
prefix=${1%/}
shift
[ -d "$prefix" ] || { echo "$0: no directory $prefix" >&2; exit 2; }
files=$(find "$prefix" -type f | wc -l)
[ "$files" -gt 0 ] || { echo "$0: nothing installed under $prefix" >&2; exit 1; }
command -v readelf >/dev/null || { echo "$0: needs readelf (binutils)" >&2; exit 2; }

# The ELF files, and for each the decompressed strings of its debug sections
# in a file of its own (readelf reads every architecture's ELF).
dumps=$(mktemp -d)
trap 'rm -rf "$dumps"' EXIT
elves=()
while IFS= read -r -d '' file; do
  case "$(head -c 7 "$file" | od -An -c | tr -d ' ')" in
    177ELF*) ;;        # an ELF file
    '!<arch>') ;;      # a static archive, whose members readelf reads in turn
    *) continue ;;
  esac
  sections=$(readelf -S -W "$file" 2>/dev/null | sed -n 's/^ *\[ *[0-9]*\] \(\.z\{0,1\}debug[^ ]*\) .*/\1/p')
  [ -n "$sections" ] || continue
  dump="$dumps/${#elves[@]}"
  args=()
  for section in $sections; do args+=(-p "$section"); done
  readelf -z "${args[@]}" "$file" >"$dump" 2>/dev/null ||
    { echo "$0: readelf cannot read the debug sections of $file" >&2; exit 2; }
  elves+=("$file")
done < <(find "$prefix" -type f -print0)

hits=0
hit() {
  echo "$1: $2" >&2
  hits=$((hits + 1))
}
for path in "$@"; do
  [ -n "$path" ] || continue
  path=${path%/}
  while IFS= read -r file; do
    hit "$file" "$path"
  done < <(grep -r -l -a -F -- "$path" "$prefix" || true)
  # Not find -lname, whose pattern would read the path's [, * and ? as a
  # shell pattern's.
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    [[ "$target" != *"$path"* ]] || hit "$link (symbolic link)" "$path"
  done < <(find "$prefix" -type l -print0)
  # Each path as the device will see it: below the prefix, with a leading /.
  while IFS= read -r below; do
    hit "$prefix$below (its path)" "$path"
  done < <(find "$prefix" -mindepth 1 ! -type d -printf '/%P\n' | grep -F -- "$path" || true)
  for i in "${!elves[@]}"; do
    if grep -q -F -- "$path" "$dumps/$i"; then hit "${elves[$i]} (its debug sections, decompressed)" "$path"; fi
  done
done
if [ "$hits" -gt 0 ]; then
  echo "$hits places under $prefix name a folder of the build machine (above)" >&2
  exit 1
fi
echo "none of the $files files installed under $prefix names $* (contents, links, paths," \
     "the debug sections of ${#elves[@]} ELF files and archives decompressed)"
