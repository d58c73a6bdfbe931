#!/usr/bin/env bash
# One CI step: clang-tidy, with the checks of .clang-tidy, over every source of
# the library (src/), of the settings engine (settings/) and of the platform
# stand-ins (platform/), through the clang preset's compile database; any
# finding fails the step.
. "$(dirname "$0")/lib.sh"
db="$build_root/clang"
[ -f "$db/compile_commands.json" ] || ci_configure clang
command -v run-clang-tidy >/dev/null || ci_fail "run-clang-tidy is not installed (package clang-tidy)"
run-clang-tidy -p "$db" -j "$jobs" -quiet "^$ci_root/(src|settings|platform)/" ||
  ci_fail "clang-tidy reported findings (above)"
echo "clang-tidy: no findings in src/, settings/ and platform/"
