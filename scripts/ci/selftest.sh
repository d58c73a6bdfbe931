#!/usr/bin/env bash
# One CI step, the first after the dependencies: CI's own judges, each shown
# a case it must fail and one it must pass, so that a check that cannot fail
# is itself a failure. Seconds; nothing is built but two small fixture
# libraries.
#
#   scripts/ci/check-relocatable.sh  a clean staged prefix (which itself lies
#       in the folder that is searched for) passes; a folder of the build
#       machine named in a file, in a link's target, in a file's path, or in
#       compressed debug sections (invisible to a plain search; .debug_* and
#       the older .zdebug_*) fails, every hit counted, a folder whose name
#       holds a pattern's characters ([1], .) too;
#   scripts/test.sh                  run on stand-ins of every step it names
#       (a copy of the real script in a folder of stand-ins): all steps passing
#       pass, with the ctest counts of every log summed; a preset or cross step
#       that shows no ctest summary, or one of 0 tests, fails at that step; a
#       failing step stops the run: no later step of its lane runs, the other
#       lane's step is stopped (its exit trap runs), a step before the lanes
#       starts none; its log's tail printed, its tests counted, and a failure
#       without a failing test counted as one;
#   ci_test of scripts/ci/lib.sh     a tree of passing tests passes; a tree
#       with a failing test, or with no test at all, fails; in the asan tree
#       a test that leaks, or that goes on after undefined behaviour, fails;
#   ci_build of scripts/ci/lib.sh    a tree that builds passes; one whose
#       build fails fails, its log's tail shown;
#   scripts/ci/schedules.sh          on stand-ins of cmake, taskset and ctest:
#       each tree's concurrency tests run three times (pinned one at a time,
#       with the seed's pauses on every CPU, both), with their sanitizer's
#       options; a failing run fails the step naming the seed; a tree without
#       schedule points fails it;
#   scripts/install-deps.sh          on stand-ins of dpkg, dpkg-query and
#       apt-get: nothing installed when every package is there for the build
#       machine (or for all); a package there only for another architecture,
#       or of an architecture dpkg does not know yet (added first), installed;
#   scripts/ci/fuzz.sh               a copy in a tree of stand-ins: fuzzing
#       that leaves the committed corpus as it was passes; one that adds an
#       input to it, or changes one, fails;
#   scripts/ci/abi.sh                a copy in a tree of stand-ins, on
#       fixture libraries: the baseline's own library matches it, one with a
#       function added keeps it (a notice), one whose record changed fails;
#   scripts/ci/deps.sh               a copy in a tree of stand-ins: it asks
#       for every package a later step would install on this machine (the
#       packages of scripts/packages.txt, both cross builds', the packaging
#       tools); one that leaves some out fails;
#   scripts/callgrind.sh --check     on a stand-in of valgrind: every
#       operation at its limit passes; each limit passed by one instruction,
#       and a count missing, fails.
#
# Each case judges the exit status as well as the output.
. "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cases=0 failed=0

# expect NAME STATUS [--says TEXT]… [--not-says TEXT]… -- COMMAND…: runs
# COMMAND (its output into $work/out); the case passes when COMMAND ends with
# exit status STATUS and its output holds each --says TEXT and no --not-says
# TEXT.
expect() {
  local name=$1 want=$2 got=0 why=""
  shift 2
  local says=() not_says=()
  while [ "$1" != -- ]; do
    case "$1" in
      --says) says+=("$2") ;;
      --not-says) not_says+=("$2") ;;
      *) ci_fail "expect: unknown option $1" ;;
    esac
    shift 2
  done
  shift
  "$@" >"$work/out" 2>&1 || got=$?
  [ "$got" = "$want" ] || why="exit status $got, not $want"
  local text
  for text in "${says[@]}"; do
    grep -q -F -- "$text" "$work/out" || why="${why:+$why; }no '$text' in its output"
  done
  for text in "${not_says[@]}"; do
    ! grep -q -F -- "$text" "$work/out" || why="${why:+$why; }'$text' in its output"
  done
  cases=$((cases + 1))
  if [ -z "$why" ]; then
    echo "ok      $name"
  else
    failed=$((failed + 1))
    echo "FAILED  $name: $why; its output:"
    sed 's/^/    | /' "$work/out"
  fi
}

echo "--- scripts/ci/check-relocatable.sh"
# A build machine's folder, with the staging folder inside it as in CI.
machine="$work/machine/build"
stage="$machine/stage"
mkdir -p "$machine/src" "$machine/obj"
echo 'int connector_fixture_answer(void) { return 42; }' >"$machine/src/answer.c"
# fixture_library OUT [FLAG…]: a shared library with compressed debug sections,
# compiled in the machine's folder.
fixture_library() {
  local out=$1
  shift
  (cd "$machine/obj" && g++ -x c++ -g -gz -shared -fPIC "$@" "$machine/src/answer.c" -o "$out") ||
    ci_fail "compiling a fixture library"
}
mkdir -p "$stage/usr/lib" "$stage/usr/share/doc/fixture" "$stage/usr/share/gdb/auto-load/usr/lib"
fixture_library "$stage/usr/lib/libfixture.so.1" "-ffile-prefix-map=$machine/="
ln -s libfixture.so.1 "$stage/usr/lib/libfixture.so"
echo "installed with the prefix /usr" >"$stage/usr/share/doc/fixture/README"
echo "# the library's script" >"$stage/usr/share/gdb/auto-load/usr/lib/libfixture.so.1-gdb.py"
# variant NAME: a copy of the clean stage, to put one fault into.
variant() {
  rm -rf "$work/$1"
  cp -a "$stage" "$work/$1"
  echo "$work/$1"
}
relocatable=(bash scripts/ci/check-relocatable.sh)
expect "a clean staged prefix passes" 0 --says "none of the 3 files" -- \
  "${relocatable[@]}" "$stage" "$machine" "$ci_root"
v=$(variant in-contents)
echo "prefix=$machine/stage/usr" >"$v/usr/share/doc/fixture/README"
expect "a file that names the folder fails" 1 --says "$v/usr/share/doc/fixture/README: $machine" -- \
  "${relocatable[@]}" "$v" "$machine"
v=$(variant in-link)
ln -sfn "$machine/obj/libfixture.so.1" "$v/usr/lib/libfixture.so"
expect "a link whose target names the folder fails" 1 --says "(symbolic link): $machine" -- \
  "${relocatable[@]}" "$v" "$machine"
v=$(variant in-path)
mkdir -p "$v/usr/share/gdb/auto-load$machine/stage/usr/lib"
mv "$v/usr/share/gdb/auto-load/usr/lib/libfixture.so.1-gdb.py" "$v/usr/share/gdb/auto-load$machine/stage/usr/lib/"
expect "a file whose path names the folder fails" 1 --says "libfixture.so.1-gdb.py (its path): $machine" -- \
  "${relocatable[@]}" "$v" "$machine"
v=$(variant in-debug)
fixture_library "$v/usr/lib/libfixture.so.1"
# The fixture is only worth something if a plain search cannot see the folder.
if grep -q -a -F -- "$machine" "$v/usr/lib/libfixture.so.1"; then
  ci_fail "the fixture library names $machine outside compressed sections: it shows nothing"
fi
expect "compressed debug sections that name the folder fail" 1 \
  --says "libfixture.so.1 (its debug sections, decompressed): $machine" -- \
  "${relocatable[@]}" "$v" "$machine"
# The same, compressed the older way, into sections named .zdebug_*.
v=$(variant in-zdebug)
fixture_library "$v/usr/lib/libfixture.so.1" -gz=zlib-gnu
readelf -S -W "$v/usr/lib/libfixture.so.1" | grep -q ' \.zdebug_' ||
  ci_fail "the fixture library compiled with -gz=zlib-gnu has no .zdebug_ section: it shows nothing"
if grep -q -a -F -- "$machine" "$v/usr/lib/libfixture.so.1"; then
  ci_fail "the fixture library names $machine outside its .zdebug_ sections: it shows nothing"
fi
expect ".zdebug_ sections that name the folder fail" 1 \
  --says "libfixture.so.1 (its debug sections, decompressed): $machine" -- \
  "${relocatable[@]}" "$v" "$machine"
v=$(variant in-archive)
(cd "$machine/obj" && g++ -x c++ -g -gz -c "$machine/src/answer.c" -o answer.o && ar rcs "$v/usr/lib/libfixture.a" answer.o) ||
  ci_fail "making a fixture archive"
! grep -q -a -F -- "$machine" "$v/usr/lib/libfixture.a" ||
  ci_fail "the fixture archive names $machine outside compressed sections: it shows nothing"
expect "an archive's compressed debug sections that name the folder fail" 1 \
  --says "libfixture.a (its debug sections, decompressed): $machine" -- "${relocatable[@]}" "$v" "$machine"
v=$(variant two-hits)
echo "$machine" >"$v/usr/share/doc/fixture/README"
echo "$ci_root" >"$v/usr/share/doc/fixture/NOTES"
expect "every hit counts, one per path and place" 1 --says "2 places under $v" -- \
  "${relocatable[@]}" "$v" "$machine" "$ci_root"
# A folder whose name a regular expression or a shell pattern reads otherwise
# ("[1]" a class of one character, "." any character): each search is for the
# plain string.
odd="$work/host[1].d"
v=$(variant odd-in-contents)
echo "prefix=$odd/stage/usr" >"$v/usr/share/doc/fixture/README"
expect "a file that names a folder named with pattern characters fails" 1 \
  --says "$v/usr/share/doc/fixture/README: $odd" -- "${relocatable[@]}" "$v" "$odd"
v=$(variant odd-in-link)
ln -sfn "$odd/obj/libfixture.so.1" "$v/usr/lib/libfixture.so"
expect "a link into a folder named with pattern characters fails" 1 --says "(symbolic link): $odd" -- \
  "${relocatable[@]}" "$v" "$odd"
mkdir -p "$work/empty"
expect "an empty prefix fails" 1 --says "nothing installed" -- "${relocatable[@]}" "$work/empty" "$machine"
expect "a call without a path is refused" 2 --says "usage" -- "${relocatable[@]}" "$stage"

echo "--- scripts/test.sh, on stand-ins of its steps"
# A copy of the real script, in a tree where every script it runs is a
# stand-in that records its call and then does what $SELFTEST_PLAN says.
ci="$work/ci"
mkdir -p "$ci/scripts/ci"
cp scripts/test.sh "$ci/scripts/test.sh"
mapfile -t scripts_run < <(grep -oE 'scripts/(ci/)?[A-Za-z0-9_.-]+\.sh' scripts/test.sh | sort -u | grep -vx scripts/test.sh)
[ "${#scripts_run[@]}" -gt 2 ] || ci_fail "found no steps in scripts/test.sh"
for script in "${scripts_run[@]}"; do
  cat >"$ci/$script" <<'STUB'
#!/usr/bin/env bash
# A stand-in for a CI step.
step=$(basename "$0")${1:+ $*}
echo "$step" >>"$SELFTEST_RAN"
. "$SELFTEST_PLAN"
STUB
done
steps=$(grep -cE '^ *"[^"|]*\|scripts/' scripts/test.sh)
# What every stand-in does unless a plan says otherwise: the preset, cross and schedules
# steps show a ctest summary of 2 tests, the consumer step two summaries (1
# and 3 tests), the rest none; all pass.
cat >"$work/plan-default" <<'PLAN'
case "$step" in
  preset.sh* | cross.sh* | schedules.sh*) echo "100% tests passed, 0 tests failed out of 2" ;;
  consumer.sh)
    echo "100% tests passed, 0 tests failed out of 1"
    echo "100% tests passed, 0 tests failed out of 3"
    ;;
esac
exit 0
PLAN
# With --alone after PLAN, the other lane's first step (the release build)
# waits, at most a minute, so that a failing step of the trees' lane is the
# only one whose tests count.
cat >"$work/plan-others-wait" <<'PLAN'
[ "$step" != "preset.sh release" ] || { sleep 60; echo "100% tests passed, 0 tests failed out of 50"; exit 0; }
PLAN
# run_ci PLAN [--alone]: scripts/test.sh of the fixture tree, with the stand-ins
# following PLAN (its lines first, then the default).
run_ci() {
  local first=()
  [ "${2:-}" != --alone ] || first=("$work/plan-others-wait")
  cat "${first[@]}" "$work/$1" "$work/plan-default" >"$work/plan"
  rm -rf "$ci/build" "$work/ran"
  touch "$work/ran"
  env -u CONNECTOR_BUILD_ROOT SELFTEST_PLAN="$work/plan" SELFTEST_RAN="$work/ran" bash "$ci/scripts/test.sh"
}
# later_in_lane STEP: the steps after STEP in its list of scripts/test.sh (its
# lane), as the stand-ins name themselves ("preset.sh clang").
later_in_lane() {
  awk -v step="$1" '
    /^[a-z_]+=\($/ { inlist = 1; found = 0; next }
    inlist && /^\)$/ { inlist = 0; next }
    inlist { sub(/^ *"[^"|]*\|scripts\/(ci\/)?/, ""); sub(/"$/, ""); if (found) print; if ($0 == step) found = 1 }
  ' "$ci/scripts/test.sh"
}
# ran_nothing_after STEP: no step after STEP in its lane ran.
ran_nothing_after() {
  local later s bad=0
  later=$(later_in_lane "$1")
  [ -n "$later" ] || { echo "no step follows '$1' in a list of scripts/test.sh"; return 1; }
  while read -r s; do
    ! grep -qxF "$s" "$work/ran" || { echo "'$s' ran after '$1' had failed"; bad=1; }
  done <<<"$later"
  return "$bad"
}
: >"$work/plan-pass"
expect "every step passing passes" 0 --says "=== CI PASSED" -- run_ci plan-pass
tested=$(grep -cE '^(preset|cross|schedules)\.sh' "$work/ran")
closing=$(tail -n 1 "$work/out")
expect "it ran every step, once" 0 -- test "$(sort -u "$work/ran" | wc -l)" -eq "$steps" -a \
  "$(wc -l <"$work/ran")" -eq "$steps"
expect "it sums the tests of every summary line of every log" 0 -- \
  test "$closing" = "$((2 * tested + 4)) passed, 0 failed"
cat >"$work/plan-no-tests" <<'PLAN'
[ "$step" != "preset.sh dev" ] || { echo "built; the tests were left out"; exit 0; }
PLAN
expect "a preset step with no ctest summary fails there" 1 \
  --says "CI FAILED at step:" --says "(scripts/ci/preset.sh dev)" --says "this step ran no ctest tests" \
  --says "0 passed, 1 failed" -- run_ci plan-no-tests --alone
expect "no later step of its lane ran" 0 -- ran_nothing_after "preset.sh dev"
cat >"$work/plan-zero-tests" <<'PLAN'
[ "$step" != "cross.sh arm64" ] || { echo "100% tests passed, 0 tests failed out of 0"; exit 0; }
PLAN
expect "a cross step whose ctest ran 0 tests fails there" 1 \
  --says "(scripts/ci/cross.sh arm64)" --says "this step ran no ctest tests" -- run_ci plan-zero-tests
expect "no later step of its lane ran" 0 -- ran_nothing_after "cross.sh arm64"
cat >"$work/plan-schedules-no-tests" <<'PLAN'
[ "$step" != "schedules.sh" ] || { echo "no tree to rerun"; exit 0; }
PLAN
expect "a schedules step with no ctest summary fails there" 1 \
  --says "(scripts/ci/schedules.sh)" --says "this step ran no ctest tests" -- run_ci plan-schedules-no-tests
expect "no later step of its lane ran" 0 -- ran_nothing_after "schedules.sh"
cat >"$work/plan-failing-tests" <<'PLAN'
if [ "$step" = "preset.sh dev" ]; then
  echo "the first line of a long log"
  for i in $(seq 100); do echo "line $i"; done
  echo "80% tests passed, 2 tests failed out of 10"
  echo "the failing tests' names"
  exit 8
fi
PLAN
expect "a step with failing tests stops the run, its log's tail shown and its tests counted" 1 \
  --says "FAILED" --says "the failing tests' names" --not-says "the first line of a long log" \
  --says "(scripts/ci/preset.sh dev)" --says "8 passed, 2 failed" -- run_ci plan-failing-tests --alone
expect "no later step of its lane ran" 0 -- ran_nothing_after "preset.sh dev"
cat >"$work/plan-build-error" <<'PLAN'
[ "$step" != "preset.sh dev" ] || { echo "error: no such file"; exit 1; }
PLAN
expect "a step that fails without a failing test counts as one failure" 1 \
  --says "error: no such file" --says "0 passed, 1 failed" -- run_ci plan-build-error --alone
cat >"$work/plan-check-after-tests" <<'PLAN'
[ "$step" != "consumer.sh" ] || { echo "100% tests passed, 0 tests failed out of 4"; echo "CI FAILED: a check"; exit 1; }
PLAN
expect "a step whose tests passed but whose check failed counts as one failure" 1 \
  --says "(scripts/ci/consumer.sh)" --says " passed, 1 failed" -- run_ci plan-check-after-tests
expect "no later step of its lane ran" 0 -- ran_nothing_after "consumer.sh"
cat >"$work/plan-selftest-fails" <<'PLAN'
[ "$step" != "selftest.sh" ] || { echo "a check of CI cannot fail"; exit 1; }
PLAN
# no_lane_ran: neither lane's first step ran.
no_lane_ran() { ! grep -qxE "preset\.sh (release|dev)" "$work/ran" || { echo "a lane ran:"; cat "$work/ran"; return 1; }; }
expect "a failing step before the lanes stops the run there" 1 \
  --says "(scripts/ci/selftest.sh)" --says "a check of CI cannot fail" -- run_ci plan-selftest-fails
expect "no lane started" 0 -- no_lane_ran
# The lanes: a step failing in one stops the other's step, whose exit trap
# runs, and none of the other's later steps. The release step waits (at most
# a minute) for it; the dev step fails once the release step waits.
cat >"$work/plan-other-lane" <<'PLAN'
case "$step" in
  "preset.sh release")
    trap 'echo "preset.sh release: cleaned up" >>"$SELFTEST_RAN"' EXIT
    echo "preset.sh release: waiting" >>"$SELFTEST_RAN"
    sleep 60
    echo "preset.sh release: went on" >>"$SELFTEST_RAN"
    exit 0 ;;
  "preset.sh dev")
    for i in $(seq 300); do grep -qx "preset.sh release: waiting" "$SELFTEST_RAN" && break; sleep 0.1; done
    echo "error: the dev build"
    exit 1 ;;
esac
PLAN
expect "a step failing in one lane stops the other lane's step" 1 \
  --says "(scripts/ci/preset.sh dev)" --says "error: the dev build" -- run_ci plan-other-lane
stopped_cleanly() {
  grep -qx "preset.sh release: cleaned up" "$work/ran" || { echo "the stopped step's exit trap did not run"; return 1; }
  ! grep -qx "preset.sh release: went on" "$work/ran" || { echo "the other lane's step was not stopped"; return 1; }
  ran_nothing_after "preset.sh release"
}
expect "the stopped step cleaned up, and neither it nor its lane went on" 0 -- stopped_cleanly

echo "--- ci_test of scripts/ci/lib.sh"
# ctest_tree NAME TEST…: a build tree whose CTest file holds the given tests
# (each "name command").
ctest_tree() {
  local tree="$work/trees/$1"
  shift
  mkdir -p "$tree"
  : >"$tree/CTestTestfile.cmake"
  local t
  for t in "$@"; do echo "add_test($t)" >>"$tree/CTestTestfile.cmake"; done
}
ctest_tree passing "passes true"
ctest_tree failing "passes true" "fails false"
ctest_tree none
ci_test_on() { env CONNECTOR_BUILD_ROOT="$work/trees" bash -c '. scripts/ci/lib.sh && ci_test "$1"' _ "$1"; }
expect "ci_test passes a tree whose tests pass" 0 --says "100% tests passed, 0 tests failed out of 1" -- \
  ci_test_on passing
expect "ci_test fails a tree with a failing test" 1 --says "tests failed out of 2" --says "CI FAILED" -- \
  ci_test_on failing
expect "ci_test fails a tree with no test" 1 --says "No tests were found" --says "CI FAILED" -- ci_test_on none
# The asan preset's tests run with the sanitizers' options of its test preset:
# a leak, and undefined behaviour that the program survives, each fail.
sanitized() {
  local name=$1 flags=$2 source=$3
  mkdir -p "$work/sanitized/$name/asan"
  printf '%s\n' "$source" >"$work/sanitized/$name/main.c"
  gcc -O0 -g $flags "$work/sanitized/$name/main.c" -o "$work/sanitized/$name/program" ||
    ci_fail "compiling the sanitized fixture $name"
  echo "add_test($name $work/sanitized/$name/program)" >"$work/sanitized/$name/asan/CTestTestfile.cmake"
}
sanitized leaks -fsanitize=address \
  '#include <stdlib.h>
int main(void) { void* volatile lost = malloc(64); lost = 0; return 0; }'
sanitized overflows -fsanitize=undefined \
  '#include <limits.h>
int main(void) { volatile int most = INT_MAX; int more = most + 1; return more == 0; }'
ci_test_sanitized() { env CONNECTOR_BUILD_ROOT="$work/sanitized/$1" bash -c '. scripts/ci/lib.sh && ci_test asan'; }
expect "ci_test fails an asan tree whose test leaks" 1 --says "LeakSanitizer" --says "CI FAILED" -- \
  ci_test_sanitized leaks
expect "ci_test fails an asan tree whose test survives undefined behaviour" 1 \
  --says "runtime error: signed integer overflow" --says "CI FAILED" -- ci_test_sanitized overflows

echo "--- ci_build of scripts/ci/lib.sh"
# build_tree NAME COMMAND: a configured build tree whose build runs COMMAND.
build_tree() {
  mkdir -p "$work/build-src/$1"
  cat >"$work/build-src/$1/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(fixture NONE)
add_custom_target(step ALL COMMAND $2)
CMAKE
  cmake -S "$work/build-src/$1" -B "$work/trees/$1" >/dev/null || ci_fail "configuring the fixture tree $1"
}
build_tree builds "echo the fixture builds"
build_tree breaks "sh -c \"echo error: the fixture breaks \\&\\& false\""
ci_build_on() { env CONNECTOR_BUILD_ROOT="$work/trees" bash -c '. scripts/ci/lib.sh && ci_build "$1"' _ "$1"; }
expect "ci_build passes a tree that builds" 0 --not-says "CI FAILED" -- ci_build_on builds
expect "ci_build fails a tree whose build fails, its log's tail shown" 1 \
  --says "error: the fixture breaks" --says "CI FAILED: building preset breaks" -- ci_build_on breaks

echo "--- scripts/ci/schedules.sh, on stand-ins of cmake, taskset and ctest"
# The real script, with stand-ins first on PATH: cmake builds nothing, taskset
# reports an affinity list and marks what it runs as pinned, and ctest records
# each run (its tree, label, parallelism, pin, pause seed and which
# sanitizer's options it was given), failing the one $SELFTEST_FAIL names ("TREE
# SEED", or "TREE SEED LANE" for one lane of a pinned run).
stubs="$work/schedule-stubs"
mkdir -p "$stubs"
printf '#!/usr/bin/env bash\nexit 0\n' >"$stubs/cmake"
cat >"$stubs/taskset" <<'STUB'
#!/usr/bin/env bash
if [ "$1" = -pc ]; then echo "pid $2's current affinity list: 3,5-7"; exit 0; fi
[ "$1" = -c ] || exit 2
export SELFTEST_PINNED=$2
shift 2
exec "$@"
STUB
cat >"$stubs/ctest" <<'STUB'
#!/usr/bin/env bash
tree="" label="" parallel="" lane=all
while [ $# -gt 0 ]; do
  case "$1" in
    --test-dir) tree=$(basename "$2"); shift ;;
    -L) label=$2; shift ;;
    -j) parallel=$2; shift ;;
    -I) lane=$2; shift ;;
  esac
  shift
done
options=""
[ -z "${ASAN_OPTIONS:-}" ] || options+=" asan"
[ -z "${TSAN_OPTIONS:-}" ] || options+=" tsan"
echo "$tree -L $label -j $parallel -I $lane pinned=${SELFTEST_PINNED:-no} pauses=${CONNECTOR_PAUSES:-none} options:$options" >>"$SELFTEST_RAN"
[ "$tree $CONNECTOR_PAUSES" != "${SELFTEST_FAIL:-}" ] && [ "$tree $CONNECTOR_PAUSES $lane" != "${SELFTEST_FAIL:-}" ] ||
  { echo "the failing test"; exit 8; }
echo "100% tests passed, 0 tests failed out of 3"
STUB
chmod +x "$stubs"/*
schedule_trees="$work/schedule-trees"
for preset in asan tsan; do
  mkdir -p "$schedule_trees/$preset"
  echo "CONNECTOR_SCHEDULE_POINTS:BOOL=ON" >"$schedule_trees/$preset/CMakeCache.txt"
done
# schedules [VAR=VALUE…]: scripts/ci/schedules.sh on the stand-ins, seed 4242.
schedules() {
  rm -f "$work/ran"
  env PATH="$stubs:$PATH" CONNECTOR_BUILD_ROOT="$schedule_trees" CONNECTOR_JOBS=6 CONNECTOR_PAUSES=4242 \
    SELFTEST_RAN="$work/ran" "$@" bash scripts/ci/schedules.sh
}
expect "schedules.sh passes when every run passes, naming the seed" 0 --says "pause seed 4242" \
  --says "(seed 4242)" -- schedules
# The affinity list 3,5-7 and six jobs make four lanes, one a CPU, each
# running every fourth test one at a time (in any order, as they run at once).
{
  for preset in asan tsan; do
    for pauses in 0 4242; do
      lane=0
      for cpu in 3 5 6 7; do
        lane=$((lane + 1))
        echo "$preset -L concurrency -j 1 -I $lane,,4 pinned=$cpu pauses=$pauses options: $preset"
      done
    done
    echo "$preset -L concurrency -j 6 -I all pinned=no pauses=4242 options: $preset"
  done
} | sort >"$work/schedule-runs"
expect "each tree's concurrency tests run pinned one at a time in lanes of one CPU, with pauses on every CPU, and both" 0 -- \
  diff "$work/schedule-runs" <(sort "$work/ran")
expect "a failing run fails the step, naming the tree and the seed" 1 \
  --says "the failing test" --says "CI FAILED: concurrency tests of preset tsan, random pauses (seed 4242)" -- \
  schedules SELFTEST_FAIL="tsan 4242"
expect "one pinned lane failing fails the step" 1 \
  --says "the failing test" --says "CI FAILED: concurrency tests of preset asan, each test pinned to one CPU (pause seed 4242)" -- \
  schedules SELFTEST_FAIL="asan 0 3,,4"
echo "CONNECTOR_SCHEDULE_POINTS:BOOL=OFF" >"$schedule_trees/tsan/CMakeCache.txt"
expect "a tree built without schedule points fails the step" 1 \
  --says "preset tsan is not built with CONNECTOR_SCHEDULE_POINTS=ON" -- schedules

echo "--- scripts/callgrind.sh --check, on a stand-in of valgrind"
# The real script on a build tree whose benchmark program is never run: a
# stand-in valgrind writes one counts file per operation, as callgrind's
# client requests do (1000 runs each, 100 instructions a run unless
# $SELFTEST_COUNTS says "NAME INSTRUCTIONS" otherwise, and none for an
# operation it says "NAME -" of); a stand-in cmake builds nothing.
cg_stubs="$work/callgrind-stubs"
mkdir -p "$cg_stubs" "$work/bench-tree/bench"
touch "$work/bench-tree/CMakeCache.txt" "$work/bench-tree/bench/connector_bench"
printf '#!/usr/bin/env bash\nexit 0\n' >"$cg_stubs/cmake"
cat >"$cg_stubs/valgrind" <<'STUB'
#!/usr/bin/env bash
out=""
for a in "$@"; do case "$a" in --callgrind-out-file=*) out=${a#*=} ;; esac; done
[ -n "$out" ] || exit 2
names=(loop/empty fetch/library fetch/limit fetch/floor fetch/atomic_shared_ptr fetch/locator
       getTimer/library settings_save/file/1000)
for n in 0 1 8 64 1024; do
  for v in library limit plain plain_recursive signals2_tracked; do names+=("notify/$v/$n"); done
done
for v in library plain plain_recursive; do names+=("reregister/$v/1000"); done
for r in record_build record_copy record_move; do names+=("$r/library" "$r/plain"); done
i=0
for name in "${names[@]}"; do
  per=$(awk -v n="$name" '$1 == n { print $2 }' <<<"${SELFTEST_COUNTS:-}")
  [ "$per" != - ] || continue
  i=$((i + 1))
  printf 'desc: Trigger: Client Request: %s 1000\ntotals: %d\nfn=(1) run\n' "$name" "$((${per:-100} * 1000))" >"$out.$i"
done
STUB
chmod +x "$cg_stubs"/*
callgrind_check() {
  env PATH="$cg_stubs:$PATH" SELFTEST_COUNTS="$1" bash scripts/callgrind.sh --check "$work/bench-tree"
}
expect "every operation at its limit passes" 0 --says "every instruction limit met" -- \
  callgrind_check "getTimer/library 104"
expect "a fetch above its limit fails" 1 --says "OVER     fetch (getPowerServer)" -- \
  callgrind_check "fetch/library 101"
expect "getTimer() above the fetch plus 4 fails" 1 --says "OVER     getTimer(), filled slot" -- \
  callgrind_check "getTimer/library 105"
expect "a notification of 64 clients above the plain design fails" 1 \
  --says "OVER     notifyObservers, 64 clients" -- callgrind_check "notify/library/64 101"
expect "an operation without a count fails" 1 --says "MISSING  notifyObservers, 64 clients" -- \
  callgrind_check "notify/plain/64 -"

echo "--- scripts/install-deps.sh, on stand-ins of dpkg, dpkg-query and apt-get"
# A machine of architecture amd64 whose dpkg knows the packages of
# $dpkg_state/installed ("NAME ARCHITECTURE" lines) and the foreign
# architectures of $dpkg_state/foreign; dpkg --add-architecture and apt-get
# only record their calls in $dpkg_state/calls.
deps_stubs="$work/deps-stubs" dpkg_state="$work/dpkg-state"
mkdir -p "$deps_stubs" "$dpkg_state"
cat >"$deps_stubs/dpkg" <<'STUB'
#!/usr/bin/env bash
case "$1" in
  --print-architecture) echo amd64 ;;
  --print-foreign-architectures) cat "$SELFTEST_DPKG/foreign" ;;
  --add-architecture) echo "$2" >>"$SELFTEST_DPKG/foreign"; echo "dpkg --add-architecture $2" >>"$SELFTEST_DPKG/calls" ;;
  *) exit 2 ;;
esac
STUB
cat >"$deps_stubs/dpkg-query" <<'STUB'
#!/usr/bin/env bash
# dpkg-query -W -f='${Status} ${Architecture}\n' NAME[:ARCH]: NAME:ARCH matches
# that architecture's copy only, a bare NAME every copy.
want=${!#} found=1
while read -r name arch; do
  if [ "$want" = "$name:$arch" ] || [ "$want" = "$name" ]; then echo "install ok installed $arch"; found=0; fi
done <"$SELFTEST_DPKG/installed"
exit $found
STUB
printf '#!/usr/bin/env bash\necho "apt-get $*" >>"$SELFTEST_DPKG/calls"\n' >"$deps_stubs/apt-get"
printf '#!/usr/bin/env bash\n[ "$1" = -u ] && echo 0\n' >"$deps_stubs/id"
chmod +x "$deps_stubs"/*
# install_deps INSTALLED FOREIGN ARGUMENT…: scripts/install-deps.sh ARGUMENT… on
# that machine; its calls are then in $dpkg_state/calls.
install_deps() {
  printf '%s\n' "$1" | sed '/^$/d' >"$dpkg_state/installed"
  printf '%s\n' "$2" | sed '/^$/d' >"$dpkg_state/foreign"
  : >"$dpkg_state/calls"
  shift 2
  env PATH="$deps_stubs:$PATH" SELFTEST_DPKG="$dpkg_state" bash scripts/install-deps.sh "$@" || return
  cat "$dpkg_state/calls"
}
expect "packages installed for the build machine, or for all, call no apt-get" 0 --not-says "apt-get" -- \
  install_deps "$(printf 'cmake amd64\ndoxygen-latex all\nlibc6-dev arm64')" arm64 cmake doxygen-latex libc6-dev:arm64
expect "a package installed only for another architecture is installed for the build machine's" 0 \
  --says "installing: libgtest-dev" --says "--no-install-recommends libgtest-dev" -- \
  install_deps "$(printf 'cmake amd64\nlibgtest-dev arm64')" arm64 cmake libgtest-dev
expect "a package of an architecture dpkg does not know adds it, then installs the package" 0 \
  --says "dpkg --add-architecture armhf" --says "--no-install-recommends libboost-dev:armhf" -- \
  install_deps "" "" libboost-dev:armhf
expect "--architecture alone adds the architecture and fetches its lists" 0 \
  --says "dpkg --add-architecture arm64" --says "apt-get -o DPkg::Lock::Timeout=600 update -qq" --not-says "install" -- \
  install_deps "" "" --architecture arm64

echo "--- scripts/ci/fuzz.sh, in a tree of stand-ins"
# A copy of the real step and lib.sh in a tree whose scripts/fuzz.sh is a
# stand-in that does what $SELFTEST_FUZZ says to the corpus it is given (the
# real one's argument is a copy; "in place" writes into the committed one), and
# whose cmake lists one fuzz target and builds nothing.
fuzz_tree="$work/fuzz-ci"
mkdir -p "$fuzz_tree/scripts/ci" "$fuzz_tree/tests/fuzz/corpus" "$work/fuzz-stubs" "$work/fuzz-build"
cp scripts/ci/fuzz.sh scripts/ci/lib.sh "$fuzz_tree/scripts/ci/"
echo "an input" >"$fuzz_tree/tests/fuzz/corpus/seed"
cat >"$fuzz_tree/scripts/fuzz.sh" <<'STUB'
#!/usr/bin/env bash
root=$(cd "$(dirname "$0")/.." && pwd)
case "${SELFTEST_FUZZ:-}" in
  "in place") echo "a new input" >"$root/tests/fuzz/corpus/found" ;;
  changed) echo "another input" >"$root/tests/fuzz/corpus/seed" ;;
esac
echo "fuzzed"
STUB
cat >"$work/fuzz-stubs/cmake" <<'STUB'
#!/usr/bin/env bash
[[ " $* " != *" --target help "* ]] || printf '%s\n' "all: phony" "connector_fixture_fuzzer: phony" "connector_fixture: phony"
exit 0
STUB
chmod +x "$work/fuzz-stubs/cmake"
# fuzz_step [VAR=VALUE…]: the copied step, with the committed corpus put back first.
fuzz_step() {
  rm -f "$fuzz_tree/tests/fuzz/corpus/found"
  echo "an input" >"$fuzz_tree/tests/fuzz/corpus/seed"
  env PATH="$work/fuzz-stubs:$PATH" CONNECTOR_BUILD_ROOT="$work/fuzz-build" "$@" bash "$fuzz_tree/scripts/ci/fuzz.sh"
}
expect "fuzzing that leaves the committed corpus as it was passes" 0 --says "fuzzed" \
  --says "fuzz targets: connector_fixture_fuzzer" \
  --says "left the committed corpus tests/fuzz/corpus as it was" -- fuzz_step
expect "fuzzing that adds an input to the committed corpus fails" 1 \
  --says "CI FAILED: fuzzing changed the committed corpus" -- fuzz_step SELFTEST_FUZZ="in place"
expect "fuzzing that changes an input of the committed corpus fails" 1 \
  --says "CI FAILED: fuzzing changed the committed corpus" -- fuzz_step SELFTEST_FUZZ=changed

echo "--- scripts/ci/abi.sh, in a tree of stand-ins"
# A copy of the real step and lib.sh in a tree whose baselines were read from
# fixture libraries, one for each library the step reads; the dev tree's
# libraries are those again, one with a function added, or one whose record
# has a field more. cmake builds nothing.
abi_tree="$work/abi-ci"
mkdir -p "$abi_tree/scripts/ci" "$abi_tree/abi" "$work/abi-build/dev/src" "$work/abi-build/dev/settings" \
  "$work/abi-stubs" "$work/abi-src"
cp scripts/ci/abi.sh scripts/ci/lib.sh "$abi_tree/scripts/ci/"
touch "$work/abi-build/dev/CMakeCache.txt"
printf '#!/usr/bin/env bash\nexit 0\n' >"$work/abi-stubs/cmake"
chmod +x "$work/abi-stubs/cmake"
# abi_library NAME SOURCE: the fixture library NAME, built from SOURCE.
abi_library() {
  printf '%s\n' "$2" >"$work/abi-src/$1.c"
  gcc -g -shared -fPIC "$work/abi-src/$1.c" -o "$work/abi-src/$1.so" || ci_fail "compiling the fixture library $1"
}
abi_library baseline 'struct record { int type; }; int record_type(struct record* r) { return r->type; }'
abi_library added 'struct record { int type; }; int record_type(struct record* r) { return r->type; }
int record_count(void) { return 1; }'
abi_library changed 'struct record { int type; long code; }; int record_type(struct record* r) { return r->type; }'
abi_library settings-baseline 'struct setting { int kind; }; int setting_kind(struct setting* s) { return s->kind; }'
abi_library settings-changed 'struct setting { int kind; double value; }; int setting_kind(struct setting* s) { return s->kind; }'
# abi_step LIBRARY [SETTINGS]: the copied step comparing LIBRARY as
# libconnector.so and SETTINGS (default: settings-baseline) as
# libconnector-settings.so with their baselines.
abi_step() {
  cp "$work/abi-src/$1.so" "$work/abi-build/dev/src/libconnector.so"
  cp "$work/abi-src/${2:-settings-baseline}.so" "$work/abi-build/dev/settings/libconnector-settings.so"
  env PATH="$work/abi-stubs:$PATH" CONNECTOR_BUILD_ROOT="$work/abi-build" bash "$abi_tree/scripts/ci/abi.sh"
}
cp "$work/abi-src/baseline.so" "$work/abi-build/dev/src/libconnector.so"
cp "$work/abi-src/settings-baseline.so" "$work/abi-build/dev/settings/libconnector-settings.so"
env PATH="$work/abi-stubs:$PATH" CONNECTOR_BUILD_ROOT="$work/abi-build" bash "$abi_tree/scripts/ci/abi.sh" --update \
  >"$work/abi-update.log" 2>&1 || { cat "$work/abi-update.log"; ci_fail "writing the fixture baselines"; }
expect "the libraries of the baselines match them" 0 --says "matches abi/libconnector.abi (elf-amd-x86_64)" \
  --says "matches abi/libconnector-settings.abi (elf-amd-x86_64)" -- abi_step baseline
expect "a library with a function added keeps the baseline, with a notice" 0 \
  --says "notice: libconnector.so exports new symbols" --says "keeps all of abi/libconnector.abi" -- abi_step added
expect "a library whose record changed fails, the other still compared" 1 \
  --says "CI FAILED: the ABI of libconnector.so (abi/libconnector.abi) changed" \
  --says "baseline: abi/libconnector-settings.abi" -- abi_step changed
expect "the settings engine's record changed fails" 1 \
  --says "CI FAILED: the ABI of libconnector-settings.so (abi/libconnector-settings.abi) changed" \
  --not-says "the ABI of libconnector.so changed" -- abi_step baseline settings-changed

echo "--- scripts/ci/deps.sh, in a tree of stand-ins"
# A copy of the real step and lib.sh in a tree whose scripts/install-deps.sh
# records what it is asked for. Before the lanes start, the step must ask for
# everything a later step would install on this machine for itself: the
# packages of scripts/packages.txt (a call without arguments), the cross
# builds' packages of both device architectures and scripts/package.sh's tools.
deps_tree="$work/deps-ci"
mkdir -p "$deps_tree/scripts/ci"
cp scripts/ci/deps.sh scripts/ci/lib.sh "$deps_tree/scripts/ci/"
cat >"$deps_tree/scripts/install-deps.sh" <<'STUB'
#!/usr/bin/env bash
if [ $# -eq 0 ]; then echo "packages.txt" >>"$SELFTEST_ASKED"; else printf '%s\n' "$@" >>"$SELFTEST_ASKED"; fi
STUB
# asks_for_all DEPS_SCRIPT: DEPS_SCRIPT, run in that tree, asked for all of it.
asks_for_all() {
  local want missing=0 tools
  : >"$work/asked"
  SELFTEST_ASKED="$work/asked" bash "$1" || return 1
  read -r -a tools <<<"$(sed -n 's/^tools=(\(.*\))$/\1/p' scripts/package.sh)"
  [ ${#tools[@]} -gt 0 ] || { echo "found no tools=(…) line in scripts/package.sh"; return 1; }
  for want in packages.txt "${tools[@]}" $(ci_cross_packages arm64) $(ci_cross_packages armhf); do
    grep -qxF -- "$want" "$work/asked" || { echo "not asked for: $want"; missing=1; }
  done
  return "$missing"
}
expect "the dependencies step asks for every package a later step installs here" 0 -- \
  asks_for_all "$deps_tree/scripts/ci/deps.sh"
sed -e 's/ lintian)/)/' -e 's/for arch in arm64 armhf/for arch in arm64/' scripts/ci/deps.sh >"$deps_tree/scripts/ci/deps-short.sh"
expect "one that leaves out lintian and armhf's packages fails" 1 --says "not asked for: lintian" \
  --says "not asked for: libgmock-dev:armhf" -- asks_for_all "$deps_tree/scripts/ci/deps-short.sh"

echo "$((cases - failed)) of $cases self-test cases passed"
[ "$failed" -eq 0 ] || ci_fail "$failed self-test cases of CI's checks failed (above)"
