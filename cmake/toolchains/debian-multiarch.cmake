# Shared by the toolchain files of this folder: a Debian cross compiler
# (CONNECTOR_CROSS_TRIPLET-g++) with the target's libraries taken from
# Debian's multiarch packages, installed beside the build machine's own.
#
# Libraries: the program links, and later runs, against the multiarch
# libraries under /usr/lib/<triplet> (libc6:<arch>, libstdc++6:<arch>, Boost,
# GoogleTest), not the cross toolchain's private copy of the C library under
# /usr/<triplet>: the multiarch Boost and GoogleTest are built against the
# former, and threaded programs run under emulation with it.
#
# Emulation: qemu-user with "/" as the target's root, so that the program's
# loader (/lib/ld-linux-*.so.*) and its libraries are those of the multiarch
# packages. CTest and gtest_discover_tests prefix every test program with it.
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
