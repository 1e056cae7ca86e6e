# Shared by the Debian cross toolchains: QUOBI_CROSS_TRIPLE and QUOBI_CROSS_QEMU are set first.
# The libraries are the multiarch :arch packages (/usr/lib/<triple>, headers in /usr/include), so
# no sysroot; programs (javac, python) stay the build machine's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QUOBI_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUOBI_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${QUOBI_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${QUOBI_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
# Target programs (tests, and the runner and level tool the tests start) run under qemu-user.
# "-L /" takes the loader and libraries from the multiarch folders; the cross toolchain's own
# folder (/usr/<triple>) pairs its loader with another libc and hangs at the first thread.
# Through the emulator, not binfmt, which would change the machine's kernel settings.
find_program(QUOBI_QEMU ${QUOBI_CROSS_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUOBI_QEMU} -L /)
