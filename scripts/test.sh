#!/usr/bin/env bash
# The test command, and what CI runs: installs what it needs, then runs every
# step below in order, printing each step's duration. The first step that
# fails stops the run, with a message naming it. Each step is a script of
# scripts/ci/ and also runs alone (after scripts/install-deps.sh).
#
# CONNECTOR_BUILD_ROOT (default: build) and CONNECTOR_JOBS (default: nproc)
# are passed on to the steps; see scripts/ci/lib.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

steps=(
  "dev build and tests (gcc)|scripts/ci/preset.sh dev"
  "clang build and tests|scripts/ci/preset.sh clang"
  "asan+ubsan build and tests|scripts/ci/preset.sh asan"
  "tsan build and tests|scripts/ci/preset.sh tsan"
  "hardened release build and tests|scripts/ci/preset.sh release"
  "installed package, as a consumer sees it|scripts/ci/consumer.sh"
  "ABI against abi/libconnector.abi|scripts/ci/abi.sh"
  "arm64 cross build, tests under qemu-user, ABI|scripts/ci/cross.sh arm64"
  "armhf cross build, tests under qemu-user, ABI|scripts/ci/cross.sh armhf"
  "clang-tidy|scripts/ci/tidy.sh"
  "Doxygen|scripts/ci/docs.sh"
  "fuzzing|scripts/ci/fuzz.sh"
)

summary=()
run_step() {
  local label=$1 command=$2 start end
  echo
  echo "=== STEP: $label ($command)"
  start=$(date +%s)
  if ! bash $command; then
    end=$(date +%s)
    summary+=("$(printf '%5ss  FAILED  %s' $((end - start)) "$label")")
    printf '%s\n' "${summary[@]}"
    echo "=== CI FAILED at step: $label ($command)" >&2
    exit 1
  fi
  end=$(date +%s)
  summary+=("$(printf '%5ss  ok      %s' $((end - start)) "$label")")
  echo "=== STEP DONE: $label, $((end - start)) s"
}

total_start=$(date +%s)
run_step "install dependencies" scripts/install-deps.sh
for step in "${steps[@]}"; do
  run_step "${step%%|*}" "${step#*|}"
done
echo
echo "=== CI PASSED: every step, $(($(date +%s) - total_start)) s in all"
printf '%s\n' "${summary[@]}"
