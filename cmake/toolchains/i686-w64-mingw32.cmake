# Cross build for 32-bit Windows with Debian's MinGW-w64 (the POSIX-thread
# variant, whose libstdc++ has std::thread and std::mutex for the tests).
# The file's name is the name PCRE's build folder gets (cmake/pcre.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(_zorvat_triplet i686-w64-mingw32)
set(CMAKE_C_COMPILER ${_zorvat_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_zorvat_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_zorvat_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_zorvat_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
