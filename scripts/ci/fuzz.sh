#!/usr/bin/env bash
# One CI step: build the fuzz preset's fuzz targets (every target named
# *_fuzzer) and run them for their short, bounded time through
# scripts/fuzz.sh. Skipped when scripts/fuzz.sh does not exist. The test
# programs are not built here: the asan and clang steps already build and run
# them.
. "$(dirname "$0")/lib.sh"
if [ ! -f scripts/fuzz.sh ]; then
  echo "scripts/fuzz.sh does not exist: no fuzz targets to run"
  exit 0
fi
ci_configure fuzz
mapfile -t fuzzers < <(cmake --build "$build_root/fuzz" --target help |
                       sed -n 's/^\.\.\. \([A-Za-z0-9_]*_fuzzer\)$/\1/p')
[ ${#fuzzers[@]} -gt 0 ] || ci_fail "the fuzz preset defines no *_fuzzer target"
echo "fuzz targets: ${fuzzers[*]}"
ci_build fuzz "${fuzzers[@]}"
bash scripts/fuzz.sh "$build_root/fuzz" || ci_fail "fuzzing (scripts/fuzz.sh $build_root/fuzz)"
