#!/usr/bin/env bash
# One CI step: the Debian packages. Builds them with scripts/package.sh (which
# runs the tests in the package build, the symbols check of dpkg-gensymbols
# and lintian), installs them with apt-get, checks which package holds each
# public header and that no installed library has a RUNPATH, then builds and
# runs examples/consumer from a copy outside the source tree against the
# installed packages alone: CMake with no CMAKE_PREFIX_PATH, and g++ with the
# flags of pkg-config with no PKG_CONFIG_PATH; and the same for
# examples/component, the tests of a component written with the test kit
# (libconnector-testkit-dev). The packages are purged again
# when the step ends, whether it passed or not.
. "$(dirname "$0")/lib.sh"
out="$build_root/debs"
rm -rf "$out"
bash scripts/package.sh "$out" || ci_fail "building the Debian packages"

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
packages=(libconnector1 libconnector-dev libconnector-testkit-dev libtimeservice1 libtimeservice-dev
          libvexa1 libvexa-dev)
shopt -s nullglob
debs=()
for p in "${packages[@]}"; do
  deb=("$out/${p}_"*.deb)
  [ ${#deb[@]} -eq 1 ] || ci_fail "expected one ${p}_*.deb in $out, found ${#deb[@]}"
  debs+=("${deb[0]}")
done

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq)
work=$(mktemp -d)
cleanup() {
  echo "--- apt-get purge ${packages[*]}"
  "${apt_get[@]}" purge "${packages[@]}" >"$work/purge.log" 2>&1 || cat "$work/purge.log" >&2
  rm -rf "$work"
}
trap cleanup EXIT
# A copy left from an earlier run would keep its files if the version is the same.
"${apt_get[@]}" purge "${packages[@]}" >/dev/null 2>&1 || true
echo "--- apt-get install ${debs[*]##*/}"
"${apt_get[@]}" install --no-install-recommends "${debs[@]}" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; ci_fail "installing the packages"; }

# Each public header of the source tree is installed, by the package that
# should hold it.
wrong=0
check_owner() {
  local path=$1 package=$2 owner
  owner=$(dpkg-query -S "$path" 2>/dev/null | sed -n 's/:.*//p' | head -n 1)
  [ "$owner" = "$package" ] || {
    echo "$path: held by '${owner:-no package}', not $package" >&2
    wrong=$((wrong + 1))
  }
}
for h in include/connector/*.h; do check_owner "/usr/$h" libconnector-dev; done
for h in platform/timeservice/include/timeservice/*.h; do
  check_owner "/usr/include/${h#platform/timeservice/include/}" libtimeservice-dev
done
for h in platform/vexa/include/vexa/*.h; do check_owner "/usr/include/${h#platform/vexa/include/}" libvexa-dev; done
check_owner "/usr/lib/$multiarch/libconnector.so.1" libconnector1
check_owner "/usr/lib/$multiarch/cmake/connector/connectorConfig.cmake" libconnector-dev
check_owner "/usr/lib/$multiarch/pkgconfig/connector.pc" libconnector-dev
for h in include/connector/testkit/*.h; do check_owner "/usr/$h" libconnector-testkit-dev; done
check_owner "/usr/lib/$multiarch/libconnector-testkit.a" libconnector-testkit-dev
check_owner "/usr/lib/$multiarch/pkgconfig/connector-testkit.pc" libconnector-testkit-dev
[ "$wrong" -eq 0 ] || ci_fail "$wrong installed files are missing or in the wrong package"
# The loader's own directory needs no search path, and lintian lets $ORIGIN pass.
for lib in libconnector.so.1 libtimeservice.so.1 libvexa.so.1; do
  if readelf -d "/usr/lib/$multiarch/$lib" | grep -E '\((RUNPATH|RPATH)\)'; then
    ci_fail "the installed $lib has a library search path"
  fi
done

cp -r examples/consumer "$work/src"
clean_env=(env -u CMAKE_PREFIX_PATH -u PKG_CONFIG_PATH -u CPATH -u LIBRARY_PATH -u LD_LIBRARY_PATH)

echo "--- consumer through find_package(connector), no CMAKE_PREFIX_PATH"
"${clean_env[@]}" cmake -S "$work/src" -B "$work/cmake-build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
  >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; ci_fail "configuring the consumer against the packages"; }
found=$(sed -n 's/^connector_DIR:PATH=//p' "$work/cmake-build/CMakeCache.txt")
[ "$found" = "/usr/lib/$multiarch/cmake/connector" ] ||
  ci_fail "find_package(connector) found '$found', not the package's /usr/lib/$multiarch/cmake/connector"
echo "found $found"
"${clean_env[@]}" cmake --build "$work/cmake-build" -j "$jobs" || ci_fail "building the consumer with find_package"
"${clean_env[@]}" "$work/cmake-build/connector_consumer" || ci_fail "running the consumer built with find_package"

echo "--- consumer through pkg-config, no PKG_CONFIG_PATH"
pcdir=$("${clean_env[@]}" pkg-config --variable=pcfiledir connector) || ci_fail "pkg-config finds no connector.pc"
[ "$pcdir" = "/usr/lib/$multiarch/pkgconfig" ] || ci_fail "pkg-config found connector.pc in $pcdir"
pc_flags=$("${clean_env[@]}" pkg-config --cflags --libs connector) || ci_fail "pkg-config --cflags --libs connector"
echo "pkg-config --cflags --libs connector: $pc_flags"
# Word splitting of the flags is intended.
# shellcheck disable=SC2086
"${clean_env[@]}" g++ -std=c++11 -Wall -Wextra -Werror "$work/src/main.cpp" $pc_flags -o "$work/pc-consumer" ||
  ci_fail "building the consumer from pkg-config's flags"
"${clean_env[@]}" "$work/pc-consumer" || ci_fail "running the consumer built from pkg-config's flags"

echo "--- component tests through find_package(connector COMPONENTS testkit), no CMAKE_PREFIX_PATH"
cp -r examples/component "$work/component"
"${clean_env[@]}" cmake -S "$work/component" -B "$work/component-build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
  >"$work/component-configure.log" 2>&1 ||
  { cat "$work/component-configure.log" >&2; ci_fail "configuring the component example against the packages"; }
"${clean_env[@]}" cmake --build "$work/component-build" -j "$jobs" ||
  ci_fail "building the component example against the packages"
"${clean_env[@]}" ctest --test-dir "$work/component-build" --output-on-failure --timeout 120 --no-tests=error ||
  ci_fail "running the component example's tests built against the packages"

echo "--- component tests through pkg-config connector-testkit, no PKG_CONFIG_PATH"
kit_flags=$("${clean_env[@]}" pkg-config --cflags --libs connector-testkit) ||
  ci_fail "pkg-config --cflags --libs connector-testkit"
echo "pkg-config --cflags --libs connector-testkit: $kit_flags"
# shellcheck disable=SC2086
"${clean_env[@]}" g++ -std=c++11 -Wall -Wextra -Werror "$work/component/ColorModeLamp.cpp" \
  "$work/component/ColorModeLampTest.cpp" $kit_flags -o "$work/pc-component-test" ||
  ci_fail "building the component example from pkg-config's flags"
"${clean_env[@]}" "$work/pc-component-test" || ci_fail "running the component example built from pkg-config's flags"
