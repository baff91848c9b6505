# Shared by the two MinGW-w64 toolchain files, which set _zorvat_triplet and
# CMAKE_SYSTEM_PROCESSOR first. Debian's POSIX-thread variant is used, whose
# libstdc++ has std::thread and std::mutex for the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${_zorvat_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_zorvat_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_zorvat_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_zorvat_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
