#!/usr/bin/env bash
# One CI step: the benchmarks build and do their work. Builds the bench preset
# (Release, the benchmarks and their references) and runs every benchmark once
# for a moment, through the preset's own ctest test: it fails only if a case
# finds that it did not do its work (a fetch that returns another object, a
# client not called exactly once, a settings save of 1,000 settings that writes
# other than the file's size once or flushes other than twice, a read, write
# or commit of the settings server that misses a value or a key). Then it counts
# instructions per operation under callgrind (where the settings save checks
# itself again) and fails when the library's fetch, filled getTimer() or
# notification of 64 clients costs more than its limit counted in the same run
# (scripts/callgrind.sh --check says which). Instruction counts repeat from
# run to run; no time is measured or judged here, the timings come from
# scripts/bench.sh on a quiet machine.
. "$(dirname "$0")/lib.sh"
preset=bench
cmake --preset "$preset" -B "$build_root/$preset" \
  -DCONNECTOR_BENCH_MIN_TIME=0.001 -DCONNECTOR_BENCH_REPETITIONS=1 >/dev/null ||
  ci_fail "configuring preset $preset"
ci_build "$preset"
ctest --test-dir "$build_root/$preset" --output-on-failure --timeout 300 --no-tests=error ||
  ci_fail "the benchmarks of preset $preset"
JOBS=$jobs bash scripts/callgrind.sh --check "$build_root/$preset" ||
  ci_fail "instruction limits of the library's fetch, getTimer() or notification"
