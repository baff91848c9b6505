# The Windows build's tests, run under wine on the Linux build machine.
#
# Every wine process of a build shares one prefix under the build folder; a
# CTest fixture makes it once before the first test and waits for the wine
# server to end after the last, so that nothing outlives ctest.
find_program(ZORVAT_WINE wine REQUIRED)
find_program(ZORVAT_WINEBOOT wineboot REQUIRED)
find_program(ZORVAT_WINESERVER wineserver REQUIRED)
set(ZORVAT_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "The wine prefix of the tests")
set(CMAKE_CROSSCOMPILING_EMULATOR "${ZORVAT_WINE}")

# wine.env holds the rest of the environment, shared with bench/run.
set(_zorvat_wine_env "${CMAKE_CURRENT_LIST_DIR}/wine.env")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_zorvat_wine_env}")
file(STRINGS "${_zorvat_wine_env}" _zorvat_wine_lines REGEX "^[A-Z_]+=")
set(ZORVAT_WINE_ENVIRONMENT "WINEPREFIX=${ZORVAT_WINEPREFIX}" ${_zorvat_wine_lines})

add_test(NAME wine_prefix COMMAND sh -c
  "[ -f \"$WINEPREFIX/system.reg\" ] || \"$0\" --init" "${ZORVAT_WINEBOOT}")
add_test(NAME wine_server_stop COMMAND "${ZORVAT_WINESERVER}" --wait)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine
  ENVIRONMENT "${ZORVAT_WINE_ENVIRONMENT}")
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine
  ENVIRONMENT "${ZORVAT_WINE_ENVIRONMENT}")

function(zorvat_add_wine_test target)
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600
    ENVIRONMENT "${ZORVAT_WINE_ENVIRONMENT}")
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/googletest.cmake)
