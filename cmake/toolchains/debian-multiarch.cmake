# Shared by the toolchain files of this folder: a Debian cross compiler
# (CONNECTOR_CROSS_TRIPLET-g++) with the target's libraries taken from
# Debian's multiarch packages, installed beside the build machine's own.
#
# Libraries: Boost, GoogleTest and gMock are those of the multiarch packages
# under /usr/lib/<triplet>. The compiler links the C and C++ runtime from its
# own copy under /usr/<triplet> (the same glibc release); at run time the
# programs load the multiarch libc6:<arch> and libstdc++6:<arch>, the
# runtime that the multiarch Boost and GoogleTest are built against.
#
# Emulation: qemu-user with "/" as the target's root, so that the program's
# loader (/lib/ld-linux-*.so.*) and its libraries are those of the multiarch
# packages. With the cross toolchain's copy as the root (-L /usr/<triplet>)
# threaded armhf programs crash under qemu-arm. CTest and
# gtest_discover_tests prefix every test program with it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CONNECTOR_CROSS_PROCESSOR})
set(CMAKE_LIBRARY_ARCHITECTURE ${CONNECTOR_CROSS_TRIPLET})

set(CMAKE_C_COMPILER ${CONNECTOR_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CONNECTOR_CROSS_TRIPLET}-g++)

# find_package and find_library look in the target's multiarch folders
# (/usr/lib/<triplet>/cmake/…, /usr/lib/<triplet>) through
# CMAKE_LIBRARY_ARCHITECTURE; the build machine's /usr/lib/x86_64-linux-gnu
# is not among the places searched. Programs (readelf, bash, …) are the
# build machine's; the binutils of the target come with the compiler
# (CMAKE_NM, CMAKE_READELF, CMAKE_OBJDUMP are <triplet>-nm and so on).

find_program(CONNECTOR_CROSS_QEMU_EXECUTABLE ${CONNECTOR_CROSS_QEMU})
if(CONNECTOR_CROSS_QEMU_EXECUTABLE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CONNECTOR_CROSS_QEMU_EXECUTABLE} -L /)
else()
  message(WARNING "${CONNECTOR_CROSS_QEMU} not found (package qemu-user): the tests cannot run "
                  "on this machine; scripts/ci/cross.sh installs it")
endif()
