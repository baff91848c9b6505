# The ARM build's tests, run on the Linux build machine under qemu's
# user-mode emulator. The toolchain file sets CMAKE_CROSSCOMPILING_EMULATOR
# (qemu-arm with the cross C library as the root for the target's own files),
# which CTest puts before every test program of the build, and which
# GoogleTest's discovery uses to list each program's cases: natively and
# under qemu each case is a test of its own. The children that tests start
# run under it too (tests/support/dynlib_posix.cpp), and so does pcretest
# under PCRE's RunTest (cmake/pcretest.cmake).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR "an ARM build's tests need CMAKE_CROSSCOMPILING_EMULATOR (the toolchain file sets it)")
endif()
list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 _zorvat_qemu)
find_program(ZORVAT_QEMU "${_zorvat_qemu}" REQUIRED)

include(${CMAKE_CURRENT_LIST_DIR}/googletest.cmake)
