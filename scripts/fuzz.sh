#!/usr/bin/env bash
# Fuzzes the configuration server's model for a short, bounded time.
#
#   scripts/fuzz.sh <fuzz build dir> [seconds]
#
# The build dir is one configured with the fuzz preset (CONNECTOR_BUILD_FUZZERS
# ON) and built. The fuzzer works on a copy of the committed corpus, so the
# repository is never changed; inputs that found a fault are left in the
# working directory as crash-*/timeout-* files, and the copy's path is printed.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 <fuzz build dir> [seconds]" >&2
  exit 2
fi
build=$1
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
fuzzer="$build/tests/fuzz/connector_config_server_fuzzer"
if [ ! -x "$fuzzer" ]; then
  echo "no fuzzer at $fuzzer: configure with the fuzz preset and build it" >&2
  exit 2
fi
corpus=$(mktemp -d -t connector-fuzz-corpus.XXXXXX)
cp "$root"/tests/fuzz/corpus/* "$corpus"/
echo "fuzzing for at most ${seconds}s over a copy of the corpus in $corpus"
# -runs caps the work on a fast machine, -max_total_time on a slow one;
# -max_len bounds one input to a few hundred operations.
"$fuzzer" -max_total_time="$seconds" -runs=2000000 -max_len=1024 -timeout=10 \
  -print_final_stats=1 "$corpus"
