# Cross build for 32-bit Windows with Debian's MinGW-w64. The file's name is
# the name PCRE's build folder gets (cmake/pcre.cmake).
set(_zorvat_triplet i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
