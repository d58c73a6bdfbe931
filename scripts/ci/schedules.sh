#!/usr/bin/env bash
# One CI step: every concurrency test (CTest label `concurrency`) of the asan
# and tsan trees again, on the schedules that break concurrent code and that a
# quiet many-core machine rarely meets:
#   - each test pinned to one CPU, as on a single-core device: a woken thread
#     usually runs before the thread that woke it goes on (the tests are
#     spread over lanes, one CPU each, one test at a time in a lane);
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
# The CPUs this process may run on ("0-3,6" becomes 0 1 2 3 6). A pinned run
# spreads the tests over as many lanes as there are CPUs, up to the job count:
# each lane runs its share one test at a time on a CPU of its own.
cpus=()
IFS=, read -r -a ranges <<<"$(taskset -pc $$ | sed -E 's/.*: *//')"
for r in "${ranges[@]}"; do
  if [[ $r == *-* ]]; then cpus+=($(seq "${r%-*}" "${r#*-}")); else cpus+=("$r"); fi
done
lanes=$((${#cpus[@]} < jobs ? ${#cpus[@]} : jobs))
[ "$lanes" -ge 1 ] || lanes=1
# Left out: the conformance suite's verdicts on its broken servers and its
# tests of hangs. They check the suite's own judgement of fixtures written to
# fail it (and a hang waits out its bound), not how the library or a working
# server behave on a schedule; the suite's checks themselves run here on
# every working server (ConfigServerConformance).
skip='^(OnePromiseEach/BrokenServer\.|ConformanceChecks\.EachCheckIsTheOnlyOneToFailSomeBrokenServer$|ConformanceHangs\.|ConformanceSuite\.AHang|CatalogueOrderCheck\.)'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run PRESET LABEL [VAR=VALUE…] [--pin]: the concurrency tests of PRESET's
# tree once, under the sanitizer options of ci_test. With --pin, each test
# runs alone on one CPU (a lane: every lanes-th test, on a CPU of its own), so
# that its bounded waits mean what they say, as on a single-core device.
run() {
  local preset=$1 label=$2
  shift 2
  local env=() pin=false
  while [ $# -gt 0 ]; do
    case "$1" in
      --pin) pin=true ;;
      *) env+=("$1") ;;
    esac
    shift
  done
  case "$preset" in
    asan) env+=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
                UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1) ;;
    tsan) env+=(TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1) ;;
  esac
  local ctest=(ctest --test-dir "$build_root/$preset" -L concurrency -E "$skip" --output-on-failure
               --timeout 300 --no-tests=error)
  echo "=== $preset: $label"
  if ! $pin; then
    env "${env[@]}" "${ctest[@]}" -j "$jobs" ||
      ci_fail "concurrency tests of preset $preset, $label (pause seed $seed)"
    return
  fi
  local lane failed=() pids=() pid
  for ((lane = 0; lane < lanes; lane++)); do
    env "${env[@]}" taskset -c "${cpus[$lane]}" "${ctest[@]}" -j 1 -I "$((lane + 1)),,$lanes" \
      >"$work/lane-$lane.log" 2>&1 &
    pids+=($!)
  done
  # Each lane by its process id: `wait -n` misses a lane that ended while the
  # next was started, and then reports a failure that did not happen.
  for pid in "${pids[@]}"; do
    wait "$pid" || failed+=("$pid")
  done
  for ((lane = 0; lane < lanes; lane++)); do
    echo "--- lane $((lane + 1)) of $lanes, CPU ${cpus[$lane]}"
    cat "$work/lane-$lane.log"
  done
  [ ${#failed[@]} -eq 0 ] ||
    ci_fail "concurrency tests of preset $preset, $label (pause seed $seed)"
}

for preset in "${presets[@]}"; do
  ci_ensure_built "$preset"
  grep -q '^CONNECTOR_SCHEDULE_POINTS:BOOL=ON$' "$build_root/$preset/CMakeCache.txt" ||
    ci_fail "preset $preset is not built with CONNECTOR_SCHEDULE_POINTS=ON: no pauses to inject"
  run "$preset" "each test pinned to one CPU" CONNECTOR_PAUSES=0 --pin
  run "$preset" "random pauses (seed $seed)" CONNECTOR_PAUSES="$seed"
  run "$preset" "each test pinned to one CPU, random pauses (seed $seed)" CONNECTOR_PAUSES="$seed" --pin
done
echo "schedules: every concurrency test passed pinned, with pauses, and both (seed $seed)"
