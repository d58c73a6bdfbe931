#!/usr/bin/env bash
# The check of the debugger extension on a crashed controller:
#
#   check-core.sh GDB CMAKE BUILD-DIR PROGRAM OTHER-LIBRARY WORK-DIR [EMULATOR…]
#
# The library and the extension are installed from BUILD-DIR with CMAKE into
# WORK-DIR/prefix, and PROGRAM (CrashingController) runs on that library
# (LD_LIBRARY_PATH), so that GDB finds the extension where the install put it
# (told that WORK-DIR/prefix/share/gdb/auto-load is one of its auto-load
# directories). PROGRAM writes what the checks must show into WORK-DIR, then
# crashes: in main(), where checks.gdb runs, and in the release at unload,
# where `info connector` runs. OTHER-LIBRARY is another build of the library
# (same file name, other build id and addresses), put in the place of the
# installed file to check that the extension tells the two apart.
# - Without EMULATOR (the build machine's own architecture), each crash is
#   checked on the live process stopped by the abort, then on the core file
#   GDB writes of it. Then: another build of the library, in a live process
#   and on the core file, with the debug file of the process's build (the
#   slots are read with its symbols) and without it (the extension says what
#   it knows and reads nothing); the core file read as from a staged install
#   (solib-search-path); core files that the kernel writes, with and without
#   the ELF headers, each also with another build (when the kernel's
#   core_pattern keeps them in WORK-DIR); the messages for a library that is
#   not loaded yet and for a stripped copy of the library.
# - With EMULATOR (qemu-user and its options): each crash on the core file
#   that the emulator writes of the target's process, read by GDB
#   (gdb-multiarch), another build of the library on the first one, and the
#   first one read as from a staged install.
# Every output is compared, line by line, with the expected lines. When the
# installed library has no debug information (a Release build), the command's
# lines are followed by its message that `info connector clients` needs it,
# in place of the clients. Exits 77 (skipped) when GDB is not installed.
set -euo pipefail
[ $# -ge 6 ] || { echo "usage: $0 GDB CMAKE BUILD-DIR PROGRAM OTHER-LIBRARY WORK-DIR [EMULATOR…]" >&2; exit 2; }
gdb=$1 cmake=$2 build=$3 program=$4 other_library=$5 work=$(realpath -m "$6")
shift 6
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
library_file=$(realpath "$library")
auto_load="$prefix/share/gdb/auto-load"
extension="$auto_load$library_file-gdb.py"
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
release_checks=(-ex "echo ==begin==\n" -ex "info connector" -ex "echo ==end==\n")
if grep -q "^type = " <<<"$("$gdb" -nx -batch -iex "set debug-file-directory $debug_dir" \
    -ex "ptype 'quenz::soltra::tavi::AConfigServer'" "$library" 2>&1)"; then
  library_debug_info=yes
else
  library_debug_info=no
  echo "the installed library has no debug information: the clients' checks expect the message"
fi

# The build ids of the installed library and of the other build, and the
# debug file of the installed one.
build_id() {
  local id
  id=$(LC_ALL=C readelf -n "$1" | sed -n 's/^ *Build ID: *//p')
  [ -n "$id" ] || { echo "FAILED: $1 has no build id" >&2; exit 1; }
  echo "$id"
}
ran_id=$(build_id "$library_file")
other_id=$(build_id "$other_library")
[ "$ran_id" != "$other_id" ] || { echo "FAILED: the other build has the build id of the installed one"; exit 1; }

# What the extension says of the files it checks against the process's build.
other_build_by_id="the process ran another build of libconnector.so.1 than $library: build id $ran_id in the process, $other_id in the file."
other_build_unread="Its symbols are not where the process has its slots: give GDB the library file the process ran"
not_in_core="(the file is not checked against the build the process ran: the core file does not hold the build id of the library the process ran; the file's dynamic section is where the process had it)"

# expect LINES [NOTE…]: the expected lines, once the program has written its
# own (LINES, and LINES.clients for the crash in main()): each NOTE is a line
# the extension shows under the heading.
expect() {
  local lines=$1
  shift
  {
    [ -f "$lines.clients" ] && cat "$here/printers.expected"
    echo "libconnector slots (LIBRARY):"
    for note in "$@"; do echo "$note"; done
    cat "$lines"
    if [ ! -f "$lines.clients" ]; then
      :
    elif [ "$library_debug_info" = yes ]; then
      cat "$lines.clients"
    else
      echo "no debug information for quenz::soltra::tavi::AConfigServer."
      echo "Install the library's debug information (the libconnector1-dbgsym package), or debug a build made with -g."
    fi
  } >"$work/expected"
}
# expect_slots LINES [NOTE…]: the lines of `info connector` alone.
expect_slots() {
  local lines=$1
  shift
  { echo "libconnector slots (LIBRARY):"; for note in "$@"; do echo "$note"; done; cat "$lines"; } >"$work/expected"
}
failures=0

# staged NAME CORE LINES [NOTE…]: CORE read as from a staged install, whose
# files are not where the process had them: the library's folder moved
# away for the time of the check, GDB finds the libraries through
# solib-search-path (and names them by their real paths), the debug file in
# the folder moved, the extension sourced from where the install put it.
staged() {
  local name=$1 core=$2 lines=$3
  shift 3
  mv "$libdir" "$libdir.staged"
  "${gdb_plain[@]}" -iex "set solib-search-path $libdir.staged" \
    -iex "set debug-file-directory $libdir.staged/debug" -iex "source $extension" \
    "${checks[@]}" "$program" "$core" >"$work/staged.out" 2>&1 || true
  mv "$libdir.staged" "$libdir"
  expect "$lines" "$@"
  compare "$name" "$work/staged.out"
  expect_message "$name: the library found through solib-search-path" "$work/staged.out" \
    "libconnector slots ($libdir.staged/$(basename "$library_file")):"
}

# compare NAME OUTPUT [MARKER]: the lines between the markers ==MARKER== and
# ==end== (==begin== by default) of OUTPUT against the expected ones, the
# library's path in the heading left out.
compare() {
  local name=$1 output=$2 marker=${3:-begin}
  sed -n "/^==$marker==\$/,/^==end==\$/p" "$output" | sed '1d;$d' | grep -v ': Error in sourced command file:$' |
    sed -E 's|^libconnector slots \(.*\):$|libconnector slots (LIBRARY):|' >"$output.$marker.shown"
  if diff -u "$work/expected" "$output.$marker.shown" >"$output.$marker.diff"; then
    echo "ok: $name ($(wc -l <"$output.$marker.shown") lines as expected)"
  else
    echo "FAILED: $name, expected (-) and shown (+):"
    cat "$output.$marker.diff"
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

# The other build in the place of the installed file, under its name, and
# back again (a new file, not the old one overwritten: a live process keeps
# what it mapped). swap.sh is run by GDB too.
ran_copy="$work/ran-build.so"
cp "$library_file" "$ran_copy"
printf '#!/bin/sh\ncp %q %q.new && mv -f %q.new %q\n' "$other_library" "$library_file" "$library_file" "$library_file" >"$work/swap.sh"
printf '#!/bin/sh\ncp %q %q.new && mv -f %q.new %q\n' "$ran_copy" "$library_file" "$library_file" "$library_file" >"$work/restore.sh"

if [ ${#emulator[@]} -eq 0 ]; then
  # The debug file of the installed build, for the checks of another build:
  # the install's, or, from an install that keeps the library whole (the
  # build type None, as package builds use), one made here.
  ran_debug_dir=$debug_dir
  ran_debug_file="$debug_dir/.build-id/${ran_id:0:2}/${ran_id:2}.debug"
  if [ ! -f "$ran_debug_file" ]; then
    ran_debug_dir="$work/debug"
    ran_debug_file="$ran_debug_dir/.build-id/${ran_id:0:2}/${ran_id:2}.debug"
    mkdir -p "$(dirname "$ran_debug_file")"
    objcopy --only-keep-debug "$library_file" "$ran_debug_file"
  fi
  gdb_other=("${gdb_plain[@]}" -iex "set debug-file-directory $ran_debug_dir")
  other_build_read="The slots are read with the symbol table of $ran_debug_file, of the build the process ran."
  stripped_other="$work/other-build-stripped.so"
  strip --strip-all -o "$stripped_other" "$other_library"
  printf '#!/bin/sh\ncp %q %q.new && mv -f %q.new %q\n' "$stripped_other" "$library_file" "$library_file" "$library_file" >"$work/swap-stripped.sh"

  # The crash in main(); then, in the same live process, the other build
  # loaded by GDB in the place of the one the process runs.
  "${gdb_run[@]}" -ex run "${checks[@]}" -ex "gcore $work/core" \
    -ex "set debug-file-directory $ran_debug_dir" -ex "nosharedlibrary" -ex "shell sh '$work/swap.sh'" -ex "sharedlibrary" \
    -ex "echo ==other==\n" -ex "info connector" -ex "echo ==end==\n" -ex "shell sh '$work/restore.sh'" \
    --args "$program" "$work/program-lines" >"$work/live.out" 2>&1 || true
  sh "$work/restore.sh"
  [ -s "$work/program-lines" ] || { echo "FAILED: the program wrote nothing"; cat "$work/live.out"; exit 1; }
  expect "$work/program-lines"
  compare "live process" "$work/live.out"
  expect_slots "$work/program-lines" "$other_build_by_id" "$other_build_read"
  compare "another build of the library, live, read with the symbols of the process's build" \
    "$work/live.out" other
  [ -s "$work/core" ] || { echo "FAILED: GDB wrote no core file"; exit 1; }
  "${gdb_run[@]}" "${checks[@]}" "$program" "$work/core" >"$work/core.out" 2>&1 || true
  expect "$work/program-lines"
  compare "core file" "$work/core.out"

  # The crash in the release at unload.
  "${gdb_run[@]}" -ex run "${release_checks[@]}" -ex "gcore $work/release-core" \
    --args "$program" "$work/release-lines" --in-release >"$work/release-live.out" 2>&1 || true
  [ -s "$work/release-lines" ] || { echo "FAILED: the program wrote nothing"; cat "$work/release-live.out"; exit 1; }
  expect "$work/release-lines"
  compare "live process, crashed in the release at unload" "$work/release-live.out"
  [ -s "$work/release-core" ] || { echo "FAILED: GDB wrote no core file"; exit 1; }
  "${gdb_run[@]}" "${release_checks[@]}" "$program" "$work/release-core" >"$work/release-core.out" 2>&1 || true
  compare "core file, crashed in the release at unload" "$work/release-core.out"

  # The core file of the crash in main() with the other build in the place
  # of the library: with the debug file of the process's build the slots are
  # read with its symbols; a stripped other build and no debug file.
  sh "$work/swap.sh"
  "${gdb_other[@]}" "${checks[@]}" "$program" "$work/core" >"$work/other-core.out" 2>&1 || true
  sh "$work/swap-stripped.sh"
  "${gdb_plain[@]}" -ex "info connector" "$program" "$work/core" >"$work/other-stripped-core.out" 2>&1 || true
  sh "$work/restore.sh"
  expect "$work/program-lines" "$other_build_by_id" "$other_build_read"
  compare "another build of the library, core file, read with the symbols of the process's build" \
    "$work/other-core.out"
  expect_message "another build of the library without the debug file of the process's build" \
    "$work/other-stripped-core.out" \
    "the process ran another build of libconnector.so.1 than $library: build id $ran_id in the process, $other_id in the file."
  expect_message "what to give GDB for another build" "$work/other-stripped-core.out" \
    "$other_build_unread"
  expect_message "the debug file to give GDB for another build" "$work/other-stripped-core.out" \
    "<DIR>/.build-id/${ran_id:0:2}/${ran_id:2}.debug"

  staged "core file read from a staged install" "$work/core" "$work/program-lines"

  # Core files that the kernel writes, as the device's does, when its
  # core_pattern names a file of the working directory: with the default
  # coredump_filter, which keeps the first page of each mapped ELF file (the
  # headers with the build id), and with a filter that leaves those pages out,
  # where GDB reads them from the files it has, which is what is checked.
  pattern=$(cat /proc/sys/kernel/core_pattern 2>/dev/null || echo "?")
  case "$pattern" in
    ""|"|"*|*/*|"?")
      echo "not checked: core files of the kernel (its core_pattern '$pattern' keeps them outside $work)" ;;
    *)
      # kernel_crash NAME FILTER: the crash in main() in WORK-DIR/NAME, with
      # that coredump_filter; prints the path of the core file.
      kernel_crash() {
        local run="$work/$1" status=0
        mkdir -p "$run"
        (cd "$run" && ulimit -c 65536 && echo "$2" >/proc/self/coredump_filter &&
          exec "$program" "$run/lines") >"$run/run.out" 2>&1 || status=$?
        local cores=("$run"/core*)
        if [ "$status" -ne 134 ] || [ ! -s "${cores[0]}" ]; then
          echo "FAILED: no core file of the kernel in $run (exit status $status)" >&2
          cat "$run/run.out" >&2
          exit 1
        fi
        echo "${cores[0]}"
      }
      kernel_core=$(kernel_crash kernel 0x33)
      "${gdb_run[@]}" "${checks[@]}" "$program" "$kernel_core" >"$work/kernel.out" 2>&1 || true
      expect "$work/kernel/lines"
      compare "core file of the kernel" "$work/kernel.out"
      headerless_core=$(kernel_crash headerless 0x23)
      "${gdb_run[@]}" "${checks[@]}" "$program" "$headerless_core" >"$work/headerless.out" 2>&1 || true
      expect "$work/headerless/lines" "$not_in_core"
      compare "core file of the kernel without the ELF headers" "$work/headerless.out"
      sh "$work/swap.sh"
      "${gdb_other[@]}" -ex "info connector" "$program" "$kernel_core" >"$work/kernel-other.out" 2>&1 || true
      "${gdb_other[@]}" -ex "info connector" "$program" "$headerless_core" >"$work/headerless-other.out" 2>&1 || true
      sh "$work/restore.sh"
      expect_message "another build of the library, core file of the kernel" "$work/kernel-other.out" \
        "$other_build_by_id"
      expect_message "another build of the library, core file of the kernel without the ELF headers" \
        "$work/headerless-other.out" \
        "the process ran another build of libconnector.so.1 than $library: the process had its dynamic section at "
      rm -f "$kernel_core" "$headerless_core" ;;
  esac

  # A stripped copy of the library, found first through LD_LIBRARY_PATH, and
  # its debug file not looked for; the extension is sourced, since GDB would
  # not auto-load it for that copy.
  mkdir -p "$work/stripped"
  strip --strip-all -o "$work/stripped/$(basename "$library_file")" "$library"
  ln -s "$(basename "$library_file")" "$work/stripped/libconnector.so.1"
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
  # crash NAME [ARGUMENT]: runs the program under the emulator in WORK-DIR/NAME,
  # where it writes NAME-lines; prints the path of the core file it leaves.
  crash() {
    local run="$work/$1"
    mkdir -p "$run"
    (cd "$run" && ulimit -c 65536 &&
      { status=0; timeout 120 "${emulator[@]}" "$program" "$work/$1-lines" "${@:2}" || status=$?
        echo "exit status $status"; }) >"$run/run.out" 2>&1
    grep -qx "exit status 134" "$run/run.out" ||
      { echo "FAILED: the program did not abort under ${emulator[0]}:" >&2; cat "$run/run.out" >&2; exit 1; }
    [ -s "$work/$1-lines" ] || { echo "FAILED: the program wrote nothing" >&2; cat "$run/run.out" >&2; exit 1; }
    find "$run" -maxdepth 1 -name 'core*' -type f -delete
    local cores=("$run"/qemu_*.core)
    [ -s "${cores[0]}" ] || { echo "FAILED: ${emulator[0]} wrote no core file in $run" >&2; cat "$run/run.out" >&2; exit 1; }
    echo "${cores[0]}"
  }
  main_core=$(crash main)
  release_core=$(crash release --in-release)
  "${gdb_run[@]}" "${checks[@]}" "$program" "$main_core" >"$work/core.out" 2>&1 || true
  expect "$work/main-lines" "$not_in_core"
  compare "core file of ${emulator[0]}" "$work/core.out"
  "${gdb_run[@]}" "${release_checks[@]}" "$program" "$release_core" >"$work/release-core.out" 2>&1 || true
  expect "$work/release-lines" "$not_in_core"
  compare "core file of ${emulator[0]}, crashed in the release at unload" "$work/release-core.out"
  # The emulator's core file holds no build id of the library: the other
  # build is told by where it has its dynamic section.
  sh "$work/swap.sh"
  "${gdb_run[@]}" -ex "info connector" "$program" "$main_core" >"$work/other-core.out" 2>&1 || true
  sh "$work/restore.sh"
  expect_message "another build of the library, core file of ${emulator[0]}" "$work/other-core.out" \
    "the process ran another build of libconnector.so.1 than $library: the process had its dynamic section at "
  expect_message "what to give GDB for another build" "$work/other-core.out" "$other_build_unread"
  staged "core file of ${emulator[0]} read from a staged install" "$main_core" "$work/main-lines" "$not_in_core"
fi
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed (everything is kept in $work)"; exit 1; }
rm -f "$work/core" "$work/release-core" "$work"/*/qemu_*.core
