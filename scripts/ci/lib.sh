# Shared by the CI steps: the source root, the build root, the job count and
# the helpers that configure, build and test one preset. Sourced, not run.
#
# CONNECTOR_BUILD_ROOT (default: build) is where each preset's build tree
# goes, as <root>/<preset>; CONNECTOR_JOBS (default: nproc) the parallelism.
set -euo pipefail
ci_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$ci_root"
build_root=${CONNECTOR_BUILD_ROOT:-build}
case "$build_root" in /*) ;; *) build_root="$ci_root/$build_root" ;; esac
jobs=${CONNECTOR_JOBS:-$(nproc)}

ci_fail() {
  echo "CI FAILED: $*" >&2
  exit 1
}

# ci_configure PRESET: configures the preset into <build root>/PRESET.
ci_configure() {
  local preset=$1
  cmake --preset "$preset" -B "$build_root/$preset" >/dev/null ||
    ci_fail "configuring preset $preset"
}

# ci_build PRESET [TARGET…]
ci_build() {
  local preset=$1
  shift
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  cmake --build "$build_root/$preset" -j "$jobs" "${targets[@]}" >"$build_root/$preset.build.log" 2>&1 || {
    tail -n 60 "$build_root/$preset.build.log" >&2
    ci_fail "building preset $preset (full log: $build_root/$preset.build.log)"
  }
}

# ci_test PRESET: runs every CTest test of the preset's build tree. The
# sanitizer options are those of the preset's test preset, set here because
# the tree may live outside the preset's own binary directory.
ci_test() {
  local preset=$1
  local env=()
  case "$preset" in
    asan) env=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
               UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1) ;;
    tsan) env=(TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1) ;;
  esac
  env "${env[@]}" ctest --test-dir "$build_root/$preset" -j "$jobs" --output-on-failure \
    --timeout 120 --no-tests=error || ci_fail "tests of preset $preset"
}

# ci_ensure_built PRESET [TARGET…]: configures and builds unless a step before
# this one already did (so each step also runs alone).
ci_ensure_built() {
  local preset=$1
  [ -f "$build_root/$preset/CMakeCache.txt" ] || ci_configure "$preset"
  ci_build "$@"
}

# ci_cross_packages ARCH: the packages that the cross build for ARCH (arm64
# or armhf) needs, one a line. Names carry their architecture, the build
# machine's or the target's; scripts/install-deps.sh adds the target's to dpkg
# if need be and installs those that are missing.
ci_cross_packages() {
  local arch=$1 native triplet
  native=$(dpkg --print-architecture)
  case "$arch" in
    arm64) triplet=aarch64-linux-gnu ;;
    armhf) triplet=arm-linux-gnueabihf ;;
    *) ci_fail "ci_cross_packages: no device architecture '$arch'" ;;
  esac
  printf '%s\n' "cmake:$native" "abigail-tools:$native" "qemu-user:$native" "g++-$triplet:$native" \
    "binutils-$triplet:$native" "libc6-dev:$arch" "libboost-dev:$arch" "libgtest-dev:$arch" "libgmock-dev:$arch"
}

# The settings engine's example that the CI steps build against the installed
# package and its packages (find_package(connector COMPONENTS settings), and
# its .cpp files with `pkg-config --cflags --libs connector-settings`), then
# run with one argument, a folder it may write in: examples/<this folder>,
# whose CMake project builds the program named below.
ci_settings_example=consumer-settings
ci_settings_program=connector_settings_consumer
