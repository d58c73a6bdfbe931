#!/usr/bin/env bash
# One CI step: build the fuzz preset and run its targets for their short,
# bounded time through scripts/fuzz.sh. Skipped when scripts/fuzz.sh does
# not exist.
. "$(dirname "$0")/lib.sh"
if [ ! -f scripts/fuzz.sh ]; then
  echo "scripts/fuzz.sh does not exist: no fuzz targets to run"
  exit 0
fi
ci_configure fuzz
ci_build fuzz
bash scripts/fuzz.sh "$build_root/fuzz" || ci_fail "fuzzing (scripts/fuzz.sh $build_root/fuzz)"
