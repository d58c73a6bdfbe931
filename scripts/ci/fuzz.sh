#!/usr/bin/env bash
# One CI step: build the fuzz preset's fuzz targets (every target named
# *_fuzzer) and run them for their short, bounded time through
# scripts/fuzz.sh. Skipped when scripts/fuzz.sh does not exist. The test
# programs are not built here: the asan and clang steps already build and run
# them. The committed corpus must be as it was afterwards: the fuzzer works
# on a copy of it.
. "$(dirname "$0")/lib.sh"
if [ ! -f scripts/fuzz.sh ]; then
  echo "scripts/fuzz.sh does not exist: no fuzz targets to run"
  exit 0
fi
ci_configure fuzz
# The build tool's list of targets: "name: phony" (Ninja, the presets'
# generator) or "... name" (Makefiles).
mapfile -t fuzzers < <(cmake --build "$build_root/fuzz" --target help |
                       sed -n -E 's/^(\.\.\. )?([A-Za-z0-9_]*_fuzzer)(: phony)?$/\2/p')
[ ${#fuzzers[@]} -gt 0 ] || ci_fail "the fuzz preset defines no *_fuzzer target"
echo "fuzz targets: ${fuzzers[*]}"
ci_build fuzz "${fuzzers[@]}"
# The fuzzer adds what it finds to the corpus it is given, which must be a
# copy: the committed corpus is the same before and after.
corpus_state() { (cd tests/fuzz/corpus && find . -type f -print0 | sort -z | xargs -0 -r sha256sum); }
committed=$(corpus_state)
bash scripts/fuzz.sh "$build_root/fuzz" || ci_fail "fuzzing (scripts/fuzz.sh $build_root/fuzz)"
[ "$(corpus_state)" = "$committed" ] ||
  ci_fail "fuzzing changed the committed corpus tests/fuzz/corpus: scripts/fuzz.sh must fuzz a copy of it"
echo "fuzzing left the committed corpus tests/fuzz/corpus as it was"
