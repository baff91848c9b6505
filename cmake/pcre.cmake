# PCRE is built outside this tree's build by tools/pcre.sh (verified Debian
# source, fixed configuration) into .deps/pcre-NAME; one NAME per toolchain.
if(CMAKE_TOOLCHAIN_FILE)
  get_filename_component(_zorvat_pcre_name "${CMAKE_TOOLCHAIN_FILE}" NAME_WE)
else()
  set(_zorvat_pcre_name native)
endif()
set(ZORVAT_DEPS_DIR "${CMAKE_CURRENT_SOURCE_DIR}/.deps" CACHE PATH "Where PCRE is fetched and built")
set(ZORVAT_PCRE_PREFIX "${ZORVAT_DEPS_DIR}/pcre-${_zorvat_pcre_name}")

# Run at every configure: it returns at once when the build in the prefix was
# made from the current script and patches, and makes it again when not.
set(_zorvat_pcre_args --name ${_zorvat_pcre_name} --deps "${ZORVAT_DEPS_DIR}")
if(CMAKE_TOOLCHAIN_FILE)
  list(APPEND _zorvat_pcre_args --toolchain "${CMAKE_TOOLCHAIN_FILE}")
endif()
file(GLOB _zorvat_pcre_patches "${CMAKE_CURRENT_SOURCE_DIR}/tools/patches/*.patch")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${CMAKE_CURRENT_SOURCE_DIR}/tools/pcre.sh" ${_zorvat_pcre_patches})
execute_process(
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tools/pcre.sh" ${_zorvat_pcre_args}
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
