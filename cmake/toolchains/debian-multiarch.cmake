# Shared by the toolchain files of this folder: a Debian cross compiler
# (CONNECTOR_CROSS_TRIPLET-g++), with the target's libraries taken either from
# an SDK's sysroot or, without one, from Debian's multiarch packages installed
# beside the build machine's own.
#
# Sysroot: -DCMAKE_SYSROOT=<dir>, or else the environment variable
# SDKTARGETSYSROOT, which an SDK's environment script sets. Then the compiler
# and linker get --sysroot=<dir>, find_library, find_path and find_package
# look inside the sysroot only (programs stay the build machine's), the
# try-compiles get the same sysroot, and the emulator takes the sysroot as the
# target's root. Debian's cross compiler keeps its own C and C++ runtime
# (/usr/<triplet>) ahead of the sysroot's, so the sysroot needs the target's
# libraries and headers (Boost, the platform's libraries) but no compiler
# runtime of its own.
#
# Without a sysroot: Boost, GoogleTest and gMock are those of the multiarch
# packages under /usr/lib/<triplet>. The compiler links the C and C++ runtime
# from its own copy under /usr/<triplet> (the same glibc release); at run time
# the programs load the multiarch libc6:<arch> and libstdc++6:<arch>, the
# runtime that the multiarch Boost and GoogleTest are built against.
#
# Emulation: qemu-user with the target's root as -L: the sysroot, or "/"
# without one, so that the program's loader (/lib/ld-linux-*.so.*) and its
# libraries are those of the multiarch packages. With the cross toolchain's
# copy as the root (-L /usr/<triplet>) threaded armhf programs crash under
# qemu-arm. CTest and gtest_discover_tests prefix every test program with it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CONNECTOR_CROSS_PROCESSOR})
set(CMAKE_LIBRARY_ARCHITECTURE ${CONNECTOR_CROSS_TRIPLET})

# Debian's cross compiler, unless another one is given (-DCMAKE_CXX_COMPILER=
# the SDK's own g++, whose C and C++ runtime are the device's: Debian's links
# its own, glibc and libstdc++ of this distribution, whatever the sysroot).
if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER ${CONNECTOR_CROSS_TRIPLET}-gcc)
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER ${CONNECTOR_CROSS_TRIPLET}-g++)
endif()

# find_package and find_library look in the target's multiarch folders
# (/usr/lib/<triplet>/cmake/…, /usr/lib/<triplet>, inside the sysroot if there
# is one) through CMAKE_LIBRARY_ARCHITECTURE; the build machine's
# /usr/lib/x86_64-linux-gnu is not among the places searched. Programs (readelf, bash, …) are the
# build machine's; the binutils of the target come with the compiler
# (CMAKE_NM, CMAKE_READELF, CMAKE_OBJDUMP are <triplet>-nm and so on).

# The sysroot, from the cache (-DCMAKE_SYSROOT, which wins) or else the SDK's
# environment. Taken from the environment, it is kept in the cache, so that a
# later run of CMake in the same tree (`cmake --build` re-running it after a
# change, a shell without the SDK's environment) keeps building for it: the
# cached results of the first run (library paths, compiler checks) point into
# it. A later run whose SDKTARGETSYSROOT names another sysroot is an error; a
# tree is for one sysroot. The try-compiles read this file again in a project
# of their own, where only the variables named in
# CMAKE_TRY_COMPILE_PLATFORM_VARIABLES are passed on.
if(NOT CMAKE_SYSROOT AND NOT "$ENV{SDKTARGETSYSROOT}" STREQUAL "")
  set(CMAKE_SYSROOT "$ENV{SDKTARGETSYSROOT}" CACHE PATH
      "The target's sysroot (taken from SDKTARGETSYSROOT by the first run of CMake)")
  set(CONNECTOR_SYSROOT_FROM_ENVIRONMENT "$ENV{SDKTARGETSYSROOT}" CACHE INTERNAL "")
endif()
if(CONNECTOR_SYSROOT_FROM_ENVIRONMENT AND NOT "$ENV{SDKTARGETSYSROOT}" STREQUAL "" AND
   NOT "$ENV{SDKTARGETSYSROOT}" STREQUAL "${CONNECTOR_SYSROOT_FROM_ENVIRONMENT}")
  message(FATAL_ERROR "this build tree is for the sysroot ${CONNECTOR_SYSROOT_FROM_ENVIRONMENT} (SDKTARGETSYSROOT of its first run), "
                      "not for SDKTARGETSYSROOT=$ENV{SDKTARGETSYSROOT}: configure a fresh build tree for another sysroot")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CMAKE_SYSROOT)
if(CMAKE_SYSROOT)
  if(NOT IS_DIRECTORY "${CMAKE_SYSROOT}")
    message(FATAL_ERROR "the sysroot '${CMAKE_SYSROOT}' (CMAKE_SYSROOT or SDKTARGETSYSROOT) is no directory")
  endif()
  # Libraries, headers and packages of the target come from the sysroot
  # alone, never from the build machine's /usr.
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
  set(connector_cross_target_root "${CMAKE_SYSROOT}")
else()
  set(connector_cross_target_root /)
endif()

find_program(CONNECTOR_CROSS_QEMU_EXECUTABLE ${CONNECTOR_CROSS_QEMU})
if(CONNECTOR_CROSS_QEMU_EXECUTABLE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CONNECTOR_CROSS_QEMU_EXECUTABLE} -L "${connector_cross_target_root}")
else()
  message(WARNING "${CONNECTOR_CROSS_QEMU} not found (package qemu-user): the tests cannot run "
                  "on this machine; scripts/ci/cross.sh installs it")
endif()
