#!/usr/bin/env bash
# One CI step: the Debian packages of one architecture, the build machine's
# or a device's.
#
#   scripts/ci/package.sh            the build machine's architecture
#   scripts/ci/package.sh arm64      a device's (arm64 or armhf)
#
# Builds them with scripts/package.sh (which runs the tests of the package
# build, through qemu-user for a device's architecture, the symbols check of
# dpkg-gensymbols and lintian), then installs them into minimal target roots
# of that architecture (scripts/make-target-root.sh), never on the build
# machine: the machine's installed packages stay as they were. Each -dev
# package goes into a fresh root of its own, with what its Depends bring and
# nothing else, and a consumer is built there, so that a dependency missing
# from a package fails its build:
#
#   libconnector-dev          examples/consumer, through find_package(connector)
#                             with no CMAKE_PREFIX_PATH and through pkg-config,
#                             built against the root and run under
#                             qemu-<cpu> -L <root>;
#   libconnector-settings-dev the settings engine's example
#                             (examples/consumer-settings, see lib.sh),
#                             through find_package(connector COMPONENTS
#                             settings) and through pkg-config
#                             connector-settings, likewise, run with a folder
#                             to write in;
#   libconnector-testkit-dev  examples/component, the tests of a component
#                             written with the test kit, likewise, through
#                             ctest;
#   libtimeservice-standin-dev, each header the package holds, compiled
#   libvexa-standin-dev         alone.
#
# Then the platform's case, with packages of the platform's own names made
# here from the stand-ins (libtimeservice1, libtimeservice-dev, libvexa1 and
# libvexa-dev of version 1.2.0-1, their libraries' files named by that
# version, as the platform's would be): from a repository that holds them
# beside all the packages built here, apt-get install libconnector1 into a
# fresh root takes the platform's packages and no stand-in (the consumer
# built above runs on them); apt-get -s install of every package built here
# but the stand-ins, into that root, with and without the platform's -dev
# packages in the repository and installed, removes nothing and installs no
# stand-in; libconnector-dev and libconnector-settings-dev installed there
# take the platform's -dev packages, and both consumers build and run on
# them. For the build
# machine's architecture the build profile pkg.connector.platform is then
# built for real (without its tests), with the platform's packages installed
# on the build machine for the build and purged again, and its packages go
# through the same checks in a root of their own.
#
# Every root has the merged /usr layout, and a program run in the root of
# libconnector-dev maps only files of that root (scripts/ci/root-maps.sh),
# while the build machine has the same C and C++ runtime installed.
#
# It also checks which package holds each public header (in the root's dpkg
# database), that no installed library has a RUNPATH, and runs
# tests/hardening on the libraries as packaged (libconnector.so.1 and
# libconnector-settings.so.1).
. "$(dirname "$0")/lib.sh"
native=$(dpkg --print-architecture)
arch=${1:-$native}
case "$arch" in
  "$native") cpu=$(uname -m) suffix="" arch_args=() ;;
  arm64) cpu=aarch64 suffix="-$arch" arch_args=(--arch "$arch") ;;
  armhf) cpu=arm suffix="-$arch" arch_args=(--arch "$arch") ;;
  *) ci_fail "usage: scripts/ci/package.sh [arm64|armhf] (not '$arch')" ;;
esac
# scripts/package.sh builds in <build root>/deb<suffix>.
out="$build_root/debs$suffix"
multiarch=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
case "$cpu" in x86_64 | i?86) family=x86 ;; aarch64) family=aarch64 ;; arm*) family=arm ;; *) family=other ;; esac
bash scripts/install-deps.sh "qemu-user:$native" "dpkg-dev:$native" || ci_fail "installing qemu-user and dpkg-dev"
if [ "$arch" = "$native" ]; then
  cxx=g++ readelf=readelf
else
  cxx=$multiarch-g++ readelf=$multiarch-readelf
fi
qemu=$(command -v "qemu-$cpu") || ci_fail "no qemu-$cpu (package qemu-user)"

rm -rf "$out"
bash scripts/package.sh "${arch_args[@]}" "$out" || ci_fail "building the Debian packages for $arch"

# The packages debian/control builds for the architecture, each as one .deb;
# all but the stand-ins are the project's own, which must never displace the
# platform's packages.
packages=$(cd "$build_root/deb$suffix/connector" && DEB_HOST_ARCH=$arch dh_listpackages) ||
  ci_fail "dh_listpackages for $arch"
own=$(grep -v -- '-standin' <<<"$packages") || ci_fail "debian/control builds no package of the project's own"
shopt -s nullglob
roots="$build_root/roots"
repo="$roots/repo-$arch"
rm -rf "$repo"
mkdir -p "$repo"
for p in $packages; do
  deb=("$out/${p}_"*"_$arch.deb")
  [ ${#deb[@]} -eq 1 ] || ci_fail "expected one ${p}_*_$arch.deb in $out, found ${#deb[@]}"
  cp "${deb[0]}" "$repo/"
done
echo "--- the packages' control data"
# Every package holds files of its architecture only and must be installable
# beside the same package of another architecture (a device's build machine
# holds both): Multi-Arch: same. A library's symbols file is what a program
# built against it depends on: it names the -dev package that such a build
# used, and no symbol is said to appear in a version later than the one
# packaged, which would make those programs' dependencies impossible to meet.
upstream=$(dpkg-parsechangelog -l debian/changelog -S Version | sed -e 's/^[0-9]*://' -e 's/-[^-]*$//')
for p in $packages; do
  multi=$(dpkg-deb -f "$repo/${p}_"*"_$arch.deb" Multi-Arch)
  [ "$multi" = same ] || ci_fail "$p is Multi-Arch: '${multi}', not same"
done
for pair in "libconnector1 libconnector-dev" "libconnector-settings1 libconnector-settings-dev"; do
  read -r lib dev <<<"$pair"
  symbols=$(dpkg-deb -I "$repo/${lib}_"*"_$arch.deb" symbols) || ci_fail "$lib holds no symbols file"
  grep -qxF "* Build-Depends-Package: $dev" <<<"$symbols" ||
    ci_fail "the symbols file of $lib names no Build-Depends-Package $dev"
  versions=$(sed -n 's/^ .* \([^ ]*\)$/\1/p' <<<"$symbols" | sort -u)
  [ -n "$versions" ] || ci_fail "the symbols file of $lib lists no symbol"
  for v in $versions; do
    ! dpkg --compare-versions "$v" gt "$upstream" ||
      ci_fail "the symbols file of $lib says a symbol appeared in $v, later than the packaged $upstream"
  done
  echo "$lib: symbols of $(tr '\n' ' ' <<<"$versions")(at most $upstream), for builds against $dev"
done

# The roots of an earlier run go (a failed run leaves them for a look); the
# apt state and the downloaded packages stay.
rm -rf "$roots/$arch-"*
work="$roots/work-$arch"
rm -rf "$work"
mkdir -p "$work"
cp -r examples/consumer "$work/consumer"
cp -r examples/component "$work/component"
cp -r "examples/$ci_settings_example" "$work/settings"

# make_root ARGS…: scripts/make-target-root.sh, with the package lists and
# the downloaded .deb files of every root kept in one cache, and Debian's
# sources from CONNECTOR_DEBIAN_SOURCES (a deb822 file) if set.
sources=()
[ -z "${CONNECTOR_DEBIAN_SOURCES:-}" ] || sources=(--sources "$CONNECTOR_DEBIAN_SOURCES")
make_root() { bash scripts/make-target-root.sh --cache "$roots/apt-cache" "${sources[@]}" "$@"; }
# fresh_root NAME PACKAGE…: a new root with the packages of the local
# repository and Debian's, and their dependencies alone; sets root.
fresh_root() {
  root="$roots/$arch-$1"
  shift
  echo "--- a fresh $arch root, $(basename "$root"): $*"
  make_root --repo "$repo" "$arch" "$root" "$@" || ci_fail "making the root $root with $*"
}
# The emulator runs the root's loader and libraries; a compiler for the
# architecture builds against the root alone (its --sysroot).
run_in_root() { "${clean_env[@]}" "$qemu" -L "$root" "$@"; }
toolchain() {
  cat >"$work/$1.toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $cpu)
set(CMAKE_LIBRARY_ARCHITECTURE $multiarch)
set(CMAKE_CXX_COMPILER $cxx)
set(CMAKE_SYSROOT "$root")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR "$qemu" -L "$root")
EOF
  echo "$work/$1.toolchain.cmake"
}
clean_env=(env -u CMAKE_PREFIX_PATH -u PKG_CONFIG_PATH -u CPATH -u LIBRARY_PATH -u LD_LIBRARY_PATH)
# root_pkg_config ARGS…: pkg-config reading the root's .pc files only, with
# the root as its sysroot (the packages' .pc files name /usr, the root's own
# paths, to which it prepends the root). Every include and library folder
# it gives must lie in the root.
root_pkg_config() {
  local flags flag bad=0
  flags=$("${clean_env[@]}" PKG_CONFIG_SYSROOT_DIR="$root" \
            PKG_CONFIG_LIBDIR="$root/usr/lib/$multiarch/pkgconfig:$root/usr/share/pkgconfig" \
            PKG_CONFIG_SYSTEM_INCLUDE_PATH=/usr/include \
            PKG_CONFIG_SYSTEM_LIBRARY_PATH="/usr/lib/$multiarch:/lib/$multiarch:/usr/lib:/lib" \
            pkg-config "$@") || return 1
  for flag in $flags; do
    case "$flag" in
      -I* | -L*) case "${flag:2}" in "$root"/*) ;; *) echo "pkg-config gives $flag, outside the root" >&2; bad=1 ;; esac ;;
    esac
  done
  [ "$bad" -eq 0 ] || return 1
  echo "$flags"
}

# Each file is held by the package that should hold it, in the root's dpkg
# database.
wrong=0
check_owner() {
  local path=$1 package=$2 owner
  owner=$(dpkg-query --admindir="$root/var/lib/dpkg" -S "$path" 2>/dev/null | sed -n 's/:.*//p' | head -n 1) || true
  [ "$owner" = "$package" ] || {
    echo "$path: held by '${owner:-no package}', not $package" >&2
    wrong=$((wrong + 1))
  }
}

# The stand-ins' -dev packages: each header they hold compiles alone against
# a root with the package and its dependencies.
for name in timeservice vexa; do
  dev=lib$name-standin-dev
  fresh_root "$name" "$dev"
  headers=$(dpkg-query --admindir="$root/var/lib/dpkg" -L "$dev" | grep -E '^/usr/include/.*\.h$') ||
    ci_fail "$dev holds no header"
  for h in $headers; do
    echo "#include <${h#/usr/include/}>" |
      "$cxx" --sysroot="$root" -std=c++11 -Wall -Werror -fsyntax-only -x c++ - ||
      ci_fail "${h#/usr/include/} of $dev does not compile in a root with $dev and its dependencies alone"
  done
  echo "$dev: $(wc -w <<<"$headers") headers compile against it and its dependencies alone"
  for h in "platform/$name/include/$name"/*.h; do check_owner "/usr/include/${h#platform/"$name"/include/}" "$dev"; done
  check_owner "/usr/lib/$multiarch/lib$name.so.1" "lib${name}1-standin"
done

fresh_root connector-dev libconnector-dev
for h in include/connector/*.h; do check_owner "/usr/$h" libconnector-dev; done
check_owner "/usr/lib/$multiarch/libconnector.so.1" libconnector1
check_owner "/usr/lib/$multiarch/cmake/connector/connectorConfig.cmake" libconnector-dev
check_owner "/usr/lib/$multiarch/pkgconfig/connector.pc" libconnector-dev
[ "$wrong" -eq 0 ] || ci_fail "$wrong installed files are missing or in the wrong package"
# The loader's own directory needs no search path, and lintian lets $ORIGIN pass.
for lib in libconnector.so.1 libtimeservice.so.1 libvexa.so.1; do
  if "$readelf" -d "$root/usr/lib/$multiarch/$lib" | grep -E '\((RUNPATH|RPATH)\)'; then
    ci_fail "the installed $lib has a library search path"
  fi
done

echo "--- what a program run in the root maps"
bash scripts/ci/root-maps.sh --lib connector --lib timeservice --lib vexa "$arch" "$root" ||
  ci_fail "a program run in the root of libconnector-dev maps files that are not the root's"

echo "--- tests/hardening on the packaged libconnector.so.1"
probe=$(find "$build_root/deb$suffix/connector/debian/build/tests/hardening" \
          -name 'libconnector_fortify_probe.so' 2>/dev/null | head -n 1)
[ -n "$probe" ] || ci_fail "the package build left no fortify probe (tests/hardening): was it built with nocheck?"
bash tests/hardening/check-elf.sh "$readelf" "$root/usr/lib/$multiarch/libconnector.so.1" "$probe" "$family" ||
  ci_fail "the packaged libconnector.so.1 lacks hardening (above)"

echo "--- consumer through find_package(connector), no CMAKE_PREFIX_PATH, in the root"
"${clean_env[@]}" cmake -S "$work/consumer" -B "$work/consumer-build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$(toolchain consumer)" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
  >"$work/consumer-configure.log" 2>&1 ||
  { cat "$work/consumer-configure.log" >&2; ci_fail "configuring the consumer against libconnector-dev's root"; }
found=$(sed -n 's/^connector_DIR:PATH=//p' "$work/consumer-build/CMakeCache.txt")
[ "$found" = "$root/usr/lib/$multiarch/cmake/connector" ] ||
  ci_fail "find_package(connector) found '$found', not the package's $root/usr/lib/$multiarch/cmake/connector"
echo "found $found"
"${clean_env[@]}" cmake --build "$work/consumer-build" -j "$jobs" ||
  ci_fail "building the consumer against libconnector-dev and its dependencies alone"
run_in_root "$work/consumer-build/connector_consumer" ||
  ci_fail "running the consumer in the root"

echo "--- consumer through pkg-config, in the root"
pc_flags=$(root_pkg_config --cflags --libs connector) || ci_fail "pkg-config --cflags --libs connector in the root"
echo "pkg-config --cflags --libs connector: $pc_flags"
# Word splitting of the flags is intended.
# shellcheck disable=SC2086
"${clean_env[@]}" "$cxx" --sysroot="$root" -std=c++11 -Wall -Wextra -Werror "$work/consumer/main.cpp" $pc_flags \
  -o "$work/pc-consumer" || ci_fail "building the consumer from pkg-config's flags in the root"
run_in_root "$work/pc-consumer" || ci_fail "running the consumer built from pkg-config's flags"

# cmake_settings_consumer NAME: the settings engine's example configured and
# built against the root through find_package(connector COMPONENTS settings),
# and run in it with a fresh folder to write in.
cmake_settings_consumer() {
  local tree="$work/settings-$1" found
  "${clean_env[@]}" cmake -S "$work/settings" -B "$tree" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$(toolchain "settings-$1")" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
    >"$tree.configure.log" 2>&1 ||
    { cat "$tree.configure.log" >&2; ci_fail "configuring the settings engine's example in $(basename "$root")"; }
  found=$(sed -n 's/^connector_DIR:PATH=//p' "$tree/CMakeCache.txt")
  [ "$found" = "$root/usr/lib/$multiarch/cmake/connector" ] ||
    ci_fail "find_package(connector COMPONENTS settings) found '$found', not the package's $root/usr/lib/$multiarch/cmake/connector"
  "${clean_env[@]}" cmake --build "$tree" -j "$jobs" >"$tree.build.log" 2>&1 ||
    { cat "$tree.build.log" >&2; ci_fail "building the settings engine's example in $(basename "$root")"; }
  rm -rf "$tree.run"
  mkdir -p "$tree.run"
  run_in_root "$tree/$ci_settings_program" "$tree.run" ||
    ci_fail "running the settings engine's example in $(basename "$root")"
}

fresh_root settings-dev libconnector-settings-dev
for h in include/connector/settings/*.h; do check_owner "/usr/$h" libconnector-settings-dev; done
check_owner "/usr/lib/$multiarch/libconnector-settings.so.1" libconnector-settings1
check_owner "/usr/lib/$multiarch/libconnector-settings.so" libconnector-settings-dev
check_owner "/usr/lib/$multiarch/cmake/connector/connectorSettingsTargets.cmake" libconnector-settings-dev
check_owner "/usr/lib/$multiarch/pkgconfig/connector-settings.pc" libconnector-settings-dev
check_owner "/usr/lib/$multiarch/cmake/connector/connectorConfig.cmake" libconnector-dev
[ "$wrong" -eq 0 ] || ci_fail "$wrong installed files of the settings engine are missing or in the wrong package"
if "$readelf" -d "$root/usr/lib/$multiarch/libconnector-settings.so.1" | grep -E '\((RUNPATH|RPATH)\)'; then
  ci_fail "the installed libconnector-settings.so.1 has a library search path"
fi
echo "--- tests/hardening on the packaged libconnector-settings.so.1"
bash tests/hardening/check-elf.sh "$readelf" "$root/usr/lib/$multiarch/libconnector-settings.so.1" "$probe" "$family" ||
  ci_fail "the packaged libconnector-settings.so.1 lacks hardening (above)"
pc_prefix=$("${clean_env[@]}" PKG_CONFIG_LIBDIR="$root/usr/lib/$multiarch/pkgconfig" pkg-config --variable=prefix connector-settings) ||
  ci_fail "pkg-config --variable=prefix connector-settings in the root"
[ "$pc_prefix" = /usr ] || ci_fail "the packaged connector-settings.pc names the prefix '$pc_prefix', not /usr"

echo "--- the settings engine through find_package(connector COMPONENTS settings), in the root"
cmake_settings_consumer root
echo "--- the settings engine through pkg-config connector-settings, in the root"
settings_flags=$(root_pkg_config --cflags --libs connector-settings) ||
  ci_fail "pkg-config --cflags --libs connector-settings in the root"
echo "pkg-config --cflags --libs connector-settings: $settings_flags"
# shellcheck disable=SC2086
"${clean_env[@]}" "$cxx" --sysroot="$root" -std=c++11 -Wall -Wextra -Werror "$work/settings"/*.cpp $settings_flags \
  -o "$work/pc-settings" || ci_fail "building the settings engine's example from pkg-config's flags in the root"
mkdir -p "$work/pc-settings.run"
run_in_root "$work/pc-settings" "$work/pc-settings.run" ||
  ci_fail "running the settings engine's example built from pkg-config's flags"

fresh_root testkit-dev libconnector-testkit-dev
for h in include/connector/testkit/*.h; do check_owner "/usr/$h" libconnector-testkit-dev; done
check_owner "/usr/lib/$multiarch/libconnector-testkit.a" libconnector-testkit-dev
check_owner "/usr/lib/$multiarch/pkgconfig/connector-testkit.pc" libconnector-testkit-dev
check_owner "/usr/lib/$multiarch/libconnector-testkit-main.a" libconnector-testkit-dev
check_owner "/usr/lib/$multiarch/pkgconfig/connector-testkit-main.pc" libconnector-testkit-dev
# The kit's fake server is built on the settings engine: its package comes along.
check_owner "/usr/lib/$multiarch/pkgconfig/connector-settings.pc" libconnector-settings-dev
[ "$wrong" -eq 0 ] ||
  ci_fail "$wrong installed files of the test kit, or of the settings engine it is built on, are missing or in the wrong package"
# Each .pc file names the prefix the root has it under, /usr, to which
# pkg-config prepends PKG_CONFIG_SYSROOT_DIR (pkg-config of freedesktop.org
# does so even to a path that lies in the root already).
for pc in connector connector-settings connector-testkit connector-testkit-main; do
  pc_prefix=$("${clean_env[@]}" PKG_CONFIG_LIBDIR="$root/usr/lib/$multiarch/pkgconfig" pkg-config --variable=prefix "$pc") ||
    ci_fail "pkg-config --variable=prefix $pc in the root"
  [ "$pc_prefix" = /usr ] || ci_fail "the packaged $pc.pc names the prefix '$pc_prefix', not /usr"
done

echo "--- component tests through find_package(connector COMPONENTS testkit), in the root"
"${clean_env[@]}" cmake -S "$work/component" -B "$work/component-build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$(toolchain component)" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
  >"$work/component-configure.log" 2>&1 ||
  { cat "$work/component-configure.log" >&2; ci_fail "configuring the component example against the test kit's root"; }
"${clean_env[@]}" cmake --build "$work/component-build" -j "$jobs" ||
  ci_fail "building the component example against libconnector-testkit-dev and its dependencies alone"
"${clean_env[@]}" ctest --test-dir "$work/component-build" --output-on-failure --timeout 300 --no-tests=error ||
  ci_fail "running the component example's tests in the root"

# The component's tests have no main() of their own: connector-testkit-main
# brings the one that installs the registry guard.
echo "--- component tests through pkg-config connector-testkit-main, in the root"
kit_flags=$(root_pkg_config --cflags --libs connector-testkit-main) ||
  ci_fail "pkg-config --cflags --libs connector-testkit-main in the root"
echo "pkg-config --cflags --libs connector-testkit-main: $kit_flags"
# shellcheck disable=SC2086
"${clean_env[@]}" "$cxx" --sysroot="$root" -std=c++11 -Wall -Wextra -Werror "$work/component/ColorModeLamp.cpp" \
  "$work/component/ColorModeLampTest.cpp" $kit_flags -o "$work/pc-component-test" ||
  ci_fail "building the component example from pkg-config's flags in the root"
run_in_root "$work/pc-component-test" ||
  ci_fail "running the component example built from pkg-config's flags"


# --- The platform's packages beside the stand-ins.
# platform_double STANDIN NAME: the package NAME of version 1.2.0-1, made
# from the stand-in's files as the platform's would hold them: the library
# file named by its own version (libNAME.so.1.2.0, behind the link of its
# SONAME), a shlibs file naming the platform's package, no relation to the
# stand-ins.
double_version=1.2.0-1
platform_double() {
  local standin=$1 name=$2 dest=$3 tree="$work/double-$2" lib real file
  rm -rf "$tree"
  dpkg-deb -R "$repo/${standin}_"*"_$arch.deb" "$tree" || ci_fail "unpacking the $standin package"
  sed -i -E -e "s/^Package: .*/Package: $name/" -e "s/^Version: .*/Version: $double_version/" \
    -e '/^(Conflicts|Source):/d' \
    -e "s/^Depends: lib(timeservice|vexa)1 \\(>= [^)]*\\) \\| lib(timeservice|vexa)1-standin [^,]*/Depends: lib\\11 (= $double_version)/" \
    "$tree/DEBIAN/control"
  rm -f "$tree/DEBIAN/shlibs" "$tree/DEBIAN/triggers" "$tree/DEBIAN/md5sums"
  for lib in "$tree/usr/lib/$multiarch"/lib*.so.1; do
    [ -e "$lib" ] || continue
    real=$(readlink -f "$lib")
    file="${lib%.so.1}.so.${double_version%-*}"
    mv "$real" "$tree/file.tmp"
    rm -f "$lib" "$lib".*
    mv "$tree/file.tmp" "$file"
    ln -s "${file##*/}" "$lib"
    lib=${lib##*/}
    echo "${lib%.so.1} 1 $name (>= ${double_version%-*})" >"$tree/DEBIAN/shlibs"
  done
  dpkg-deb -b "$tree" "$dest/${name}_${double_version}_$arch.deb" >/dev/null || ci_fail "making the platform's $name"
}
doubles="$roots/platform-$arch"
rm -rf "$doubles"
mkdir -p "$doubles/runtime" "$doubles/dev"
platform_double libtimeservice1-standin libtimeservice1 "$doubles/runtime"
platform_double libvexa1-standin libvexa1 "$doubles/runtime"
platform_double libtimeservice-standin-dev libtimeservice-dev "$doubles/dev"
platform_double libvexa-standin-dev libvexa-dev "$doubles/dev"
grep -q '^Depends: libtimeservice1 (= ' <(dpkg-deb -f "$doubles/dev/libtimeservice-dev_${double_version}_$arch.deb") ||
  ci_fail "the platform's libtimeservice-dev made here does not depend on its libtimeservice1"
# An image's repository (the platform's runtime packages), and an SDK's
# (their -dev packages too), each beside every package built here.
image_repo="$roots/image-repo-$arch" sdk_repo="$roots/sdk-repo-$arch"
rm -rf "$image_repo" "$sdk_repo"
mkdir -p "$image_repo" "$sdk_repo"
cp "$repo"/*.deb "$doubles/runtime"/*.deb "$image_repo/"
cp "$repo"/*.deb "$doubles/runtime"/*.deb "$doubles/dev"/*.deb "$sdk_repo/"

# installed: the packages installed in the root.
installed() {
  dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${db:Status-Abbrev} ${Package}\n' 2>/dev/null |
    awk '$1 == "ii" { print $2 }'
}
# keeps_platform WHAT: the platform's packages are installed in the root and
# no stand-in is.
keeps_platform() {
  local have p
  have=$(installed)
  ! grep -q -- '-standin' <<<"$have" || ci_fail "$1 installed the stand-ins: $(grep -- '-standin' <<<"$have" | tr '\n' ' ')"
  for p in "${@:2}"; do
    grep -qx "$p" <<<"$have" || ci_fail "$1: the platform's $p is not installed"
  done
}
# simulate_own REPO [runtime]: apt-get -s install of each of the project's
# own packages into the root, from REPO: none may remove a package (the
# platform's among them) or install a stand-in. With "runtime", REPO has the
# platform's runtime packages but not their -dev packages, and the stand-ins'
# -dev packages (headers and links, over the platform's libraries) may come
# in; their libraries may not.
simulate_own() {
  local from=$1 p plan bad standin='-standin'
  [ "${2:-}" != runtime ] || standin='1-standin'
  for p in $own; do
    plan=$(make_root --simulate --repo "$from" "$arch" "$root" "$p") ||
      ci_fail "apt-get -s install $p into $(basename "$root") from $(basename "$from")"
    bad=$(grep -E "^Remv |^Inst [^ ]*$standin" <<<"$plan" || true)
    [ -z "$bad" ] || ci_fail "apt-get install $p from $(basename "$from") would displace the platform's packages in $(basename "$root"):
$bad"
  done
  echo "apt-get -s install, from $(basename "$from"), of each of: $(tr '\n' ' ' <<<"$own")keeps the platform's packages in $(basename "$root")"
}
# cmake_consumer NAME: examples/consumer configured and built against the
# root through find_package(connector), and run in it.
cmake_consumer() {
  local tree="$work/consumer-$1"
  "${clean_env[@]}" cmake -S "$work/consumer" -B "$tree" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$(toolchain "consumer-$1")" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
    >"$tree.configure.log" 2>&1 ||
    { cat "$tree.configure.log" >&2; ci_fail "configuring the consumer in $(basename "$root")"; }
  "${clean_env[@]}" cmake --build "$tree" -j "$jobs" >"$tree.build.log" 2>&1 ||
    { cat "$tree.build.log" >&2; ci_fail "building the consumer in $(basename "$root")"; }
  run_in_root "$tree/connector_consumer" || ci_fail "running the consumer in $(basename "$root")"
}

echo "--- an image's repository with the stand-ins and the platform's packages"
root="$roots/$arch-image"
echo "--- a fresh $arch root, $(basename "$root"): libconnector1 from the image's repository"
make_root --repo "$image_repo" "$arch" "$root" libconnector1 || ci_fail "making the root $root from $image_repo"
keeps_platform "apt-get install libconnector1 from the image's repository" libtimeservice1 libvexa1
echo "libconnector1 from the image's repository: the platform's packages, no stand-in"
# The consumer built against the stand-ins runs on the platform's libraries.
run_in_root "$work/pc-consumer" || ci_fail "running the consumer on the platform's libraries"
simulate_own "$image_repo" runtime
simulate_own "$sdk_repo"
make_root --add --repo "$sdk_repo" "$arch" "$root" libconnector-dev libconnector-settings-dev ||
  ci_fail "installing libconnector-dev and libconnector-settings-dev from the SDK's repository into $root"
keeps_platform "apt-get install libconnector-dev libconnector-settings-dev from the SDK's repository" \
  libtimeservice1 libvexa1 libtimeservice-dev libvexa-dev
echo "libconnector-dev and libconnector-settings-dev from the SDK's repository: the platform's -dev packages, no stand-in"
cmake_consumer image
cmake_settings_consumer image
simulate_own "$sdk_repo"

echo "--- the build profile pkg.connector.platform"
built_for_platform=$(cd "$build_root/deb$suffix/connector" &&
                     DEB_HOST_ARCH=$arch DEB_BUILD_PROFILES=pkg.connector.platform dh_listpackages) ||
  ci_fail "dh_listpackages -Ppkg.connector.platform"
echo "it builds: $(tr '\n' ' ' <<<"$built_for_platform")"
! grep -q standin <<<"$built_for_platform" || ci_fail "the profile pkg.connector.platform builds a stand-in"
grep -qx libconnector1 <<<"$built_for_platform" || ci_fail "the profile pkg.connector.platform builds no libconnector1"
# dh_listpackages reads debian/control alone; what debian/rules makes of the
# profiles shows in the commands it would run (make -n): the platform's
# libraries for the build, no stand-in's shlibs, the platform's -dev packages
# in libconnector-dev's Depends; nocheck builds no tests.
for profile in "" pkg.connector.platform nocheck "nocheck pkg.connector.platform"; do
  commands=$(cd "$build_root/deb$suffix/connector" &&
             env -u DEB_BUILD_OPTIONS DEB_HOST_ARCH="$arch" DEB_BUILD_PROFILES="$profile" \
               make -s -n -f debian/rules override_dh_auto_configure override_dh_makeshlibs override_dh_gencontrol \
               2>/dev/null) || ci_fail "make -n -f debian/rules with the profiles '$profile'"
  case " $profile " in
    *" pkg.connector.platform "*) want=(-DCONNECTOR_USE_PLATFORM_LIBS=ON "Platform-Dev='libtimeservice-dev (>=") avoid=standin ;;
    # Without it, the platform's -dev package first, the stand-in's only as
    # the alternative (see debian/rules).
    *) want=(-DCONNECTOR_USE_PLATFORM_LIBS=OFF "dh_makeshlibs -plibtimeservice1-standin"
             "Platform-Dev='libtimeservice-dev (>= 1.0.0) | libtimeservice-standin-dev (=")
       avoid=-DCONNECTOR_USE_PLATFORM_LIBS=ON ;;
  esac
  # Under nocheck no test compares the exported symbols with their lists:
  # dpkg-gensymbols -c4 is the check then.
  want+=("dh_makeshlibs -plibconnector1 -- -c4" "dh_makeshlibs -plibconnector-settings1 -- -c4")
  case " $profile " in
    *" nocheck "*) want+=(-DCONNECTOR_BUILD_TESTS=OFF) ;;
    *) want+=(-DCONNECTOR_BUILD_TESTS=ON) ;;
  esac
  for w in "${want[@]}"; do
    grep -q -F -- "$w" <<<"$commands" || ci_fail "debian/rules with the profiles '$profile' runs no '$w'"
  done
  ! grep -q -F -- "$avoid" <<<"$commands" || ci_fail "debian/rules with the profiles '$profile' runs '$avoid'"
  echo "debian/rules with the profiles '${profile}': ${want[*]}"
done
[ "$arch" = "$native" ] || {
  rm -rf "$roots/$arch-"*
  echo "the $arch packages install into roots of their own and their consumers build and run there"
  exit 0
}

echo "--- the build profile pkg.connector.platform, against the platform's packages on this machine"
# The platform's packages are installed on this machine for the build and
# purged again; none of them, and no stand-in, may be installed before.
present=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' 'libtimeservice*' 'libvexa*' 2>/dev/null |
          awk 'substr($1, 2, 1) != "n" { print $2 }') || true
[ -z "$present" ] ||
  ci_fail "this machine has packages of the platform's libraries or their stand-ins installed ($(tr '\n' ' ' <<<"$present")): remove them to build the profile pkg.connector.platform here"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
# dpkg_waiting ARGS…: dpkg (as root, or through sudo), waiting up to ten
# minutes while another dpkg or apt-get holds its lock.
dpkg_waiting() {
  local out try
  for try in $(seq 120); do
    out=$("${as_root[@]}" dpkg "$@" 2>&1) && return 0
    grep -q -i 'lock' <<<"$out" || break
    sleep 5
  done
  echo "$out" >&2
  return 1
}
machine_doubles=(libtimeservice1 libvexa1 libtimeservice-dev libvexa-dev)
purge_doubles() {
  dpkg_waiting --purge "${machine_doubles[@]}" >/dev/null ||
    echo "CI: could not purge ${machine_doubles[*]} from this machine again; remove them by hand" >&2
}
trap purge_doubles EXIT
dpkg_waiting -i "$doubles/runtime"/*.deb "$doubles/dev"/*.deb >"$work/doubles.log" 2>&1 ||
  { cat "$work/doubles.log" >&2; ci_fail "installing the platform's packages made here on this machine"; }
platform_out="$build_root/debs-platform"
rm -rf "$platform_out"
DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck" \
  bash scripts/package.sh --profile pkg.connector.platform "$platform_out" ||
  ci_fail "building the profile pkg.connector.platform"
purge_doubles
trap - EXIT
echo "purged from this machine again: ${machine_doubles[*]}"
built=$(cd "$platform_out" && ls -- *.deb | grep -v -- '-dbgsym_' | sed 's/_.*//' | sort)
echo "the profile builds: $(tr '\n' ' ' <<<"$built")"
! grep -q -- '-standin' <<<"$built" || ci_fail "the profile pkg.connector.platform builds a stand-in"
[ "$built" = "$(sort <<<"$own")" ] ||
  ci_fail "the profile pkg.connector.platform builds $(tr '\n' ' ' <<<"$built"), not the project's own packages $(tr '\n' ' ' <<<"$own")"
field() { dpkg-deb -f "$platform_out/${1}_"*"_$arch.deb" Depends; }
for want in "libconnector1|libtimeservice1 (>= ${double_version%-*})" "libconnector1|libvexa1 (>= ${double_version%-*})" \
            "libconnector-dev|libtimeservice-dev (>= $double_version)" "libconnector-dev|libvexa-dev (>= $double_version)"; do
  depends=$(field "${want%%|*}")
  grep -q -F -- "${want#*|}" <<<"$depends" ||
    ci_fail "${want%%|*} of the profile depends on '$depends', without ${want#*|}"
  ! grep -q -- '-standin' <<<"$depends" || ci_fail "${want%%|*} of the profile depends on a stand-in: $depends"
done
echo "its libconnector1 depends on the platform's libraries, its libconnector-dev on their -dev packages"
# A device SDK's repository: the profile's packages, the platform's and the
# stand-ins beside them.
platform_repo="$roots/platform-repo-$arch"
rm -rf "$platform_repo"
mkdir -p "$platform_repo"
cp "$platform_out"/*.deb "$doubles/runtime"/*.deb "$doubles/dev"/*.deb "$platform_repo/"
rm -f "$platform_repo"/*-dbgsym_*
cp "$repo"/*-standin*.deb "$platform_repo/"
root="$roots/$arch-platform"
echo "--- a fresh $arch root, $(basename "$root"): libconnector-dev and libconnector-settings-dev of the profile"
make_root --repo "$platform_repo" "$arch" "$root" libconnector-dev libconnector-settings-dev ||
  ci_fail "making the root $root"
keeps_platform "apt-get install libconnector-dev libconnector-settings-dev of the profile" \
  libtimeservice1 libvexa1 libtimeservice-dev libvexa-dev
simulate_own "$platform_repo"
cmake_consumer platform
cmake_settings_consumer platform
rm -rf "$roots/$arch-"*
echo "the $arch packages install into roots of their own and their consumers build and run there"
