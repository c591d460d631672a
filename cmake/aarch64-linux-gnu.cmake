# Cross-compiling for aarch64 Linux with clang and Debian's cross libraries
# (libc6-dev-arm64-cross, libstdc++-12-dev-arm64-cross,
# libgcc-12-dev-arm64-cross, binutils-aarch64-linux-gnu). qemu-aarch64 runs
# its programs: `qemu-aarch64 -L /usr/aarch64-linux-gnu PROGRAM` those linked
# with shared libraries, without -L the static ones (which this project's
# own cross build makes of its tests).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KAV_TARGET aarch64-linux-gnu)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_ASM_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${KAV_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${KAV_TARGET})
set(CMAKE_ASM_COMPILER_TARGET ${KAV_TARGET})
set(CMAKE_FIND_ROOT_PATH /usr/${KAV_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
