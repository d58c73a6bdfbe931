#!/usr/bin/env bash
# One CI step: the installed package as a consumer sees it. Installs the
# hardened release build into a fresh prefix, then builds and runs
# examples/consumer from a copy outside the source tree, once through
# find_package(connector CONFIG REQUIRED) and once with a plain g++ command
# line from `pkg-config --cflags --libs connector`, with nothing but the
# prefix to search. Then the same for the settings engine's example
# (examples/consumer-settings, see lib.sh): find_package(connector CONFIG
# REQUIRED COMPONENTS settings) and `pkg-config --cflags --libs
# connector-settings`, the engine's library with the same run path as the
# connector's. Then the same for examples/component, a component's
# tests on the test kit: find_package(connector CONFIG REQUIRED COMPONENTS
# testkit) and `pkg-config --cflags --libs connector-testkit`, and once more
# under ThreadSanitizer, with the kit built from the sources the package
# installs (CONNECTOR_TESTKIT_FROM_SOURCE), where no report may come. Then the
# programs of examples/mistakes, each a mistake components make, built with
# the sanitizers, must end cleanly. Then the install components: the test
# kit's and the settings engine's each hold their own files and nothing else
# (the engine's library stripped, its debug file beside it), the library's
# own component holds none of theirs, and asking a package without them for
# the kit or the engine fails, naming the package to install. Last, the
# library built against the platform's libraries, the engine with it.
# Between the two consumers, the package's version file is asked for 0.9, 1,
# 1.0.0, 1.1 and 2 and must answer as the same-major-version rule does, and
# a copy of the package rewritten as a later major version must refuse 1.
. "$(dirname "$0")/lib.sh"
ci_ensure_built release
prefix="$build_root/ci-prefix"
rm -rf "$prefix"
cmake --install "$build_root/release" --prefix "$prefix" >/dev/null || ci_fail "installing into $prefix"

# Every public header of the source tree is installed, each where its
# #include spelling finds it.
missing=0
while read -r header; do
  [ -f "$prefix/include/$header" ] || { echo "not installed: include/$header" >&2; missing=$((missing + 1)); }
done < <(cd include && ls connector/*.h connector/testkit/*.h connector/settings/*.h
         cd ../platform/timeservice/include && ls timeservice/*.h
         cd ../../vexa/include && ls vexa/*.h)
[ "$missing" -eq 0 ] || ci_fail "$missing public headers missing from the installed package"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r examples/consumer "$work/src"

# configure_against SRC BUILD PREFIX LOG WHAT [CMAKE ARGUMENT…]: configures
# the project in SRC into BUILD (Release) with find_package() seeing the
# package in PREFIX alone: no search path from the environment, no package
# registry. On failure shows LOG and fails with "configuring WHAT".
configure_against() {
  local src=$1 build=$2 package=$3 log=$4 what=$5
  shift 5
  env -u CMAKE_PREFIX_PATH -u PKG_CONFIG_PATH -u CPATH -u LIBRARY_PATH \
    cmake -S "$src" -B "$build" -DCMAKE_PREFIX_PATH="$package" "$@" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
    -DCMAKE_BUILD_TYPE=Release >"$log" 2>&1 ||
    { cat "$log" >&2; ci_fail "configuring $what"; }
}

echo "--- consumer through find_package(connector CONFIG REQUIRED)"
configure_against "$work/src" "$work/cmake-build" "$prefix" "$work/configure.log" \
  "the consumer with find_package"
found=$(sed -n 's/^connector_DIR:PATH=//p' "$work/cmake-build/CMakeCache.txt")
case "$found" in
  "$prefix"/*) echo "found $found" ;;
  *) ci_fail "find_package(connector) found '$found', not the package in $prefix" ;;
esac
cmake --build "$work/cmake-build" -j "$jobs" || ci_fail "building the consumer with find_package"
# No LD_LIBRARY_PATH: the installed library finds its platform libraries itself.
"$work/cmake-build/connector_consumer" || ci_fail "running the consumer built with find_package"

echo "--- the package's version rules: the same major version, no older than asked"
# find_package(connector VERSION) for each request below, against the
# package in PREFIX alone; prints "yes VERSION" or "no" per request.
probe="$work/version-probe"
mkdir -p "$probe"
cat >"$probe/CMakeLists.txt" <<'PROBE'
cmake_minimum_required(VERSION 3.20)
project(connector_version_probe LANGUAGES CXX)
find_package(connector ${REQUEST} CONFIG QUIET)
if(connector_FOUND)
  message(STATUS "version probe: yes ${connector_VERSION}")
else()
  message(STATUS "version probe: no")
endif()
PROBE
ask_for() {
  local package=$1 request=$2 tree
  tree="$work/version-probe-build-$(basename "$package")-$request"
  configure_against "$probe" "$tree" "$package" "$tree.log" "the version probe asking for $request" \
    -DREQUEST="$request"
  sed -n 's/^-- version probe: //p' "$tree.log"
}
# What a version file of SameMajorVersion answers: a request of the
# package's major version, no later than the package.
same_major_answer() {
  local have=$1 want=$2
  [ "${have%%.*}" = "${want%%.*}" ] || { echo no; return; }
  if [ "$(printf '%s\n%s\n' "$want" "$have" | sort -V | tail -n 1)" = "$have" ]; then
    echo "yes $have"
  else
    echo no
  fi
}
# check_requests PREFIX VERSION REQUEST…: asks for each REQUEST; counts in
# `wrong` the answers that are not the rule's, in `asked` all.
wrong=0 asked=0
check_requests() {
  local package=$1 have=$2 request got want
  shift 2
  for request in "$@"; do
    got=$(ask_for "$package" "$request")
    want=$(same_major_answer "$have" "$request")
    printf '  connector %-6s against %s: %-10s (the rule: %s)\n' "$request" "$have" "$got" "$want"
    asked=$((asked + 1))
    [ "$got" = "$want" ] || wrong=$((wrong + 1))
  done
}
version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$found/connectorConfigVersion.cmake")
[ -n "$version" ] || ci_fail "no PACKAGE_VERSION in $found/connectorConfigVersion.cmake"
major=${version%%.*}
check_requests "$prefix" "$version" 0.9 "$major" "$major.0.0" "$major.1" "$((major + 1))"
# A later major version, the same rules: the installed package copied, its
# version file rewritten as a later release's would be written, must refuse
# a request for this major version.
later="$work/later-major"
later_version="$((major + 1)).0.0"
cp -a "$prefix" "$later"
later_file="$later/${found#"$prefix"/}/connectorConfigVersion.cmake"
# The file names its version wherever it compares it: every quoted mention.
sed -i "s/\"$version\"/\"$later_version\"/g" "$later_file"
grep -qx "set(PACKAGE_VERSION \"$later_version\")" "$later_file" && ! grep -qF "\"$version\"" "$later_file" ||
  ci_fail "could not write a version file of $later_version from $later_file"
check_requests "$later" "$later_version" "$major" "$((major + 1))"
[ "$wrong" -eq 0 ] ||
  ci_fail "$wrong of $asked requests for connector answered against the same-major-version rule (above)"
echo "the version file accepts the same major version only, and no later version than its own"

echo "--- consumer through pkg-config"
pcfile=$(find "$prefix" -name connector.pc -path '*/pkgconfig/*' | head -n 1)
[ -n "$pcfile" ] || ci_fail "no connector.pc installed under $prefix"
export PKG_CONFIG_PATH=$(dirname "$pcfile")
unset CPATH LIBRARY_PATH
pc_flags=$(pkg-config --cflags --libs connector) || ci_fail "pkg-config connector"
echo "pkg-config --cflags --libs connector: $pc_flags"
libdir=$(pkg-config --variable=libdir connector)
# Word splitting of the flags is intended.
# shellcheck disable=SC2086
g++ -std=c++11 -Wall -Wextra -Werror "$work/src/main.cpp" $pc_flags -o "$work/pc-consumer" ||
  ci_fail "building the consumer from pkg-config's flags"
LD_LIBRARY_PATH="$libdir" "$work/pc-consumer" || ci_fail "running the consumer built from pkg-config's flags"

echo "--- the settings engine through find_package(connector CONFIG REQUIRED COMPONENTS settings)"
settings_src="$work/$ci_settings_example"
cp -r "examples/$ci_settings_example" "$settings_src"
configure_against "$settings_src" "$work/settings-build" "$prefix" "$work/settings-configure.log" \
  "the settings engine's example with find_package"
cmake --build "$work/settings-build" -j "$jobs" || ci_fail "building the settings engine's example with find_package"
mkdir -p "$work/settings-run-cmake"
"$work/settings-build/$ci_settings_program" "$work/settings-run-cmake" ||
  ci_fail "running the settings engine's example built with find_package"
# The engine's library finds the connector beside it as the connector finds
# the platform libraries: the same run path.
settings_lib="$libdir/libconnector-settings.so.1"
[ -e "$settings_lib" ] || ci_fail "no libconnector-settings.so.1 installed in $libdir"
runpath_of() { readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p'; }
[ "$(runpath_of "$settings_lib")" = "$(runpath_of "$libdir/libconnector.so.1")" ] ||
  ci_fail "the installed libconnector-settings.so.1 has the RUNPATH '$(runpath_of "$settings_lib")', libconnector.so.1 '$(runpath_of "$libdir/libconnector.so.1")'"

echo "--- the settings engine through pkg-config (connector-settings)"
pc_flags=$(pkg-config --cflags --libs connector-settings) || ci_fail "pkg-config connector-settings"
echo "pkg-config --cflags --libs connector-settings: $pc_flags"
# It brings the connector's flags, whose headers the engine's include.
settings_requires=$(pkg-config --print-requires connector-settings) || ci_fail "pkg-config --print-requires connector-settings"
grep -qx "connector = $version" <<<"$settings_requires" ||
  ci_fail "connector-settings.pc does not require connector = $version: $(tr '\n' ' ' <<<"$settings_requires")"
[ "$(pkg-config --variable=libdir connector-settings)" = "$libdir" ] ||
  ci_fail "connector-settings.pc names the libdir $(pkg-config --variable=libdir connector-settings), connector.pc $libdir"
# shellcheck disable=SC2086
g++ -std=c++11 -Wall -Wextra -Werror "$settings_src"/*.cpp $pc_flags -o "$work/pc-settings" ||
  ci_fail "building the settings engine's example from pkg-config's flags"
mkdir -p "$work/settings-run-pc"
LD_LIBRARY_PATH="$libdir" "$work/pc-settings" "$work/settings-run-pc" ||
  ci_fail "running the settings engine's example built from pkg-config's flags"

# ctest_against EXAMPLE WHAT: copies examples/EXAMPLE out of the tree, builds
# it against the package in $prefix alone and runs its ctest tests.
ctest_against() {
  local example=$1 what=$2
  cp -r "examples/$example" "$work/$example"
  configure_against "$work/$example" "$work/$example-build" "$prefix" \
    "$work/$example-configure.log" "$what with find_package"
  cmake --build "$work/$example-build" -j "$jobs" || ci_fail "building $what with find_package"
  ctest --test-dir "$work/$example-build" --output-on-failure --timeout 120 --no-tests=error ||
    ci_fail "running the tests of $what built with find_package"
}

echo "--- component tests through find_package(connector CONFIG REQUIRED COMPONENTS testkit)"
ctest_against component "the component example"

echo "--- a device's configuration server and its tests (examples/server), through find_package"
ctest_against server "the device's configuration server"

echo "--- component tests through pkg-config (connector-testkit-main)"
pc_flags=$(pkg-config --cflags --libs connector-testkit-main) || ci_fail "pkg-config connector-testkit-main"
echo "pkg-config --cflags --libs connector-testkit-main: $pc_flags"
# shellcheck disable=SC2086
g++ -std=c++11 -Wall -Wextra -Werror "$work/component/ColorModeLamp.cpp" \
  "$work/component/ColorModeLampTest.cpp" $pc_flags -o "$work/pc-component-test" ||
  ci_fail "building the component example from pkg-config's flags"
LD_LIBRARY_PATH="$libdir" "$work/pc-component-test" ||
  ci_fail "running the component example built from pkg-config's flags"

echo "--- component tests under ThreadSanitizer, the kit built from its installed sources"
# The kit's archives are built without instrumentation, so ThreadSanitizer
# cannot see what orders their threads and reports races inside them. Built
# in the component's own build, from the sources the package installs
# (CONNECTOR_TESTKIT_FROM_SOURCE), with the component's flags, it reports none.
tsan="$work/component-tsan"
configure_against "$work/component" "$tsan" "$prefix" "$tsan.log" \
  "the component example under ThreadSanitizer" -DCONNECTOR_TESTKIT_FROM_SOURCE=ON \
  "-DCMAKE_CXX_FLAGS=-fsanitize=thread -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build "$tsan" -j "$jobs" || ci_fail "building the component example under ThreadSanitizer"
[ -n "$(find "$tsan" -name libconnector-testkit.a)" ] ||
  ci_fail "the ThreadSanitizer build of the component example did not build the kit from its sources"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$tsan" --output-on-failure --timeout 300 --no-tests=error ||
  ci_fail "the component example's tests under ThreadSanitizer failed or reported (above)"

echo "--- the mistakes components make, each ending cleanly (examples/mistakes)"
ctest_against mistakes "the mistake programs"

# refused_naming SOURCE PREFIX LOG PACKAGE WHAT: configuring SOURCE with
# only PREFIX to search must fail (WHAT missing there), with a message that
# names PACKAGE.
refused_naming() {
  local source=$1 prefix=$2 log=$3 package=$4 what=$5
  if env -u CMAKE_PREFIX_PATH cmake -S "$source" -B "$log.build" \
       -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
       -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF >"$log" 2>&1; then
    ci_fail "configuring $(basename "$source") succeeded $what"
  fi
  # CMake wraps the message; join its lines before looking.
  tr -s ' \n' '  ' <"$log" | grep -q "install the package $package" ||
    { cat "$log" >&2; ci_fail "the message of a configuration $what does not name $package"; }
}

echo "--- the test kit's install component"
kit="$work/kit-only"
cmake --install "$build_root/release" --prefix "$kit" --component testkit >/dev/null ||
  ci_fail "installing the testkit component alone"
strays=$(cd "$kit" && find . -type f | sed 's|^\./||' |
         grep -Ev '^include/connector/testkit/[A-Za-z]+\.h$|^share/connector/testkit/[A-Za-z]+\.(h|cpp|cmake)$|^lib[^/]*/libconnector-testkit(-main)?\.a$|^lib[^/]*/pkgconfig/connector-testkit(-main)?\.pc$|^lib[^/]*/cmake/connector/connectorTestkitTargets(-[a-z]+)?\.cmake$' || true)
[ -z "$strays" ] || ci_fail "the testkit component installs files not of the kit: $strays"
[ -f "$kit/include/connector/testkit/testkit.h" ] || ci_fail "the testkit component lacks testkit.h"
lib_only="$work/lib-only"
cmake --install "$build_root/release" --prefix "$lib_only" --component Unspecified >/dev/null ||
  ci_fail "installing the library's own component alone"
leaked=$(cd "$lib_only" && find . -path '*testkit*' -o -path '*settings*' | sed 's|^\./||')
[ -z "$leaked" ] || ci_fail "the library's own install component holds files of the test kit or the settings engine: $leaked"
# Without the kit, asking for it fails with the package to install named.
refused_naming "$work/component" "$lib_only" "$work/no-kit.log" libconnector-testkit-dev \
  "with COMPONENTS testkit, without the test kit installed"

echo "--- the settings engine's install component"
engine="$work/settings-only"
cmake --install "$build_root/release" --prefix "$engine" --component settings >/dev/null ||
  ci_fail "installing the settings component alone"
strays=$(cd "$engine" && find . ! -type d | sed 's|^\./||' |
         grep -Ev '^include/connector/settings/[A-Za-z]+\.h$|^lib[^/]*/libconnector-settings\.so(\.1(\.[0-9]+\.[0-9]+)?)?$|^lib[^/]*/pkgconfig/connector-settings\.pc$|^lib[^/]*/cmake/connector/connectorSettingsTargets(-[a-z]+)?\.cmake$|^lib/debug/\.build-id/[0-9a-f]{2}/[0-9a-f]+\.debug$' || true)
[ -z "$strays" ] || ci_fail "the settings component installs files not of the settings engine: $strays"
for f in include/connector/settings/FileSettingsStore.h lib/cmake/connector/connectorSettingsTargets.cmake; do
  [ -f "$engine/$f" ] || ci_fail "the settings component lacks $f"
done
# Stripped, its debug information in the file that its build-id names.
engine_lib=$(find "$engine" -name 'libconnector-settings.so.1.*' -type f -print -quit)
[ -n "$engine_lib" ] || ci_fail "the settings component installs no libconnector-settings.so.1.*"
engine_sections=$(readelf -S -W "$engine_lib")
! grep -q -E '\.debug_info|\.symtab' <<<"$engine_sections" ||
  ci_fail "the settings component installs libconnector-settings.so unstripped"
engine_id=$(readelf -n "$engine_lib" | sed -n 's/^ *Build ID: *\([0-9a-f]*\)$/\1/p')
[ -n "$engine_id" ] && [ -f "$engine/lib/debug/.build-id/${engine_id:0:2}/${engine_id:2}.debug" ] ||
  ci_fail "the settings component has no debug file for the build-id '$engine_id' of its library"
# Without the engine, asking for it fails with the package to install named.
refused_naming "$settings_src" "$lib_only" "$work/no-settings.log" libconnector-settings-dev \
  "with COMPONENTS settings, without the settings engine installed"
echo "the settings component holds the engine's files alone; without it, COMPONENTS settings fails naming libconnector-settings-dev"
# A kit built on the engine (its targets name connector::settings) brings
# it: the kit without the engine fails, naming the engine's package.
if grep -q -F "connector::settings" "$kit"/lib*/cmake/connector/connectorTestkitTargets.cmake; then
  kit_no_engine="$work/kit-no-engine"
  cp -a "$lib_only" "$kit_no_engine"
  cp -a "$kit"/. "$kit_no_engine"/
  refused_naming "$work/component" "$kit_no_engine" "$work/kit-no-engine.log" libconnector-settings-dev \
    "with COMPONENTS testkit, with the kit but without the settings engine it links"
  echo "the test kit links the settings engine; without it, COMPONENTS testkit fails naming libconnector-settings-dev"
else
  echo "the test kit does not link the settings engine: the kit alone needs no settings component"
fi

echo "--- built against the platform's libraries (CONNECTOR_USE_PLATFORM_LIBS=ON)"
# The stand-ins installed above play the platform's libraries, from a prefix
# of their own that holds nothing else, as a device's root would: the
# runtime files alone (libtimeservice.so.1, no development link
# libtimeservice.so). The time-service library is found there on
# CMAKE_PREFIX_PATH, the interface library is named by its variable.
device="$work/device"
mkdir -p "$device/lib" "$device/include"
cp -L "$libdir/libtimeservice.so.1" "$libdir/libvexa.so.1" "$device/lib/"
cp -r "$prefix/include/timeservice" "$prefix/include/vexa" "$device/include/"
platform_build="$build_root/platform-libs"
rm -rf "$platform_build"
cmake -S "$ci_root" -B "$platform_build" -DCMAKE_BUILD_TYPE=Release -DCONNECTOR_USE_PLATFORM_LIBS=ON \
  -DCONNECTOR_BUILD_EXAMPLES=OFF -DCMAKE_PREFIX_PATH="$device" \
  -DCONNECTOR_VEXA_LIBRARY="$device/lib/libvexa.so.1" -DCONNECTOR_VEXA_INCLUDE_DIR="$device/include" \
  >"$work/platform-configure.log" 2>&1 ||
  { cat "$work/platform-configure.log" >&2; ci_fail "configuring with CONNECTOR_USE_PLATFORM_LIBS=ON"; }
found=$(sed -n 's/^CONNECTOR_TIMESERVICE_LIBRARY:FILEPATH=//p' "$platform_build/CMakeCache.txt")
[ "$found" = "$device/lib/libtimeservice.so.1" ] ||
  ci_fail "CONNECTOR_USE_PLATFORM_LIBS=ON found the time-service library at '$found', not $device/lib/libtimeservice.so.1"
cmake --build "$platform_build" -j "$jobs" --target connector connector_settings connector_registry_tests >"$work/platform-build.log" 2>&1 ||
  { tail -n 60 "$work/platform-build.log" >&2; ci_fail "building with CONNECTOR_USE_PLATFORM_LIBS=ON"; }
# The stand-ins are not built, and the library loads the platform's copies.
[ ! -e "$platform_build/platform" ] || ci_fail "the stand-ins were built with CONNECTOR_USE_PLATFORM_LIBS=ON"
for lib in timeservice vexa; do
  # Not `ldd … | grep -q`: under pipefail, grep leaving at the first match can
  # end ldd with SIGPIPE and fail the test by chance.
  grep -q "lib$lib\.so\.1 => $device/lib/" <<<"$(ldd "$platform_build/src/libconnector.so")" ||
    ci_fail "libconnector.so built with CONNECTOR_USE_PLATFORM_LIBS=ON does not load $device/lib/lib$lib.so.1"
done
"$platform_build/tests/registry/connector_registry_tests" --gtest_brief=1 ||
  ci_fail "the registry tests, built with CONNECTOR_USE_PLATFORM_LIBS=ON"
# Installed, the package holds no stand-in, and finds the platform's libraries
# for a consumer.
platform_prefix="$work/platform-prefix"
cmake --install "$platform_build" --prefix "$platform_prefix" >/dev/null || ci_fail "installing into $platform_prefix"
stray=$(find "$platform_prefix" -name 'libtimeservice*' -o -name 'libvexa*' -o -name timeservice -o -name vexa)
[ -z "$stray" ] || ci_fail "stand-ins installed with CONNECTOR_USE_PLATFORM_LIBS=ON: $stray"
# The settings engine is built and installed with it, so the check below
# reads its files too.
for f in lib/libconnector-settings.so.1 lib/pkgconfig/connector-settings.pc \
         lib/cmake/connector/connectorSettingsTargets.cmake include/connector/settings/FileSettingsStore.h; do
  [ -e "$platform_prefix/$f" ] || ci_fail "the package built with CONNECTOR_USE_PLATFORM_LIBS=ON lacks $f"
done
# --- relocation: nothing installed names a folder of this machine; the
# consumer finds the platform's libraries on its own search path ($device).
bash scripts/ci/check-relocatable.sh "$platform_prefix" "$ci_root" "$build_root" "$device" ||
  ci_fail "the package built with CONNECTOR_USE_PLATFORM_LIBS=ON names a folder of this machine"
configure_against "$work/src" "$work/platform-consumer" "$platform_prefix;$device" \
  "$work/platform-consumer.log" "the consumer against the package built with the platform's libraries"
# --- end of the relocation check
# Where the device root holds the runtime files alone, the package finds them.
for lib in timeservice vexa; do
  upper=$(tr a-z A-Z <<<"$lib")
  found=$(sed -n "s/^CONNECTOR_${upper}_LIBRARY:FILEPATH=//p" "$work/platform-consumer/CMakeCache.txt")
  [ "$found" = "$device/lib/lib$lib.so.1" ] ||
    ci_fail "the consumer of the package found the platform's $lib library at '$found', not $device/lib/lib$lib.so.1"
done
cmake --build "$work/platform-consumer" -j "$jobs" || ci_fail "building the consumer against the platform's libraries"
# On a device the platform's libraries are on the loader's path; here they are
# put there for the run.
LD_LIBRARY_PATH="$device/lib" "$work/platform-consumer/connector_consumer" ||
  ci_fail "running the consumer built against the platform's libraries"
configure_against "$settings_src" "$work/platform-settings" "$platform_prefix;$device" \
  "$work/platform-settings.log" "the settings engine's example against the package built with the platform's libraries"
cmake --build "$work/platform-settings" -j "$jobs" ||
  ci_fail "building the settings engine's example against the platform's libraries"
mkdir -p "$work/platform-settings-run"
LD_LIBRARY_PATH="$device/lib" "$work/platform-settings/$ci_settings_program" "$work/platform-settings-run" ||
  ci_fail "running the settings engine's example built against the platform's libraries"
echo "CONNECTOR_USE_PLATFORM_LIBS=ON: built, tested, installed without the stand-ins (the settings engine with it), consumed"
