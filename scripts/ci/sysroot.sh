#!/usr/bin/env bash
# One CI step: the library built for an ARM target (arm64 unless told
# otherwise) as a device team builds it, with its SDK's sysroot and the
# platform's own libraries, not the stand-ins:
#
#   cmake --preset ARCH -B … -DCMAKE_SYSROOT=<sysroot> -DCONNECTOR_USE_PLATFORM_LIBS=ON
#         -DCONNECTOR_BUILD_TESTS=OFF -DCONNECTOR_BUILD_EXAMPLES=OFF -DCONNECTOR_TESTKIT=OFF
#
#   DESTDIR=<stage> cmake --install … --prefix /usr
#
# The sysroot is made from the target's Debian packages (the C and C++
# runtime, Boost's headers), downloaded with apt-get download and unpacked
# with dpkg-deb -x under the build root (CONNECTOR_BUILD_ROOT, see lib.sh),
# never installed on this machine; it is kept there and remade only when the
# list of packages changes. The SDK's sysroot is a copy of it (hard links)
# with the stand-ins, built for the target through the SDK's environment
# variable SDKTARGETSYSROOT, in its /usr as the platform's libraries. The
# stand-ins' tree is configured again without SDKTARGETSYSROOT, which must
# keep its sysroot, and with another one, which must be refused. The library
# is configured with SDKTARGETSYSROOT naming another working sysroot (a
# copy) and -DCMAKE_SYSROOT the SDK's sysroot, which must win; it is staged as a device
# team stages it, with DESTDIR and the device's prefix /usr, stripped, its
# debug information in a file named by its build-id inside the stage (none
# written outside it), the GDB script where GDB on the device looks for it,
# and checked to name no folder of this machine, not in a file's path nor in
# decompressed debug sections (scripts/ci/check-relocatable.sh). Then it is
# consumed: through pkg-config with PKG_CONFIG_SYSROOT_DIR set to the stage,
# and through CMake with the stage on CMAKE_FIND_ROOT_PATH, which finds the
# platform's libraries in the SDK's sysroot; both consumers run under
# qemu-user with the sysroot as the target's root. The settings engine is
# built, staged and checked with it (stripped, its debug file, its .pc file),
# and its example built through pkg-config and run the same way. Last, in a sysroot
# without the platform's libraries, the installed package's message must
# give the advice that works there, and taking it (the platform's own root,
# holding only libtimeservice.so.1 and libvexa.so.1, on CMAKE_FIND_ROOT_PATH)
# must build and run the consumer, while libraries of the same names in a
# folder of this machine on CMAKE_PREFIX_PATH must not be taken.
#
#   scripts/ci/sysroot.sh [arm64|armhf]    (CI runs it for arm64 alone)
. "$(dirname "$0")/lib.sh"
[ $# -le 1 ] || ci_fail "usage: scripts/ci/sysroot.sh [arm64|armhf]"
arch=${1:-arm64}
case "$arch" in
  arm64) triplet=aarch64-linux-gnu machine=AArch64 qemu=qemu-aarch64 ;;
  armhf) triplet=arm-linux-gnueabihf machine=ARM qemu=qemu-arm ;;
  *) ci_fail "usage: scripts/ci/sysroot.sh [arm64|armhf] (not '$arch')" ;;
esac
native=$(dpkg --print-architecture)

wanted=("cmake:$native" "qemu-user:$native" "g++-$triplet:$native" "binutils-$triplet:$native")
# The architecture is added to dpkg for apt-get download; nothing of it is
# installed.
bash scripts/install-deps.sh --architecture "$arch" "${wanted[@]}" ||
  ci_fail "adding $arch to dpkg, installing ${wanted[*]}"
start=$(date +%s)

# The sysroot: only what a build of the library and a run of a program need.
# Boost comes as its versioned package (libboost-dev only depends on it).
boost=$(apt-cache depends --no-recommends --no-suggests "libboost-dev:$arch" |
        sed -n 's/^ *Depends: \(libboost[0-9.]*-dev\).*/\1/p' | head -n 1)
[ -n "$boost" ] || ci_fail "no libboost…-dev package behind libboost-dev:$arch"
packages=(libc6 libgcc-s1 libstdc++6 "$boost")
sysroot_base="$build_root/sysroot-$arch/root"
stamp="$build_root/sysroot-$arch/packages"
# The merged /usr layout of a device's root: /lib, /bin and /sbin are links
# into /usr (tar keeps them), and a link to an absolute path is made relative,
# so that what the target's loader and qemu-user look up is the sysroot's,
# never this machine's file of the same path. (The stamp also says that the
# platform's libraries are not in it.)
layout="merged /usr, alone"
if [ "$(cat "$stamp" 2>/dev/null)" != "${packages[*]} ($layout)" ]; then
  rm -rf "$build_root/sysroot-$arch"
  mkdir -p "$sysroot_base/usr/lib" "$sysroot_base/usr/bin" "$sysroot_base/usr/sbin" \
    "$build_root/sysroot-$arch/debs"
  for d in lib bin sbin; do ln -s "usr/$d" "$sysroot_base/$d"; done
  (cd "$build_root/sysroot-$arch/debs" && apt-get download -q "${packages[@]/%/:$arch}") ||
    ci_fail "apt-get download ${packages[*]} ($arch)"
  for deb in "$build_root/sysroot-$arch/debs"/*.deb; do
    dpkg-deb --fsys-tarfile "$deb" | tar -C "$sysroot_base" --keep-directory-symlink -xf - ||
      ci_fail "unpacking $deb"
  done
  while IFS= read -r -d '' link; do
    ln -sfn "$(realpath -m -s --relative-to="$(dirname "$link")" "$sysroot_base$(readlink "$link")")" "$link"
  done < <(find "$sysroot_base" -type l -lname '/*' -print0)
  for d in lib64 lib32 libx32; do
    [ ! -d "$sysroot_base/$d" ] || [ -L "$sysroot_base/$d" ] || ci_fail "the sysroot has a /$d of its own, outside /usr"
  done
  rm -rf "$build_root/sysroot-$arch/debs"
  echo "${packages[*]} ($layout)" >"$stamp"
  echo "made the sysroot $sysroot_base from ${packages[*]} ($arch)"
else
  echo "the sysroot $sysroot_base is up to date (${packages[*]})"
fi
# The SDK's sysroot: the same files (hard links) and the platform's libraries.
sysroot="$build_root/sysroot-$arch/sdk"
rm -rf "$sysroot"
cp -al "$sysroot_base" "$sysroot" || ci_fail "copying $sysroot_base to $sysroot"
sysroot_made=$(date +%s)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# sysroot_of TREE: the --sysroot= of every compile command of TREE (one line
# each, unique), or nothing.
sysroot_of() { grep -o -e '--sysroot=[^ ]*' "$1/compile_commands.json" | sort -u | sed 's/^--sysroot=//'; }

# The platform's libraries: the stand-ins, built for the target against the
# sysroot named by the SDK's environment variable, and put into the
# sysroot's /usr as a device's image has them.
standins="$build_root/sysroot-$arch/standins"
rm -rf "$standins"
SDKTARGETSYSROOT="$sysroot" cmake --preset "$arch" -B "$standins" -DCONNECTOR_BUILD_TESTS=OFF \
  -DCONNECTOR_BUILD_EXAMPLES=OFF -DCONNECTOR_TESTKIT=OFF >"$standins.log" 2>&1 ||
  { cat "$standins.log" >&2; ci_fail "configuring the stand-ins with SDKTARGETSYSROOT=$sysroot"; }
[ "$(sysroot_of "$standins")" = "$sysroot" ] ||
  ci_fail "SDKTARGETSYSROOT did not reach the compiler as --sysroot=$sysroot (got: $(sysroot_of "$standins"))"
# A later run of CMake in the same tree, from a shell without the SDK's
# environment, keeps the sysroot; one that names another sysroot is refused.
env -u SDKTARGETSYSROOT cmake "$standins" >>"$standins.log" 2>&1 ||
  { cat "$standins.log" >&2; ci_fail "configuring the stand-ins again without SDKTARGETSYSROOT"; }
[ "$(sysroot_of "$standins")" = "$sysroot" ] ||
  ci_fail "configured again without SDKTARGETSYSROOT, the stand-ins' tree lost --sysroot=$sysroot (got: '$(sysroot_of "$standins")')"
echo "a second run of CMake without SDKTARGETSYSROOT keeps --sysroot=$sysroot"
cmake --build "$standins" -j "$jobs" --target connector_timeservice connector_vexa >>"$standins.log" 2>&1 ||
  { tail -n 60 "$standins.log" >&2; ci_fail "building the stand-ins for $arch"; }
mkdir -p "$sysroot/usr/lib/$triplet" "$sysroot/usr/include"
for lib in timeservice vexa; do
  cp -a "$standins/platform/$lib"/lib$lib.so* "$sysroot/usr/lib/$triplet/"
  cp -r "platform/$lib/include/$lib" "$sysroot/usr/include/"
done
if SDKTARGETSYSROOT="$sysroot_base" cmake "$standins" >"$work/other-sysroot.log" 2>&1; then
  ci_fail "the stand-ins' tree, made for $sysroot, was configured again for SDKTARGETSYSROOT=$sysroot_base"
fi
tr -s ' \n' '  ' <"$work/other-sysroot.log" | grep -q "configure a fresh build tree for another sysroot" ||
  { cat "$work/other-sysroot.log" >&2; ci_fail "configuring the tree for another sysroot failed without saying why"; }
echo "a second run of CMake with SDKTARGETSYSROOT naming another sysroot is refused"
# A program run in the sysroot maps its files alone, though this machine has
# the same libraries of the architecture.
bash scripts/ci/root-maps.sh --lib timeservice --lib vexa "$arch" "$sysroot" ||
  ci_fail "a program run in the sysroot maps files that are not the sysroot's"

# The library, with the commands the README gives a device team, in a shell
# whose SDKTARGETSYSROOT names another sysroot, one that would do as well (a
# copy): the explicit sysroot must win.
build="$build_root/sysroot-$arch/build"
rm -rf "$build"
decoy="$build_root/sysroot-$arch/the-environments-sdk"
rm -rf "$decoy"
cp -al "$sysroot" "$decoy" || ci_fail "copying $sysroot to $decoy"
SDKTARGETSYSROOT="$decoy" cmake --preset "$arch" -B "$build" -DCMAKE_SYSROOT="$sysroot" \
  -DCONNECTOR_USE_PLATFORM_LIBS=ON -DCONNECTOR_BUILD_TESTS=OFF -DCONNECTOR_BUILD_EXAMPLES=OFF \
  -DCONNECTOR_TESTKIT=OFF >"$build.log" 2>&1 ||
  { cat "$build.log" >&2; ci_fail "configuring against the sysroot $sysroot"; }
[ "$(sysroot_of "$build")" = "$sysroot" ] ||
  ci_fail "with -DCMAKE_SYSROOT=$sysroot and SDKTARGETSYSROOT=$decoy the compiler got --sysroot='$(sysroot_of "$build")'"
! grep -q -F -- "$decoy" "$build/CMakeCache.txt" ||
  ci_fail "with -DCMAKE_SYSROOT=$sysroot the cache names SDKTARGETSYSROOT's $decoy"
echo "-DCMAKE_SYSROOT=$sysroot wins over SDKTARGETSYSROOT=$decoy"
cmake --build "$build" -j "$jobs" >>"$build.log" 2>&1 ||
  { tail -n 60 "$build.log" >&2; ci_fail "building against the sysroot (full log: $build.log)"; }
# Staged for the device, whose prefix is /usr. Nothing may be written outside
# the stage: the debug file, named by the build-id, would land in this
# machine's /usr/lib/debug (it is removed again if it does).
build_id=$("$triplet-readelf" -n "$build/src/libconnector.so" | sed -n 's/^ *Build ID: *\([0-9a-f]*\)$/\1/p')
[ -n "$build_id" ] || ci_fail "$build/src/libconnector.so has no build-id"
outside="/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"
[ ! -e "$outside" ] || ci_fail "$outside exists before the install (left by an earlier run?): remove it"
stage="$build_root/sysroot-$arch/stage"
rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >>"$build.log" 2>&1 || install_failed=yes
if [ -e "$outside" ]; then
  rm -f "$outside"
  ci_fail "DESTDIR=$stage cmake --install … --prefix /usr wrote $outside, outside the stage (removed)"
fi
[ -z "${install_failed:-}" ] || { tail -n 30 "$build.log" >&2; ci_fail "installing into the stage $stage"; }
built=$(date +%s)

# (Not the debugger extension installed beside it, libconnector.so.1.*-gdb.py.)
library=$(find "$stage" -name 'libconnector.so.1.*' -type f ! -name '*-gdb.py' -print -quit)
[ -n "$library" ] || ci_fail "no libconnector.so.1.* staged under $stage"
device_library=${library#"$stage"}
[ "$device_library" = /usr/lib/"$(basename "$library")" ] ||
  ci_fail "the library is staged at $device_library, not under the device's prefix /usr"
got=$("$triplet-readelf" -h "$library" | sed -n 's/^ *Machine: *//p')
[ "$got" = "$machine" ] || ci_fail "$library is $got, not $machine"
needed=$("$triplet-readelf" -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
for lib in libtimeservice.so.1 libvexa.so.1; do
  [[ " $needed" == *" $lib "* ]] || ci_fail "$library does not need $lib (NEEDED: $needed)"
done
echo "$device_library: $machine, NEEDED $needed"
# Installed stripped, the debug information in the file that its build-id
# names, where debuggers on the device look for it.
sections=$("$triplet-readelf" -S -W "$library")
! grep -q -E '\.debug_info|\.symtab' <<<"$sections" || ci_fail "$library is installed unstripped"
debug_file="$stage/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"
[ -f "$debug_file" ] || ci_fail "no debug file ${debug_file#"$stage"} for the build-id $build_id in the stage"
# (Into a variable first: grep -q would end the pipe early under pipefail.)
debug_info=$("$triplet-readelf" --debug-dump=info "$debug_file")
grep -q 'DW_AT_name.*: getTimer$' <<<"$debug_info" ||
  ci_fail "$debug_file holds no debug information of Connector::getTimer"
echo "stripped, its debug information in ${debug_file#"$stage"}"
# GDB on the device loads <datadir>/gdb/auto-load/<the library's path>-gdb.py:
# the script's path must name the library's path on the device.
scripts=$(find "$stage" -path '*/gdb/auto-load/*-gdb.py')
[ -n "$scripts" ] || ci_fail "no GDB script staged under $stage"
for script in $scripts; do
  named=${script#*/gdb/auto-load}
  named=${named%-gdb.py}
  [ "$named" = "$device_library" ] ||
    ci_fail "the GDB script ${script#"$stage"} is for $named, not for the device's $device_library"
done
echo "the GDB script is for $device_library"
# The settings engine is built and staged with it, in the same way: under the
# device's prefix, linked to the connector, stripped, its debug file in the
# stage.
settings_library=$(find "$stage" -name 'libconnector-settings.so.1.*' -type f -print -quit)
[ -n "$settings_library" ] || ci_fail "no libconnector-settings.so.1.* staged under $stage"
[ "${settings_library#"$stage"}" = /usr/lib/"$(basename "$settings_library")" ] ||
  ci_fail "the settings engine is staged at ${settings_library#"$stage"}, not under the device's prefix /usr"
got=$("$triplet-readelf" -h "$settings_library" | sed -n 's/^ *Machine: *//p')
[ "$got" = "$machine" ] || ci_fail "$settings_library is $got, not $machine"
settings_sections=$("$triplet-readelf" -S -W "$settings_library")
! grep -q -E '\.debug_info|\.symtab' <<<"$settings_sections" || ci_fail "$settings_library is installed unstripped"
settings_id=$("$triplet-readelf" -n "$settings_library" | sed -n 's/^ *Build ID: *\([0-9a-f]*\)$/\1/p')
[ -n "$settings_id" ] && [ -f "$stage/usr/lib/debug/.build-id/${settings_id:0:2}/${settings_id:2}.debug" ] ||
  ci_fail "no debug file in the stage for the build-id '$settings_id' of $settings_library"
echo "${settings_library#"$stage"}: $machine, stripped, its debug file in the stage"
stray=$(find "$stage" -name 'libtimeservice*' -o -name 'libvexa*' -o -name timeservice -o -name vexa)
[ -z "$stray" ] || ci_fail "stand-ins installed with CONNECTOR_USE_PLATFORM_LIBS=ON: $stray"
bash scripts/ci/check-relocatable.sh "$stage" "$ci_root" "$build_root" "$sysroot" "$decoy" ||
  ci_fail "the package staged from the sysroot build names a folder of this machine"

# A consumer in the same SDK through pkg-config, with the stage as its
# sysroot: the .pc files name the device's own paths, to which pkg-config
# prepends PKG_CONFIG_SYSROOT_DIR.
echo "--- a consumer through pkg-config, PKG_CONFIG_SYSROOT_DIR=<stage>"
cp -r examples/consumer "$work/src"
pc_env=(env -u PKG_CONFIG_PATH PKG_CONFIG_LIBDIR="$stage/usr/lib/pkgconfig")
for pc in connector connector-settings; do
  for var in prefix includedir libdir; do
    value=$("${pc_env[@]}" pkg-config --variable="$var" "$pc") || ci_fail "pkg-config --variable=$var $pc"
    case "$value" in
      /usr | /usr/*) ;;
      *) ci_fail "the staged $pc.pc gives $var=$value, not a path of the device's /usr" ;;
    esac
  done
done
pc_flags=$("${pc_env[@]}" PKG_CONFIG_SYSROOT_DIR="$stage" pkg-config --cflags --libs connector) ||
  ci_fail "pkg-config --cflags --libs connector with PKG_CONFIG_SYSROOT_DIR=$stage"
echo "pkg-config --cflags --libs connector: $pc_flags"
for flag in $pc_flags; do
  case "$flag" in
    -I* | -L*) [ -d "${flag:2}" ] && case "${flag:2}" in "$stage"/*) true ;; *) false ;; esac ||
      ci_fail "pkg-config gives $flag, no folder of the stage $stage" ;;
  esac
done
# Word splitting of the flags is intended.
# shellcheck disable=SC2086
"$triplet-g++" --sysroot="$sysroot" -std=c++11 -Wall -Wextra -Werror "$work/src/main.cpp" $pc_flags \
  -o "$work/pc-consumer" || ci_fail "building the consumer from pkg-config's flags"
"$qemu" -L "$sysroot" -E LD_LIBRARY_PATH="$stage/usr/lib:/usr/lib/$triplet" "$work/pc-consumer" ||
  ci_fail "running the consumer built from pkg-config's flags under $qemu -L $sysroot"
# The settings engine's example the same way (see lib.sh), with a folder to
# write in.
cp -r "examples/$ci_settings_example" "$work/settings"
pc_flags=$("${pc_env[@]}" PKG_CONFIG_SYSROOT_DIR="$stage" pkg-config --cflags --libs connector-settings) ||
  ci_fail "pkg-config --cflags --libs connector-settings with PKG_CONFIG_SYSROOT_DIR=$stage"
echo "pkg-config --cflags --libs connector-settings: $pc_flags"
# shellcheck disable=SC2086
"$triplet-g++" --sysroot="$sysroot" -std=c++11 -Wall -Wextra -Werror "$work/settings"/*.cpp $pc_flags \
  -o "$work/pc-settings" || ci_fail "building the settings engine's example from pkg-config's flags"
mkdir -p "$work/pc-settings.run"
"$qemu" -L "$sysroot" -E LD_LIBRARY_PATH="$stage/usr/lib:/usr/lib/$triplet" "$work/pc-settings" "$work/pc-settings.run" ||
  ci_fail "running the settings engine's example built from pkg-config's flags under $qemu -L $sysroot"

# consume NAME SYSROOT FIND_ROOTS [CMAKE ARGUMENT…]: configures
# examples/consumer into $work/NAME for the target, in SYSROOT, with
# FIND_ROOTS (a list) as CMAKE_FIND_ROOT_PATH. Its log is $work/NAME.log.
consume() {
  env -u CMAKE_PREFIX_PATH cmake -S "$work/src" -B "$work/$1" \
    -DCMAKE_TOOLCHAIN_FILE="$ci_root/cmake/toolchains/$triplet.cmake" -DCMAKE_SYSROOT="$2" \
    -DCMAKE_FIND_ROOT_PATH="$3" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF "${@:4}" \
    >"$work/$1.log" 2>&1
}
# build_and_run NAME LIBRARY_PATH: builds the consumer configured into
# $work/NAME and runs it in the SDK's sysroot, its libraries found on
# LIBRARY_PATH.
build_and_run() {
  cmake --build "$work/$1" -j "$jobs" >"$work/$1.build.log" 2>&1 ||
    { tail -n 60 "$work/$1.build.log" >&2; ci_fail "building the consumer $1"; }
  "$qemu" -L "$sysroot" -E LD_LIBRARY_PATH="$2" "$work/$1/connector_consumer" ||
    ci_fail "running the consumer $1 under $qemu -L $sysroot"
}
# found_library TREE: where the consumer in TREE found the platform's
# timeservice library.
found_library() { sed -n 's/^CONNECTOR_TIMESERVICE_LIBRARY:FILEPATH=//p' "$1/CMakeCache.txt"; }

# A consumer in the same SDK through CMake: the staged package is found as a
# root (CMAKE_FIND_ROOT_PATH), the platform's libraries through it in the
# sysroot; it runs with the sysroot as the target's root.
echo "--- a consumer through CMake, CMAKE_FIND_ROOT_PATH=<stage>"
consume cmake-consumer "$sysroot" "$stage" ||
  { cat "$work/cmake-consumer.log" >&2; ci_fail "configuring the consumer in the sysroot"; }
found=$(found_library "$work/cmake-consumer")
case "$found" in
  "$sysroot"/*) echo "the consumer found the platform's timeservice library at $found" ;;
  *) ci_fail "the consumer found the platform's timeservice library at '$found', not in $sysroot" ;;
esac
build_and_run cmake-consumer "$stage/usr/lib:/usr/lib/$triplet"

# A sysroot without the platform's libraries, which are in a root of their
# own holding only the files a device holds (libtimeservice.so.1, no
# development link): the message must advise CMAKE_FIND_ROOT_PATH, and
# taking the advice must work.
echo "--- the platform's libraries in a root of their own, with runtime files only"
platform_root="$work/platform-root"
mkdir -p "$platform_root/usr/lib/$triplet" "$platform_root/usr/include"
for lib in timeservice vexa; do
  cp -L "$sysroot/usr/lib/$triplet/lib$lib.so.1" "$platform_root/usr/lib/$triplet/"
  cp -r "platform/$lib/include/$lib" "$platform_root/usr/include/"
done
if consume without-platform "$sysroot_base" "$stage"; then
  ci_fail "the consumer configured in $sysroot_base, which lacks the platform's libraries"
fi
message=$(tr -s ' \n' '  ' <"$work/without-platform.log")
grep -q "timeservice library .* is not on the search paths: .* to CMAKE_FIND_ROOT_PATH" <<<"$message" ||
  { cat "$work/without-platform.log" >&2; ci_fail "the message for missing platform libraries in a sysroot build does not advise CMAKE_FIND_ROOT_PATH"; }
echo "without them, the message advises CMAKE_FIND_ROOT_PATH"
# Libraries of the platform's names in a folder of this machine (a build of
# them for this machine, say) on CMAKE_PREFIX_PATH, their headers in a root of
# their own: a sysroot build reads CMAKE_PREFIX_PATH below its roots only, so
# the libraries are not found.
host_prefix="$work/host-prefix" headers_root="$work/headers-root"
mkdir -p "$host_prefix/lib" "$headers_root/usr/include"
for lib in timeservice vexa; do
  cp -L "$sysroot/usr/lib/$triplet/lib$lib.so.1" "$host_prefix/lib/"
  cp -r "platform/$lib/include/$lib" "$headers_root/usr/include/"
done
if consume host-libraries "$sysroot_base" "$stage;$headers_root" -DCMAKE_PREFIX_PATH="$host_prefix"; then
  ci_fail "a sysroot build of the consumer took the platform's libraries from $host_prefix, outside its roots (found: '$(found_library "$work/host-libraries")')"
fi
grep -q "timeservice library .* is not on the search paths" <<<"$(tr -s ' \n' '  ' <"$work/host-libraries.log")" ||
  { cat "$work/host-libraries.log" >&2; ci_fail "the consumer with the platform's libraries outside its roots failed without saying why"; }
echo "libraries of the platform's names outside the roots, on CMAKE_PREFIX_PATH, are not taken"
consume versioned-only "$sysroot_base" "$stage;$platform_root" ||
  { cat "$work/versioned-only.log" >&2; ci_fail "configuring the consumer with the platform's root on CMAKE_FIND_ROOT_PATH"; }
found=$(found_library "$work/versioned-only")
[ "$found" = "$platform_root/usr/lib/$triplet/libtimeservice.so.1" ] ||
  ci_fail "the consumer found the platform's timeservice library at '$found', not $platform_root/usr/lib/$triplet/libtimeservice.so.1"
build_and_run versioned-only "$stage/usr/lib:$platform_root/usr/lib/$triplet:/usr/lib/$triplet"
echo "with the platform's root on CMAKE_FIND_ROOT_PATH it found $found, built and ran"
echo "sysroot $arch: sysroot $((sysroot_made - start)) s, stand-ins and library $((built - sysroot_made)) s," \
     "checks and consumers $(($(date +%s) - built)) s"
