# 32-bit ARM with hardware floats (armeabi-v7a phones) with Debian's crossbuild-essential-armhf,
# tests under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(QUOBI_CROSS_TRIPLE arm-linux-gnueabihf)
set(QUOBI_CROSS_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
# GCC notes where the 32-bit ARM calling convention changed in GCC 7.1 and 10.1; every object
# here is built by one compiler, so the notes only bury real warnings.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
