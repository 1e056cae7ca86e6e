# arm64 (arm64-v8a phones) with Debian's crossbuild-essential-arm64, tests under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUOBI_CROSS_TRIPLE aarch64-linux-gnu)
set(QUOBI_CROSS_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
