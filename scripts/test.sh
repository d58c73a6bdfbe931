#!/usr/bin/env bash
# The test command, and what CI runs: installs what it needs, then runs every
# step below in order. Each step's whole output goes to a log of its own,
# <build root>/ci-logs/<step>.log; the terminal gets one line per step (its
# name, duration, ok or FAILED, and the log's path), and the last 60 lines of
# the log when the step fails. The first step that fails stops the run, with a
# message naming it. The run ends with the count of tests that ctest ran in
# every step ("N passed, M failed"). Each step is a script of scripts/ci/ and
# also runs alone (after scripts/install-deps.sh), printing to the terminal.
#
# CONNECTOR_BUILD_ROOT (default: build) and CONNECTOR_JOBS (default: nproc)
# are passed on to the steps; see scripts/ci/lib.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

steps=(
  "self-tests of CI's own checks|scripts/ci/selftest.sh"
  "dev build and tests (gcc)|scripts/ci/preset.sh dev"
  "clang build and tests|scripts/ci/preset.sh clang"
  "asan+ubsan build and tests|scripts/ci/preset.sh asan"
  "tsan build and tests|scripts/ci/preset.sh tsan"
  "concurrency tests: one CPU, random pauses|scripts/ci/schedules.sh"
  "hardened release build and tests|scripts/ci/preset.sh release"
  "installed package, as a consumer sees it|scripts/ci/consumer.sh"
  "Debian packages: build, lintian, target roots, consumers|scripts/ci/package.sh"
  "ABI of both libraries against abi/|scripts/ci/abi.sh"
  "arm64 cross build, tests under qemu-user, ABI|scripts/ci/cross.sh arm64"
  "armhf cross build, tests under qemu-user, ABI|scripts/ci/cross.sh armhf"
  "arm64 against a sysroot and platform libs|scripts/ci/sysroot.sh"
  "arm64 Debian packages, an arm64 target root|scripts/ci/package.sh arm64"
  "clang-tidy|scripts/ci/tidy.sh"
  "Doxygen|scripts/ci/docs.sh"
  "benchmarks build and do their work (no timing)|scripts/ci/bench.sh"
  "fuzzing|scripts/ci/fuzz.sh"
)

build_root=${CONNECTOR_BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$PWD/$build_root" ;; esac
log_dir="$build_root/ci-logs"
mkdir -p "$log_dir"
tail_lines=60

summary=()
tests_passed=0
tests_failed=0
# count_tests LOG: adds the counts of every ctest summary line of LOG
# ("100% tests passed, 0 tests failed out of N").
count_tests() {
  local line failed total
  while read -r line; do
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    tests_passed=$((tests_passed + total - failed))
    tests_failed=$((tests_failed + failed))
  done < <(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" || true)
}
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
  count_tests "$log"
  line=$(printf '%5ss  %-6s  %-42s %s' $((end - start)) "$status" "$label" "$log")
  summary+=("$line")
  echo "$line"
  [ "$status" = FAILED ] || return 0
  echo "--- last $tail_lines lines of $log:"
  tail -n "$tail_lines" "$log"
  echo "---"
  echo
  printf '%s\n' "${summary[@]}"
  echo "=== CI FAILED at step: $label ($command); full log: $log" >&2
  # A step that failed without a failing test (a build error, say) still
  # counts as one failure, so that the closing line cannot read as a pass.
  [ "$tests_failed" -gt 0 ] || tests_failed=1
  echo "$tests_passed passed, $tests_failed failed"
  exit 1
}

total_start=$(date +%s)
echo "logs of each step: $log_dir"
run_step "install dependencies" scripts/install-deps.sh
for step in "${steps[@]}"; do
  run_step "${step%%|*}" "${step#*|}"
done
echo
echo "=== CI PASSED: every step, $(($(date +%s) - total_start)) s in all"
printf '%s\n' "${summary[@]}"
echo "$tests_passed passed, $tests_failed failed"
