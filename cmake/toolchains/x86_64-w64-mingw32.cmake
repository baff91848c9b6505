# Cross build for 64-bit Windows with Debian's MinGW-w64. The file's name is
# the name PCRE's build folder gets (cmake/pcre.cmake).
set(_zorvat_triplet x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
