#!/usr/bin/env bash
# One CI step: the library built for an ARM target (arm64 unless told
# otherwise) as a device team builds it, with its SDK's sysroot and the
# platform's own libraries, not the stand-ins:
#
#   cmake --preset ARCH -B … -DCMAKE_SYSROOT=<sysroot> -DCONNECTOR_USE_PLATFORM_LIBS=ON
#         -DCONNECTOR_BUILD_TESTS=OFF -DCONNECTOR_BUILD_EXAMPLES=OFF -DCONNECTOR_TESTKIT=OFF
#
# The sysroot is made from the target's Debian packages (the C and C++
# runtime, Boost's headers), downloaded with apt-get download and unpacked
# with dpkg-deb -x under the build root (CONNECTOR_BUILD_ROOT, see lib.sh),
# never installed on this machine; it is kept there and remade only when the
# list of packages changes. The stand-ins, built for the target (through the
# SDK's environment variable SDKTARGETSYSROOT this time), are put into the
# sysroot's /usr as the platform's libraries, found there as files. Then the
# library is built, installed (stripped, its debug information in a file
# named by its build-id), checked to name no folder of this machine
# (scripts/ci/check-relocatable.sh), and consumed: examples/consumer finds
# the installed package and, through it, the platform's libraries in the
# sysroot, and runs under qemu-user with the sysroot as the target's root.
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
sysroot="$build_root/sysroot-$arch/root"
stamp="$build_root/sysroot-$arch/packages"
# The merged /usr layout of a device's root: /lib, /bin and /sbin are links
# into /usr (tar keeps them), and a link to an absolute path is made relative,
# so that what the target's loader and qemu-user look up is the sysroot's,
# never this machine's file of the same path.
layout="merged /usr"
if [ "$(cat "$stamp" 2>/dev/null)" != "${packages[*]} ($layout)" ]; then
  rm -rf "$build_root/sysroot-$arch"
  mkdir -p "$sysroot/usr/lib" "$sysroot/usr/bin" "$sysroot/usr/sbin" "$build_root/sysroot-$arch/debs"
  for d in lib bin sbin; do ln -s "usr/$d" "$sysroot/$d"; done
  (cd "$build_root/sysroot-$arch/debs" && apt-get download -q "${packages[@]/%/:$arch}") ||
    ci_fail "apt-get download ${packages[*]} ($arch)"
  for deb in "$build_root/sysroot-$arch/debs"/*.deb; do
    dpkg-deb --fsys-tarfile "$deb" | tar -C "$sysroot" --keep-directory-symlink -xf - || ci_fail "unpacking $deb"
  done
  while IFS= read -r -d '' link; do
    ln -sfn "$(realpath -m -s --relative-to="$(dirname "$link")" "$sysroot$(readlink "$link")")" "$link"
  done < <(find "$sysroot" -type l -lname '/*' -print0)
  for d in lib64 lib32 libx32; do
    [ ! -d "$sysroot/$d" ] || [ -L "$sysroot/$d" ] || ci_fail "the sysroot has a /$d of its own, outside /usr"
  done
  rm -rf "$build_root/sysroot-$arch/debs"
  echo "${packages[*]} ($layout)" >"$stamp"
  echo "made the sysroot $sysroot from ${packages[*]} ($arch)"
else
  echo "the sysroot $sysroot is up to date (${packages[*]})"
fi
sysroot_made=$(date +%s)

# The platform's libraries: the stand-ins, built for the target against the
# sysroot named by the SDK's environment variable, and put into the
# sysroot's /usr as a device's image has them.
standins="$build_root/sysroot-$arch/standins"
SDKTARGETSYSROOT="$sysroot" cmake --preset "$arch" -B "$standins" -DCONNECTOR_BUILD_TESTS=OFF \
  -DCONNECTOR_BUILD_EXAMPLES=OFF -DCONNECTOR_TESTKIT=OFF >"$standins.log" 2>&1 ||
  { cat "$standins.log" >&2; ci_fail "configuring the stand-ins with SDKTARGETSYSROOT=$sysroot"; }
grep -q -F -- "--sysroot=$sysroot " "$standins/compile_commands.json" ||
  ci_fail "SDKTARGETSYSROOT did not reach the compiler as --sysroot=$sysroot"
cmake --build "$standins" -j "$jobs" --target connector_timeservice connector_vexa >>"$standins.log" 2>&1 ||
  { tail -n 60 "$standins.log" >&2; ci_fail "building the stand-ins for $arch"; }
mkdir -p "$sysroot/usr/lib/$triplet" "$sysroot/usr/include"
for lib in timeservice vexa; do
  cp -a "$standins/platform/$lib"/lib$lib.so* "$sysroot/usr/lib/$triplet/"
  cp -r "platform/$lib/include/$lib" "$sysroot/usr/include/"
done
# A program run in the sysroot maps its files alone, though this machine has
# the same libraries of the architecture.
bash scripts/ci/root-maps.sh --lib timeservice --lib vexa "$arch" "$sysroot" ||
  ci_fail "a program run in the sysroot maps files that are not the sysroot's"

# The library, with the command the README gives a device team.
build="$build_root/sysroot-$arch/build"
rm -rf "$build"
cmake --preset "$arch" -B "$build" -DCMAKE_SYSROOT="$sysroot" -DCONNECTOR_USE_PLATFORM_LIBS=ON \
  -DCONNECTOR_BUILD_TESTS=OFF -DCONNECTOR_BUILD_EXAMPLES=OFF -DCONNECTOR_TESTKIT=OFF \
  >"$build.log" 2>&1 || { cat "$build.log" >&2; ci_fail "configuring against the sysroot $sysroot"; }
cmake --build "$build" -j "$jobs" >>"$build.log" 2>&1 ||
  { tail -n 60 "$build.log" >&2; ci_fail "building against the sysroot (full log: $build.log)"; }
prefix="$build_root/sysroot-$arch/prefix"
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >>"$build.log" 2>&1 || ci_fail "installing into $prefix"
built=$(date +%s)

# (Not the debugger extension installed beside it, libconnector.so.1.*-gdb.py.)
library=$(find "$prefix" -name 'libconnector.so.1.*' -type f ! -name '*-gdb.py' -print -quit)
[ -n "$library" ] || ci_fail "no libconnector.so.1.* installed under $prefix"
got=$("$triplet-readelf" -h "$library" | sed -n 's/^ *Machine: *//p')
[ "$got" = "$machine" ] || ci_fail "$library is $got, not $machine"
needed=$("$triplet-readelf" -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
for lib in libtimeservice.so.1 libvexa.so.1; do
  [[ " $needed" == *" $lib "* ]] || ci_fail "$library does not need $lib (NEEDED: $needed)"
done
echo "$library: $machine, NEEDED $needed"
# Installed stripped, the debug information in the file that its build-id
# names, where debuggers look for it.
sections=$("$triplet-readelf" -S -W "$library")
! grep -q -E '\.debug_info|\.symtab' <<<"$sections" || ci_fail "$library is installed unstripped"
build_id=$("$triplet-readelf" -n "$library" | sed -n 's/^ *Build ID: *\([0-9a-f]*\)$/\1/p')
[ -n "$build_id" ] || ci_fail "$library has no build-id"
debug_file="$prefix/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"
[ -f "$debug_file" ] || ci_fail "no debug file $debug_file for the build-id $build_id"
# (Into a variable first: grep -q would end the pipe early under pipefail.)
debug_info=$("$triplet-readelf" --debug-dump=info "$debug_file")
grep -q 'DW_AT_name.*: getTimer$' <<<"$debug_info" ||
  ci_fail "$debug_file holds no debug information of Connector::getTimer"
echo "stripped, its debug information in ${debug_file#"$prefix/"}"
stray=$(find "$prefix" -name 'libtimeservice*' -o -name 'libvexa*' -o -name timeservice -o -name vexa)
[ -z "$stray" ] || ci_fail "stand-ins installed with CONNECTOR_USE_PLATFORM_LIBS=ON: $stray"
bash scripts/ci/check-relocatable.sh "$prefix" "$ci_root" "$build_root" "$sysroot" ||
  ci_fail "the package installed from the sysroot build names a folder of this machine"

# A consumer in the same SDK: the installed package is found as a staging
# root (CMAKE_FIND_ROOT_PATH), the platform's libraries through it in the
# sysroot; it runs with the sysroot as the target's root.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r examples/consumer "$work/src"
env -u CMAKE_PREFIX_PATH cmake -S "$work/src" -B "$work/build" \
  -DCMAKE_TOOLCHAIN_FILE="$ci_root/cmake/toolchains/$triplet.cmake" -DCMAKE_SYSROOT="$sysroot" \
  -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; ci_fail "configuring the consumer in the sysroot"; }
found=$(sed -n 's/^CONNECTOR_TIMESERVICE_LIBRARY:FILEPATH=//p' "$work/build/CMakeCache.txt")
case "$found" in
  "$sysroot"/*) echo "the consumer found the platform's timeservice library at $found" ;;
  *) ci_fail "the consumer found the platform's timeservice library at '$found', not in $sysroot" ;;
esac
cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 ||
  { tail -n 60 "$work/build.log" >&2; ci_fail "building the consumer in the sysroot"; }
libdir=$(dirname "$library")
"$qemu" -L "$sysroot" -E LD_LIBRARY_PATH="$libdir:/usr/lib/$triplet" "$work/build/connector_consumer" ||
  ci_fail "running the consumer under $qemu -L $sysroot"
echo "sysroot $arch: sysroot $((sysroot_made - start)) s, stand-ins and library $((built - sysroot_made)) s," \
     "checks and consumer $(($(date +%s) - built)) s"
