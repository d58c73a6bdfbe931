#!/usr/bin/env bash
# Builds the benchmarks (the `bench` preset: Release), runs them once, prints
# the ratio table, and draws the figures (scripts/plot_bench.py).
#
#   bash scripts/bench.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/bench. Results go to OUT_DIR (default
# docs/bench): bench.json, the run's full results with every single
# repetition, run.txt, what the run printed, and drawn from bench.json,
# notify.svg, ratios.svg, fetch.svg and summary.md (medians with their
# spread). MIN_TIME (seconds per repetition, default 0.1) and REPETITIONS
# (default 7) set the length of the run. Timings depend on the load of the
# machine: the load average is printed before and after the run.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/bench}"
out="${OUT_DIR:-$root/docs/bench}"
jobs="${JOBS:-2}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset bench -S "$root" -B "$build" >/dev/null
fi
cmake --build "$build" -j"$jobs" --target connector_bench >/dev/null
mkdir -p "$out"
out=$(cd "$out" && pwd)

{
  echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) CPUs"
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  # The file gets every repetition (for the spread), the terminal the
  # aggregates only. Started from its own folder, so that the results name
  # the program and not the path of the machine it ran on.
  cd "$build/bench"
  ./connector_bench \
    --benchmark_min_time="${MIN_TIME:-0.1}" \
    --benchmark_repetitions="${REPETITIONS:-7}" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_display_aggregates_only=true \
    --benchmark_out="$out/bench.json" --benchmark_out_format=json
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
} 2>&1 | tee "$out/run.txt"
python3 "$root/scripts/plot_bench.py" "$out/bench.json" "$out"
