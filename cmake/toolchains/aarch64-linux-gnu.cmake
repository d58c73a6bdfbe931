# 64-bit ARM (arm64) with Debian's cross compiler g++-aarch64-linux-gnu,
# against Debian's multiarch packages of the target (libboost-*-dev:arm64,
# libgtest-dev:arm64, ...), whose files live under /usr/lib/aarch64-linux-gnu.
# Test programs run under qemu-user. See docs/architectures.md.
set(CONNECTOR_CROSS_TRIPLET aarch64-linux-gnu)
set(CONNECTOR_CROSS_PROCESSOR aarch64)
set(CONNECTOR_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
