# LabVIEW's error-code file, zorvat-errors.txt, written from the library's
# table of codes by a small program at build time. A cross build compiles
# that program with this machine's own compiler: the target's programs do
# not run here.
set(_codes_sources
  "${CMAKE_CURRENT_SOURCE_DIR}/tools/codes/zorvat_codes.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tools/codes/render.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tools/codes/nodes.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tools/codes/options.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/src/engine/codes.cpp")
set(_codes_headers
  "${CMAKE_CURRENT_SOURCE_DIR}/tools/codes/render.h"
  "${CMAKE_CURRENT_SOURCE_DIR}/src/engine/codes.h"
  "${CMAKE_CURRENT_SOURCE_DIR}/include/zorvat.h")
set(ZORVAT_ERROR_FILE "${CMAKE_CURRENT_BINARY_DIR}/zorvat-errors.txt")

if(CMAKE_CROSSCOMPILING)
  find_program(ZORVAT_HOST_CXX NAMES g++ c++ REQUIRED)
  set(_codes_program "${CMAKE_CURRENT_BINARY_DIR}/zorvat-codes-host")
  add_custom_command(
    OUTPUT "${_codes_program}"
    COMMAND "${ZORVAT_HOST_CXX}" -std=c++17 -O1
            "-I${CMAKE_CURRENT_SOURCE_DIR}/include" "-I${CMAKE_CURRENT_SOURCE_DIR}/src"
            "-I${CMAKE_CURRENT_SOURCE_DIR}/tools" ${_codes_sources} -o "${_codes_program}"
    DEPENDS ${_codes_sources} ${_codes_headers}
    COMMENT "Building the error-file writer for this machine"
    VERBATIM)
  set(_codes_depends "${_codes_program}")
else()
  add_executable(zorvat-codes ${_codes_sources})
  target_include_directories(zorvat-codes PRIVATE include src tools)
  target_compile_options(zorvat-codes PRIVATE -Wall -Wextra)
  set(_codes_program "$<TARGET_FILE:zorvat-codes>")
  set(_codes_depends zorvat-codes)
endif()

add_custom_command(
  OUTPUT "${ZORVAT_ERROR_FILE}"
  COMMAND "${_codes_program}" --error-file "${ZORVAT_ERROR_FILE}"
  DEPENDS ${_codes_depends}
  COMMENT "Writing zorvat-errors.txt"
  VERBATIM)
add_custom_target(zorvat_error_file ALL DEPENDS "${ZORVAT_ERROR_FILE}")
