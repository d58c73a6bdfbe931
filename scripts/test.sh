#!/usr/bin/env bash
# The test command, and what CI runs: installs what it needs, then runs every
# step below. Each step's whole output goes to a log of its own,
# <build root>/ci-logs/<step>.log; the terminal gets one line per step as it
# ends (its name, duration, ok or FAILED, and the log's path), and the last 60
# lines of the log when the step fails. The run ends with the count of tests
# that ctest ran in every step ("N passed, M failed"). Each step is a script of
# scripts/ci/ and also runs alone (after scripts/ci/deps.sh), printing to the
# terminal.
#
# After the dependencies (everything any step installs on this machine, so
# that nothing is installed while a step builds) and the self-tests, the steps
# run in two lanes side by side, each lane's steps in order: most steps leave
# one core idle for a good part of their time (tests that wait, the emulator,
# the package tools, the fuzzer), which the other lane's build fills. The
# machine's lane holds every step that installs packages on this machine for
# a while or reads what it has installed (the consumer step's searches, the
# package steps, whose platform profile is built with the platform's packages
# installed here; the sysroot step, which downloads through the machine's apt)
# and the arm64 cross build, there to even out the lanes' lengths; the trees'
# lane holds steps that build and test trees of their own and read nothing
# those install. The first step that fails stops the run: the other
# lane is stopped too (its step's own clean-up runs), with a message naming
# the failed step.
#
# CONNECTOR_BUILD_ROOT (default: build) and CONNECTOR_JOBS (default: nproc)
# are passed on to the steps; see scripts/ci/lib.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

before=(
  "install dependencies|scripts/ci/deps.sh"
  "self-tests of CI's own checks|scripts/ci/selftest.sh"
)
lane_machine=(
  "hardened release build and tests|scripts/ci/preset.sh release"
  "installed package, as a consumer sees it|scripts/ci/consumer.sh"
  "Debian packages: build, lintian, target roots, consumers|scripts/ci/package.sh"
  "arm64 cross build, tests under qemu-user, ABI|scripts/ci/cross.sh arm64"
  "arm64 against a sysroot and platform libs|scripts/ci/sysroot.sh"
  "arm64 Debian packages, an arm64 target root|scripts/ci/package.sh arm64"
)
lane_trees=(
  "dev build and tests (gcc)|scripts/ci/preset.sh dev"
  "clang build and tests|scripts/ci/preset.sh clang"
  "asan+ubsan build and tests|scripts/ci/preset.sh asan"
  "tsan build and tests|scripts/ci/preset.sh tsan"
  "concurrency tests: one CPU, random pauses|scripts/ci/schedules.sh"
  "ABI of both libraries against abi/|scripts/ci/abi.sh"
  "armhf cross build, tests under qemu-user, ABI|scripts/ci/cross.sh armhf"
  "clang-tidy|scripts/ci/tidy.sh"
  "Doxygen|scripts/ci/docs.sh"
  "benchmarks build and do their work (no timing)|scripts/ci/bench.sh"
  "fuzzing|scripts/ci/fuzz.sh"
)

build_root=${CONNECTOR_BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$PWD/$build_root" ;; esac
log_dir="$build_root/ci-logs"
# Each ended step appends one record to $records, in the order they end:
# status, the terminal's line, the log, the label and the command.
records="$log_dir/steps"
tail_lines=60

# run_step LABEL COMMAND: runs one step into its log, prints its line and
# records it; fails when the step failed.
run_step() {
  local label=$1 command=$2 start end log line
  # The log's name: the script's, with its arguments (preset-dev.log, abi.log).
  log=${command##*/}
  log=${log//.sh/}
  log="$log_dir/${log// /-}.log"
  start=$(date +%s)
  local status=ok
  bash $command >"$log" 2>&1 || status=FAILED
  # A step that builds and tests a tree must show ctest's summary with at
  # least one test: a step that skipped its tests would otherwise pass.
  case "$command" in
    scripts/ci/preset.sh* | scripts/ci/cross.sh* | scripts/ci/schedules.sh*)
      if [ "$status" = ok ] &&
        ! grep -qE '^[0-9]+% tests passed, [0-9]+ tests? failed out of [1-9][0-9]*' "$log"; then
        echo "=== this step ran no ctest tests" >>"$log"
        status=FAILED
      fi
      ;;
  esac
  end=$(date +%s)
  line=$(printf '%5ss  %-6s  %-42s %s' $((end - start)) "$status" "$label" "$log")
  echo "$line"
  printf '%s|%s|%s|%s|%s\n' "$status" "$line" "$log" "$label" "$command" >>"$records"
  [ "$status" = ok ]
}
# run_steps STEP…: each step in order, up to the first that fails.
run_steps() {
  local step
  for step in "$@"; do
    run_step "${step%%|*}" "${step#*|}" || return 1
  done
}

# A lane: this script again, in a session of its own (so that the whole lane,
# whatever its steps started, can be stopped as one).
case "${1:-}" in
  --lane)
    case "${2:-}" in
      machine) run_steps "${lane_machine[@]}" ;;
      trees) run_steps "${lane_trees[@]}" ;;
      *) echo "usage: $0 [--lane machine|trees]" >&2; exit 2 ;;
    esac
    exit
    ;;
  "") ;;
  *) echo "usage: $0" >&2; exit 2 ;;
esac

# count_tests LOG: adds the counts of every ctest summary line of LOG
# ("100% tests passed, 0 tests failed out of N").
tests_passed=0
tests_failed=0
count_tests() {
  local line failed total
  while read -r line; do
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    tests_passed=$((tests_passed + total - failed))
    tests_failed=$((tests_failed + failed))
  done < <(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" || true)
}
# finish: the summary of every ended step, the tests of their logs counted;
# with a failure, the failed step's log's tail first, and exit 1.
finish() {
  local status line log label command failure=""
  while IFS='|' read -r status line log label command; do
    count_tests "$log"
    [ "$status" = ok ] || [ -n "$failure" ] || failure="$label|$command|$log"
  done <"$records"
  if [ -z "$failure" ] && [ "${1:-}" != failed ]; then
    echo
    echo "=== CI PASSED: every step, $(($(date +%s) - total_start)) s in all"
    cut -d'|' -f2 "$records"
    echo "$tests_passed passed, $tests_failed failed"
    exit 0
  fi
  [ -n "$failure" ] || failure="a lane of steps|scripts/test.sh --lane|(no log: the lane ended without a failed step)"
  IFS='|' read -r label command log <<<"$failure"
  echo "--- last $tail_lines lines of $log:"
  tail -n "$tail_lines" "$log" 2>/dev/null || true
  echo "---"
  echo
  cut -d'|' -f2 "$records"
  echo "=== CI FAILED at step: $label ($command); full log: $log" >&2
  # A step that failed without a failing test (a build error, say) still
  # counts as one failure, so that the closing line cannot read as a pass.
  [ "$tests_failed" -gt 0 ] || tests_failed=1
  echo "$tests_passed passed, $tests_failed failed"
  exit 1
}

total_start=$(date +%s)
mkdir -p "$log_dir"
: >"$records"
echo "logs of each step: $log_dir"
run_steps "${before[@]}" || finish failed

lanes=()
stop_lanes() {
  local pid
  # A lane that has not made its session yet is its process alone.
  for pid in "${lanes[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true; done
  # Each lane's steps end their own way (a step's exit trap cleans up).
  for pid in "${lanes[@]}"; do wait "$pid" 2>/dev/null || true; done
  lanes=()
}
trap stop_lanes EXIT
trap 'exit 130' INT TERM
for lane in machine trees; do
  setsid bash scripts/test.sh --lane "$lane" &
  lanes+=($!)
done
# Polled, each lane by its process id: `wait -n` can miss a lane that ended
# before the wait began, whose status `wait PID` still gives.
running=("${lanes[@]}")
while [ ${#running[@]} -gt 0 ]; do
  still=()
  for pid in "${running[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      still+=("$pid")
      continue
    fi
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || { stop_lanes; finish failed; }
  done
  running=(${still[@]+"${still[@]}"})
  [ ${#running[@]} -eq 0 ] || sleep 0.2
done
lanes=()
finish
