# 32-bit ARM with hardware floating point (armhf) with Debian's cross compiler
# g++-arm-linux-gnueabihf, against Debian's multiarch packages of the target
# (libboost-*-dev:armhf, libgtest-dev:armhf, ...), whose files live under
# /usr/lib/arm-linux-gnueabihf. Test programs run under qemu-user. See
# docs/architectures.md.
set(CONNECTOR_CROSS_TRIPLET arm-linux-gnueabihf)
set(CONNECTOR_CROSS_PROCESSOR armv7l)
set(CONNECTOR_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
