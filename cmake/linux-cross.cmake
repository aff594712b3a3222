# Cross-builds palgrid for another Linux processor with Debian's cross compilers
# (g++-aarch64-linux-gnu, g++-arm-linux-gnueabihf, g++-s390x-linux-gnu), and runs every test
# program, and every run of palgrid the tests make, under qemu user-mode emulation
# (qemu-user-static). Set on the command line:
#   PALGRID_TARGET  the GNU triple: aarch64-linux-gnu, arm-linux-gnueabihf, s390x-linux-gnu, or
#                   x86_64-linux-gnu for this processor's own kind emulated without AVX-512
#   PALGRID_QEMU    the emulator: qemu-aarch64-static, qemu-arm-static, qemu-s390x-static,
#                   qemu-x86_64-static
#   PALGRID_SYSROOT the folder that holds the target's libc6, zlib1g and zlib1g-dev packages,
#                   unpacked (see .ci/cross); / for x86_64-linux-gnu, this machine's own
# The programs link the target's C library and zlib dynamically: export QEMU_LD_PREFIX as the
# same folder (its loader, libc, character-set converters and libz.so.1).
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PALGRID_TARGET PALGRID_QEMU PALGRID_SYSROOT)
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${PALGRID_TARGET}")
set(CMAKE_C_COMPILER ${PALGRID_TARGET}-gcc)
set(CMAKE_CXX_COMPILER ${PALGRID_TARGET}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PALGRID_QEMU})
# The cross compiler's own libraries, then the target's packages: find_package(ZLIB) finds
# zlib.h in PALGRID_SYSROOT/usr/include and libz.so in PALGRID_SYSROOT/usr/lib/TRIPLE.
set(CMAKE_FIND_ROOT_PATH /usr/${PALGRID_TARGET} ${PALGRID_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# No run path to the sysroot's usr/lib/TRIPLE, where libz.so lies: the target's loader finds
# libz.so.1 in its own lib/TRIPLE, through QEMU_LD_PREFIX, as on a machine of the target's.
set(CMAKE_SKIP_BUILD_RPATH ON)
# The C++ runtime linked in, so that the emulator needs only the target's C library and zlib.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")
