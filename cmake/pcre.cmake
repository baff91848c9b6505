# PCRE is built outside this tree's build by tools/pcre.sh (verified Debian
# source, fixed configuration) into .deps/pcre-NAME; one NAME per toolchain.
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
set(ZORVAT_PCRE_PREFIX "${ZORVAT_DEPS_DIR}/pcre-${ZORVAT_DEPS_NAME}")

# Run at every configure: it returns at once when the build in the prefix was
# made from the current script and patches, and makes it again when not.
set(_zorvat_pcre_args --name ${ZORVAT_DEPS_NAME} --deps "${ZORVAT_DEPS_DIR}")
if(CMAKE_TOOLCHAIN_FILE)
  list(APPEND _zorvat_pcre_args --toolchain "${CMAKE_TOOLCHAIN_FILE}")
endif()
file(GLOB _zorvat_pcre_patches "${CMAKE_CURRENT_SOURCE_DIR}/tools/patches/*.patch")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${CMAKE_CURRENT_SOURCE_DIR}/tools/pcre.sh" "${CMAKE_CURRENT_SOURCE_DIR}/tools/debian-source.sh"
  ${_zorvat_pcre_patches})
execute_process(
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tools/pcre.sh" ${_zorvat_pcre_args}
  OUTPUT_QUIET
  RESULT_VARIABLE _zorvat_pcre_rc)
if(NOT _zorvat_pcre_rc EQUAL 0)
  message(FATAL_ERROR "tools/pcre.sh failed")
endif()

set(ZORVAT_PCRE_SOURCE_DIR "${ZORVAT_DEPS_DIR}/src/pcre-8.39")
set(ZORVAT_PCRE_BUILD_DIR "${ZORVAT_DEPS_DIR}/build-pcre-${ZORVAT_DEPS_NAME}")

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
