# Cross-builds palgrid for another Linux processor with Debian's cross compilers
# (g++-aarch64-linux-gnu, g++-arm-linux-gnueabihf, g++-s390x-linux-gnu), and runs every test
# program, and every run of palgrid the tests make, under qemu user-mode emulation
# (qemu-user-static). Set on the command line:
#   PALGRID_TARGET  the GNU triple: aarch64-linux-gnu, arm-linux-gnueabihf, s390x-linux-gnu, or
#                   x86_64-linux-gnu for this processor's own kind emulated without AVX-512
#   PALGRID_QEMU    the emulator: qemu-aarch64-static, qemu-arm-static, qemu-s390x-static,
#                   qemu-x86_64-static
# The programs link the target's C library dynamically: export QEMU_LD_PREFIX as a folder
# that holds the target's libc6 package (its loader, libc and character-set converters).
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PALGRID_TARGET PALGRID_QEMU)
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${PALGRID_TARGET}")
set(CMAKE_C_COMPILER ${PALGRID_TARGET}-gcc)
set(CMAKE_CXX_COMPILER ${PALGRID_TARGET}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PALGRID_QEMU})
set(CMAKE_FIND_ROOT_PATH /usr/${PALGRID_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The C++ runtime linked in, so that the emulator needs only the target's C library.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")
