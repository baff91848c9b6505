# GoogleTest from Debian's sources, built with this build's tool chain; it
# defines the GTest:: targets that find_package gives natively. For the cross
# builds: MinGW-w64 (tests/wine.cmake) and ARM (tests/qemu.cmake).
set(ZORVAT_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory("${ZORVAT_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
