# Cross build for NI Linux Real-Time on 32-bit ARM (CompactRIO, myRIO:
# ARMv7-A Cortex-A9 with VFPv3) with Debian's arm-linux-gnueabi compilers.
# The targets use the soft-float calling convention (gnueabi, not gnueabihf),
# so floating-point arguments travel in integer registers while the code
# itself may use the VFP unit (softfp). The file's name is the name PCRE's
# build folder gets (cmake/pcre.cmake).
set(CMAKE_SYSTEM_NAME Linux)
# What uname -m says on the target.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(_zorvat_triplet arm-linux-gnueabi)
set(CMAKE_C_COMPILER ${_zorvat_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${_zorvat_triplet}-g++)

# The _INIT flags start every build's flags, PCRE's too (tools/pcre.sh gives
# its own flags through CFLAGS, which CMake adds to these). A CMAKE_C_FLAGS
# or CMAKE_CXX_FLAGS given on the command line replaces them: repeat them
# there.
set(_zorvat_arm_flags "-march=armv7-a -mtune=cortex-a9 -mfpu=vfpv3 -mfloat-abi=softfp")
set(CMAKE_C_FLAGS_INIT "${_zorvat_arm_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_zorvat_arm_flags}")

set(CMAKE_FIND_ROOT_PATH /usr/${_zorvat_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The build's programs run on the build machine under qemu's user-mode
# emulator, with the cross C library as the root for the target's own files
# (its loader, libc, libstdc++).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/${_zorvat_triplet})
