#!/usr/bin/env bash
# One CI step: every public header compiles on its own, and the umbrella
# connector/connector.h compiles as C++11, C++14, C++17 and C++20, each with
# g++ and with clang++, with -Wall -Wextra -Wpedantic -Werror. (tests/headers
# checks the same inside every preset's build, with that preset's compiler.)
. "$(dirname "$0")/lib.sh"
includes=(-Iinclude -Iplatform/timeservice/include -Iplatform/vexa/include)
flags=(-fsyntax-only -Wall -Wextra -Wpedantic -Werror -x c++ -)
failures=0
check() {  # check COMPILER STANDARD HEADER
  if ! printf '#include <%s>\n' "$3" | "$1" "-std=$2" "${includes[@]}" "${flags[@]}"; then
    echo "FAIL: $1 -std=$2: <$3> does not compile on its own" >&2
    failures=$((failures + 1))
  fi
}
mapfile -t headers < <(cd include && ls connector/*.h
                       cd ../platform/timeservice/include && ls timeservice/*.h
                       cd ../../vexa/include && ls vexa/*.h)
for cxx in g++ clang++; do
  for header in "${headers[@]}"; do check "$cxx" c++11 "$header"; done
  for std in c++11 c++14 c++17 c++20; do check "$cxx" "$std" connector/connector.h; done
done
[ "$failures" -eq 0 ] || ci_fail "$failures header checks"
echo "${#headers[@]} headers alone and connector/connector.h under 4 standards, with g++ and clang++: all compile"
