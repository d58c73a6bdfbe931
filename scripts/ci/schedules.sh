#!/usr/bin/env bash
# One CI step: every concurrency test (CTest label `concurrency`) of the asan
# and tsan trees again, on the schedules that break concurrent code and that a
# quiet many-core machine rarely meets:
#   - pinned to one CPU, as on a single-core device: a woken thread usually
#     runs before the thread that woke it goes on;
#   - with random pauses at the library's synchronization points (each lock,
#     unlock, wake-up and flag store: the presets build the library with
#     CONNECTOR_SCHEDULE_POINTS), on every CPU;
#   - both at once.
# The pauses follow a seed, printed first: CONNECTOR_PAUSES=SEED replays it
# (bash scripts/ci/schedules.sh, or any test program of those trees).
# Usage: scripts/ci/schedules.sh [asan|tsan]…   (default: both)
. "$(dirname "$0")/lib.sh"
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(asan tsan)
command -v taskset >/dev/null || ci_fail "taskset is not installed (package util-linux)"
seed=${CONNECTOR_PAUSES:-$(($(date +%s%N) % 999983 + 1))}
echo "pause seed $seed (replay: CONNECTOR_PAUSES=$seed bash scripts/ci/schedules.sh ${presets[*]})"
# The first CPU this process may run on.
cpu=$(taskset -pc $$ | sed -E 's/.*: *([0-9]+).*/\1/')

# run PRESET LABEL [VAR=VALUE…] [-- taskset -c CPU]: the concurrency tests of
# PRESET's tree once, under the sanitizer options of ci_test.
run() {
  local preset=$1 label=$2
  shift 2
  # Pinned, one test at a time: each test has the CPU to itself, as on the
  # device, and its bounded waits mean what they say.
  local env=() pin=() parallel=$jobs
  while [ $# -gt 0 ]; do
    case "$1" in
      --pin) pin=(taskset -c "$cpu") parallel=1 ;;
      *) env+=("$1") ;;
    esac
    shift
  done
  case "$preset" in
    asan) env+=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
                UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1) ;;
    tsan) env+=(TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1) ;;
  esac
  echo "=== $preset: $label"
  env "${env[@]}" "${pin[@]}" ctest --test-dir "$build_root/$preset" -L concurrency -j "$parallel" \
    --output-on-failure --timeout 300 --no-tests=error ||
    ci_fail "concurrency tests of preset $preset, $label (pause seed $seed)"
}

for preset in "${presets[@]}"; do
  ci_ensure_built "$preset"
  grep -q '^CONNECTOR_SCHEDULE_POINTS:BOOL=ON$' "$build_root/$preset/CMakeCache.txt" ||
    ci_fail "preset $preset is not built with CONNECTOR_SCHEDULE_POINTS=ON: no pauses to inject"
  run "$preset" "pinned to CPU $cpu" CONNECTOR_PAUSES=0 --pin
  run "$preset" "random pauses (seed $seed)" CONNECTOR_PAUSES="$seed"
  run "$preset" "pinned to CPU $cpu, random pauses (seed $seed)" CONNECTOR_PAUSES="$seed" --pin
done
echo "schedules: every concurrency test passed pinned, with pauses, and both (seed $seed)"
