# PCRE's own test suite, run against the library's export table. pcretest is
# built from the same verified source and the same generated config.h and
# pcre.h as the PCRE inside the library, but takes every pcre_* name and the
# POSIX functions from libzorvat. What it needs beyond the export table is
# compiled into it from PCRE's sources: the compiled-pattern printer, the
# byte-order fix-up for reloaded patterns, and the JIT stack functions (stubs
# in a build without JIT). pcretest.c itself carries copies of the tables it
# reads.
set(ZORVAT_PCRETEST_DIR "${CMAKE_BINARY_DIR}/pcretest")
add_executable(pcretest
  "${ZORVAT_PCRE_SOURCE_DIR}/pcretest.c"
  "${ZORVAT_PCRE_SOURCE_DIR}/pcre_printint.c"
  "${ZORVAT_PCRE_SOURCE_DIR}/pcre_byte_order.c"
  "${ZORVAT_PCRE_SOURCE_DIR}/pcre_jit_compile.c")
target_include_directories(pcretest PRIVATE "${ZORVAT_PCRE_BUILD_DIR}" "${ZORVAT_PCRE_SOURCE_DIR}")
# PCRE_STATIC keeps every declaration plain: on Windows the functions then
# come through the import library, the variables through auto-import, and the
# helpers above link locally instead of as dllimport.
target_compile_definitions(pcretest PRIVATE HAVE_CONFIG_H PCRE_STATIC)
target_link_libraries(pcretest PRIVATE zorvat)
set_target_properties(pcretest PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ZORVAT_PCRETEST_DIR}")

# RunTest runs ./pcretest from its working directory and leaves its scratch
# files there. Test 12 needs JIT, tests 17 to 26 the 16- and 32-bit
# libraries; every other one applies and must run: a skip is a failure
# (test 3 needs the fr_FR locale that tools/setup.sh generates).
if(WIN32 AND ZORVAT_UNDER_WINE)
  # Under wine: pcretest.exe beside its own copy of zorvat.dll, since its
  # folder is the one RunTest needs to work in. Test 3 is left out: wine's
  # French locale classifies a few cp1252 characters (0x88, 0xb2, 0xb3,
  # 0xb9) unlike Windows, so no expected output of PCRE's matches it.
  add_custom_command(TARGET pcretest POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "$<TARGET_FILE:zorvat>"
            "${ZORVAT_PCRETEST_DIR}/")
  add_test(NAME pcre.RunTest
    COMMAND ${CMAKE_COMMAND} -E env "srcdir=${ZORVAT_PCRE_SOURCE_DIR}"
      sh "${ZORVAT_PCRE_SOURCE_DIR}/RunTest" 1 2 4-11 13-16
      sim "${CMAKE_SOURCE_DIR}/tests/support/wine_program.sh"
    WORKING_DIRECTORY "${ZORVAT_PCRETEST_DIR}")
  set_tests_properties(pcre.RunTest PROPERTIES
    FAIL_REGULAR_EXPRESSION "Skipped|Cannot test|Cannot run"
    FIXTURES_REQUIRED wine ENVIRONMENT "${ZORVAT_WINE_ENVIRONMENT}")
elseif(UNIX AND ZORVAT_UNDER_QEMU)
  # Under qemu: RunTest's "sim" runs each pcretest under the emulator, which
  # the shell could not start by itself. Every test runs, 3 too: the ARM C
  # library reads the build machine's fr_FR locale.
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " _zorvat_sim)
  add_test(NAME pcre.RunTest
    COMMAND ${CMAKE_COMMAND} -E env "srcdir=${ZORVAT_PCRE_SOURCE_DIR}"
      sh "${ZORVAT_PCRE_SOURCE_DIR}/RunTest" 1-11 13-16 sim "${_zorvat_sim}"
    WORKING_DIRECTORY "${ZORVAT_PCRETEST_DIR}")
  set_tests_properties(pcre.RunTest PROPERTIES
    FAIL_REGULAR_EXPRESSION "Skipped|Cannot test|Cannot run")
elseif(UNIX)
  add_test(NAME pcre.RunTest
    COMMAND ${CMAKE_COMMAND} -E env "srcdir=${ZORVAT_PCRE_SOURCE_DIR}"
      sh "${ZORVAT_PCRE_SOURCE_DIR}/RunTest" 1-11 13-16
    WORKING_DIRECTORY "${ZORVAT_PCRETEST_DIR}")
  set_tests_properties(pcre.RunTest PROPERTIES
    FAIL_REGULAR_EXPRESSION "Skipped|Cannot test|Cannot run")
endif()
