#!/usr/bin/env bash
# One CI step: the installed package as a consumer sees it. Installs the
# hardened release build into a fresh prefix, then builds and runs
# examples/consumer from a copy outside the source tree, once through
# find_package(connector CONFIG REQUIRED) and once with a plain g++ command
# line from `pkg-config --cflags --libs connector`, with nothing but the
# prefix to search. Then the same for examples/component, a component's
# tests on the test kit: find_package(connector CONFIG REQUIRED COMPONENTS
# testkit) and `pkg-config --cflags --libs connector-testkit`. Last, the
# test kit's install component holds the kit's files and nothing else.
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
done < <(cd include && ls connector/*.h connector/testkit/*.h
         cd ../platform/timeservice/include && ls timeservice/*.h
         cd ../../vexa/include && ls vexa/*.h)
[ "$missing" -eq 0 ] || ci_fail "$missing public headers missing from the installed package"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r examples/consumer "$work/src"

# configure_against SRC BUILD PREFIX LOG WHAT: configures the project in SRC
# into BUILD (Release) with find_package() seeing the package in PREFIX
# alone: no search path from the environment, no package registry. On
# failure shows LOG and fails with "configuring WHAT".
configure_against() {
  local src=$1 build=$2 package=$3 log=$4 what=$5
  env -u CMAKE_PREFIX_PATH -u PKG_CONFIG_PATH -u CPATH -u LIBRARY_PATH \
    cmake -S "$src" -B "$build" -DCMAKE_PREFIX_PATH="$package" \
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

echo "--- component tests through find_package(connector CONFIG REQUIRED COMPONENTS testkit)"
cp -r examples/component "$work/component"
configure_against "$work/component" "$work/component-build" "$prefix" \
  "$work/component-configure.log" "the component example with find_package"
cmake --build "$work/component-build" -j "$jobs" || ci_fail "building the component example with find_package"
ctest --test-dir "$work/component-build" --output-on-failure --timeout 120 --no-tests=error ||
  ci_fail "running the component example's tests built with find_package"

echo "--- component tests through pkg-config (connector-testkit-main)"
pc_flags=$(pkg-config --cflags --libs connector-testkit-main) || ci_fail "pkg-config connector-testkit-main"
echo "pkg-config --cflags --libs connector-testkit-main: $pc_flags"
# shellcheck disable=SC2086
g++ -std=c++11 -Wall -Wextra -Werror "$work/component/ColorModeLamp.cpp" \
  "$work/component/ColorModeLampTest.cpp" $pc_flags -o "$work/pc-component-test" ||
  ci_fail "building the component example from pkg-config's flags"
LD_LIBRARY_PATH="$libdir" "$work/pc-component-test" ||
  ci_fail "running the component example built from pkg-config's flags"

echo "--- the test kit's install component"
kit="$work/kit-only"
cmake --install "$build_root/release" --prefix "$kit" --component testkit >/dev/null ||
  ci_fail "installing the testkit component alone"
strays=$(cd "$kit" && find . -type f | sed 's|^\./||' |
         grep -Ev '^include/connector/testkit/[A-Za-z]+\.h$|^lib[^/]*/libconnector-testkit(-main)?\.a$|^lib[^/]*/pkgconfig/connector-testkit(-main)?\.pc$|^lib[^/]*/cmake/connector/connectorTestkitTargets(-[a-z]+)?\.cmake$' || true)
[ -z "$strays" ] || ci_fail "the testkit component installs files not of the kit: $strays"
[ -f "$kit/include/connector/testkit/testkit.h" ] || ci_fail "the testkit component lacks testkit.h"
lib_only="$work/lib-only"
cmake --install "$build_root/release" --prefix "$lib_only" --component Unspecified >/dev/null ||
  ci_fail "installing the library's own component alone"
leaked=$(cd "$lib_only" && find . -path '*testkit*' | sed 's|^\./||')
[ -z "$leaked" ] || ci_fail "the library's own install component holds test kit files: $leaked"
# Without the kit, asking for it fails with the package to install named.
if env -u CMAKE_PREFIX_PATH cmake -S "$work/component" -B "$work/no-kit-build" \
     -DCMAKE_PREFIX_PATH="$lib_only" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
     -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF >"$work/no-kit.log" 2>&1; then
  ci_fail "find_package(connector COMPONENTS testkit) succeeded without the test kit installed"
fi
# CMake wraps the message; join its lines before looking.
tr -s ' \n' '  ' <"$work/no-kit.log" | grep -q "install the package libconnector-testkit-dev" ||
  { cat "$work/no-kit.log" >&2; ci_fail "the message for a missing test kit does not name its package"; }

echo "--- built against the platform's libraries (CONNECTOR_USE_PLATFORM_LIBS=ON)"
# The stand-ins installed above play the platform's libraries, from a prefix
# of their own that holds nothing else, as a device's sysroot would.
device="$work/device"
mkdir -p "$device/lib" "$device/include"
cp -a "$libdir"/libtimeservice.so* "$libdir"/libvexa.so* "$device/lib/"
cp -r "$prefix/include/timeservice" "$prefix/include/vexa" "$device/include/"
platform_build="$build_root/platform-libs"
rm -rf "$platform_build"
cmake -S "$ci_root" -B "$platform_build" -DCMAKE_BUILD_TYPE=Release -DCONNECTOR_USE_PLATFORM_LIBS=ON \
  -DCONNECTOR_BUILD_EXAMPLES=OFF \
  -DCONNECTOR_TIMESERVICE_LIBRARY="$device/lib/libtimeservice.so" -DCONNECTOR_TIMESERVICE_INCLUDE_DIR="$device/include" \
  -DCONNECTOR_VEXA_LIBRARY="$device/lib/libvexa.so" -DCONNECTOR_VEXA_INCLUDE_DIR="$device/include" \
  >"$work/platform-configure.log" 2>&1 ||
  { cat "$work/platform-configure.log" >&2; ci_fail "configuring with CONNECTOR_USE_PLATFORM_LIBS=ON"; }
cmake --build "$platform_build" -j "$jobs" --target connector connector_registry_tests >"$work/platform-build.log" 2>&1 ||
  { tail -n 60 "$work/platform-build.log" >&2; ci_fail "building with CONNECTOR_USE_PLATFORM_LIBS=ON"; }
# The stand-ins are not built, and the library loads the platform's copies.
[ ! -e "$platform_build/platform" ] || ci_fail "the stand-ins were built with CONNECTOR_USE_PLATFORM_LIBS=ON"
for lib in timeservice vexa; do
  ldd "$platform_build/src/libconnector.so" | grep -q "lib$lib\.so\.1 => $device/lib/" ||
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
configure_against "$work/src" "$work/platform-consumer" "$platform_prefix" \
  "$work/platform-consumer.log" "the consumer against the package built with the platform's libraries"
cmake --build "$work/platform-consumer" -j "$jobs" || ci_fail "building the consumer against the platform's libraries"
# On a device the platform's libraries are on the loader's path; here they are
# put there for the run.
LD_LIBRARY_PATH="$device/lib" "$work/platform-consumer/connector_consumer" ||
  ci_fail "running the consumer built against the platform's libraries"
echo "CONNECTOR_USE_PLATFORM_LIBS=ON: built, tested, installed without the stand-ins, consumed"
