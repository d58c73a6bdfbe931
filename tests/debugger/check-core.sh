#!/usr/bin/env bash
# The check of the debugger extension on a crashed controller:
#
#   check-core.sh GDB CMAKE BUILD-DIR PROGRAM WORK-DIR [EMULATOR…]
#
# The library and the extension are installed from BUILD-DIR with CMAKE into
# WORK-DIR/prefix, and PROGRAM (CrashingController) runs on that library
# (LD_LIBRARY_PATH), so that GDB finds the extension where the install put it
# (told that WORK-DIR/prefix/share/gdb/auto-load is one of its auto-load
# directories). PROGRAM writes what `info connector` must show into WORK-DIR,
# then aborts, and GDB in batch mode runs checks.gdb:
# - without EMULATOR (the build machine's own architecture): on the live
#   process stopped by the abort, then on the core file GDB writes of it;
#   then it checks the messages for a library that is not loaded yet and for
#   a stripped copy of the library;
# - with EMULATOR (qemu-user and its options): on the core file that the
#   emulator writes of the target's process, read by GDB (gdb-multiarch).
# Every output is compared, line by line, with printers.expected followed by
# the program's lines. When the installed library has no debug information
# (a Release build), the command's lines are followed by its message that
# `info connector clients` needs it, in place of the clients. Exits 77
# (skipped) when GDB is not installed.
set -euo pipefail
[ $# -ge 5 ] || { echo "usage: $0 GDB CMAKE BUILD-DIR PROGRAM WORK-DIR [EMULATOR…]" >&2; exit 2; }
gdb=$1 cmake=$2 build=$3 program=$4 work=$(realpath -m "$5")
shift 5
emulator=("$@")
here=$(cd "$(dirname "$0")" && pwd)
# No file written here may pass 64 MiB (the core files are a few MiB): a core
# file of a process with huge mappings stops there instead of filling the disk.
ulimit -f 65536

if ! command -v "$gdb" >/dev/null; then
  echo "SKIPPED: $gdb is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
for component in Unspecified debugger; do
  "$cmake" --install "$build" --prefix "$prefix" --component "$component" >>"$work/install.out" 2>&1 ||
    { echo "FAILED: cmake --install --component $component"; cat "$work/install.out"; exit 1; }
done
library=$(find "$prefix" -name libconnector.so.1)
[ -n "$library" ] || { echo "FAILED: no libconnector.so.1 installed under $prefix"; exit 1; }
libdir=$(dirname "$library")
auto_load="$prefix/share/gdb/auto-load"
extension="$auto_load$(realpath "$library")-gdb.py"
[ -f "$extension" ] || { echo "FAILED: the install put no $extension:"; find "$prefix/share"; exit 1; }
echo "ok: installed as $extension"
export LD_LIBRARY_PATH="$libdir"
gdb_plain=(timeout 120 "$gdb" -nx -batch -iex "set debuginfod enabled off"
           -iex "add-auto-load-safe-path $auto_load" -iex "add-auto-load-scripts-directory $auto_load")
# An install strips the library and puts its debug information beside it,
# under lib/debug/.build-id, where GDB looks once told the directory.
debug_dir="$prefix/lib/debug"
gdb_run=("${gdb_plain[@]}" -iex "set debug-file-directory $debug_dir")
# checks.gdb between two markers; an error stops the file, not what follows.
checks=(-ex "echo ==begin==\n" -x "$here/checks.gdb" -ex "echo ==end==\n")
if grep -q "^type = " <<<"$("$gdb" -nx -batch -iex "set debug-file-directory $debug_dir" \
    -ex "ptype 'quenz::soltra::tavi::AConfigServer'" "$library" 2>&1)"; then
  library_debug_info=yes
else
  library_debug_info=no
  echo "the installed library has no debug information: the clients' checks expect the message"
fi

# expect: the expected lines, once the program has written its own.
expect() {
  {
    cat "$here/printers.expected"
    echo "libconnector slots (LIBRARY):"
    cat "$1"
    if [ "$library_debug_info" = yes ]; then
      cat "$1.clients"
    else
      echo "no debug information for quenz::soltra::tavi::AConfigServer."
      echo "Install the library's debug information (the libconnector1-dbgsym package), or debug a build made with -g."
    fi
  } >"$work/expected"
}
failures=0

# compare NAME OUTPUT: the lines between the markers of OUTPUT against the
# expected ones, the library's path in the heading left out.
compare() {
  local name=$1 output=$2
  sed -n '/^==begin==$/,/^==end==$/p' "$output" | sed '1d;$d' | grep -v ': Error in sourced command file:$' |
    sed -E 's|^libconnector slots \(.*\):$|libconnector slots (LIBRARY):|' >"$output.shown"
  if diff -u "$work/expected" "$output.shown" >"$output.diff"; then
    echo "ok: $name ($(wc -l <"$output.shown") lines as expected)"
  else
    echo "FAILED: $name, expected (-) and shown (+):"
    cat "$output.diff"
    echo "--- whole output of GDB:"
    cat "$output"
    failures=$((failures + 1))
  fi
}

# expect_message NAME OUTPUT TEXT: OUTPUT holds TEXT.
expect_message() {
  if grep -qF -- "$3" "$2"; then
    echo "ok: $1"
  else
    echo "FAILED: $1: no \"$3\" in:"
    cat "$2"
    failures=$((failures + 1))
  fi
}

if [ ${#emulator[@]} -eq 0 ]; then
  "${gdb_run[@]}" -ex run "${checks[@]}" -ex "gcore $work/core" \
    --args "$program" "$work/program-lines" >"$work/live.out" 2>&1 || true
  [ -s "$work/program-lines" ] || { echo "FAILED: the program wrote nothing"; cat "$work/live.out"; exit 1; }
  expect "$work/program-lines"
  compare "live process" "$work/live.out"
  [ -s "$work/core" ] || { echo "FAILED: GDB wrote no core file"; exit 1; }
  "${gdb_run[@]}" "${checks[@]}" "$program" "$work/core" >"$work/core.out" 2>&1 || true
  compare "core file" "$work/core.out"

  # A stripped copy of the library, found first through LD_LIBRARY_PATH, and
  # its debug file not looked for; the extension is sourced, since GDB would
  # not auto-load it for that copy.
  mkdir -p "$work/stripped"
  strip --strip-all -o "$work/stripped/$(basename "$(realpath "$library")")" "$library"
  ln -s "$(basename "$(realpath "$library")")" "$work/stripped/libconnector.so.1"
  "${gdb_plain[@]}" -ex "source $extension" -ex "info connector" \
    -ex "set environment LD_LIBRARY_PATH $work/stripped:$libdir" -ex run -ex "info connector" \
    --args "$program" "$work/stripped/program-lines" >"$work/stripped.out" 2>&1 || true
  expect_message "the library not loaded yet" "$work/stripped.out" \
    "libconnector.so is not loaded in this process"
  expect_message "a stripped library" "$work/stripped.out" \
    "the symbol table of $work/stripped/libconnector.so.1 is missing (a stripped library)."
  expect_message "what to install" "$work/stripped.out" "the libconnector1-dbgsym package"
else
  # The emulator writes qemu_<program>_<date>_<pid>.core into its working
  # directory when core files are allowed, then may leave a core file of its
  # own process too, where the kernel's core_pattern says. Only a pattern
  # that names a file of the working directory keeps that one in WORK-DIR,
  # where it is removed; a collector or another folder would keep it.
  pattern=$(cat /proc/sys/kernel/core_pattern 2>/dev/null || echo "?")
  case "$pattern" in
    ""|"|"*|*/*|"?")
      echo "SKIPPED: the kernel's core_pattern '$pattern' would keep a core file of ${emulator[0]} outside $work"
      exit 77 ;;
  esac
  (cd "$work" && ulimit -c 65536 &&
    { status=0; timeout 120 "${emulator[@]}" "$program" "$work/program-lines" || status=$?
      echo "exit status $status"; }) >"$work/run.out" 2>&1
  grep -qx "exit status 134" "$work/run.out" ||
    { echo "FAILED: the program did not abort under ${emulator[0]}:"; cat "$work/run.out"; exit 1; }
  [ -s "$work/program-lines" ] || { echo "FAILED: the program wrote nothing"; cat "$work/run.out"; exit 1; }
  expect "$work/program-lines"
  find "$work" -maxdepth 1 -name 'core*' -type f -delete
  cores=("$work"/qemu_*.core)
  [ -s "${cores[0]}" ] || { echo "FAILED: ${emulator[0]} wrote no core file in $work"; cat "$work/run.out"; exit 1; }
  "${gdb_run[@]}" "${checks[@]}" "$program" "${cores[0]}" >"$work/core.out" 2>&1 || true
  compare "core file of ${emulator[0]}" "$work/core.out"
fi
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed (everything is kept in $work)"; exit 1; }
rm -f "$work/core" "$work"/qemu_*.core
