# PCRE is built outside this tree's build by tools/pcre.sh (verified Debian
# source, fixed configuration) into .deps/pcre-NAME; one NAME per toolchain,
# and one per instrumented build (the sanitizers' and the fuzzer's, which
# compile PCRE with their own flags so that it is checked and covered as the
# library is):
#   ZORVAT_PCRE_CFLAGS      extra C flags for PCRE (empty: as shipped)
#   ZORVAT_PCRE_FLAVOUR     NAME of such a build, required with the flags;
#                           it is compiled with this build's C compiler
#
# For the rest of the build, and for other dependencies built the same way
# (bench/ builds Google Benchmark for MinGW-w64 into .deps):
#   ZORVAT_DEPS_DIR         where dependencies are fetched and built (cache)
#   ZORVAT_DEPS_NAME        this toolchain's name in it: "native", or the
#                           toolchain file's name without .cmake
#   ZORVAT_PCRE_PREFIX      PCRE's install prefix (include/, lib/)
#   ZORVAT_PCRE_SOURCE_DIR  the patched source PCRE was built from
#   ZORVAT_PCRE_BUILD_DIR   PCRE's build folder (its config.h and pcre.h)
#   zorvat::pcre            the target to link
if(CMAKE_TOOLCHAIN_FILE)
  get_filename_component(ZORVAT_DEPS_NAME "${CMAKE_TOOLCHAIN_FILE}" NAME_WE)
else()
  set(ZORVAT_DEPS_NAME native)
endif()
set(ZORVAT_DEPS_DIR "${CMAKE_CURRENT_SOURCE_DIR}/.deps" CACHE PATH "Where PCRE is fetched and built")
set(ZORVAT_PCRE_CFLAGS "" CACHE STRING "Extra C flags PCRE is built with (instrumented builds)")
set(ZORVAT_PCRE_FLAVOUR "" CACHE STRING "Name of PCRE's folder in .deps for ZORVAT_PCRE_CFLAGS")
if(ZORVAT_PCRE_FLAVOUR)
  set(_zorvat_pcre_name ${ZORVAT_PCRE_FLAVOUR})
elseif(ZORVAT_PCRE_CFLAGS)
  # The shipped builds' PCRE must never hold instrumented code.
  message(FATAL_ERROR "ZORVAT_PCRE_CFLAGS needs a ZORVAT_PCRE_FLAVOUR to name its folder")
else()
  set(_zorvat_pcre_name ${ZORVAT_DEPS_NAME})
endif()
set(ZORVAT_PCRE_PREFIX "${ZORVAT_DEPS_DIR}/pcre-${_zorvat_pcre_name}")

# Run at every configure: it returns at once when the build in the prefix was
# made from the current script, patches, compiler and flags, and makes it
# again when not.
set(_zorvat_pcre_args --name ${_zorvat_pcre_name} --deps "${ZORVAT_DEPS_DIR}")
if(CMAKE_TOOLCHAIN_FILE)
  list(APPEND _zorvat_pcre_args --toolchain "${CMAKE_TOOLCHAIN_FILE}")
endif()
set(_zorvat_pcre_env "")
if(ZORVAT_PCRE_FLAVOUR)
  list(APPEND _zorvat_pcre_args --cflags "${ZORVAT_PCRE_CFLAGS}")
  # The compiler the flags are for; a configure that CMake runs again by
  # itself does not have the CC the first one was given.
  if(NOT CMAKE_TOOLCHAIN_FILE)
    set(_zorvat_pcre_env "CC=${CMAKE_C_COMPILER}")
  endif()
endif()
# CONFIGURE_DEPENDS: a new patch file, not only a changed one, configures
# (and so rebuilds PCRE) again.
file(GLOB _zorvat_pcre_patches CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tools/patches/*.patch")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${CMAKE_CURRENT_SOURCE_DIR}/tools/pcre.sh" "${CMAKE_CURRENT_SOURCE_DIR}/tools/debian-source.sh"
  ${_zorvat_pcre_patches})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${_zorvat_pcre_env}
    bash "${CMAKE_CURRENT_SOURCE_DIR}/tools/pcre.sh" ${_zorvat_pcre_args}
  OUTPUT_QUIET
  RESULT_VARIABLE _zorvat_pcre_rc)
if(NOT _zorvat_pcre_rc EQUAL 0)
  message(FATAL_ERROR "tools/pcre.sh failed")
endif()

set(ZORVAT_PCRE_SOURCE_DIR "${ZORVAT_DEPS_DIR}/src/pcre-8.39")
set(ZORVAT_PCRE_BUILD_DIR "${ZORVAT_DEPS_DIR}/build-pcre-${_zorvat_pcre_name}")

add_library(zorvat_pcre_core STATIC IMPORTED)
set_target_properties(zorvat_pcre_core PROPERTIES
  IMPORTED_LOCATION "${ZORVAT_PCRE_PREFIX}/lib/libpcre.a")
add_library(zorvat_pcre_posix STATIC IMPORTED)
set_target_properties(zorvat_pcre_posix PROPERTIES
  IMPORTED_LOCATION "${ZORVAT_PCRE_PREFIX}/lib/libpcreposix.a")
add_library(zorvat_pcre INTERFACE)
target_include_directories(zorvat_pcre INTERFACE "${ZORVAT_PCRE_PREFIX}/include")
target_compile_definitions(zorvat_pcre INTERFACE PCRE_STATIC)
target_link_libraries(zorvat_pcre INTERFACE zorvat_pcre_posix zorvat_pcre_core)
add_library(zorvat::pcre ALIAS zorvat_pcre)
