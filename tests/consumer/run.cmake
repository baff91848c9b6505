# Installs the build into a scratch prefix, builds the consumer project
# against it with find_package(zorvat), and runs the example.
#   cmake -DBUILD=... -DSOURCE=... -DSCRATCH=... -DRUNTIME=... -P run.cmake
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${SCRATCH}/prefix"
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}/tests/consumer" -B "${SCRATCH}/build"
  "-DCMAKE_PREFIX_PATH=${SCRATCH}/prefix" "-DEXAMPLE_SOURCE=${SOURCE}/examples/first_match.c"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure failed: ${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${SCRATCH}/build"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "build failed: ${out}")
endif()
execute_process(COMMAND "${SCRATCH}/build/first_match" "${RUNTIME}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}")
set(expected "pair 0: 8..15\npair 1: 8..12\npair 2: 13..15\nmonth: 03\nerror: status 0, code 0, source \"\"\n")
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "the example printed:\n${out}${err}\nexpected:\n${expected}")
endif()
foreach(f include/zorvat.h share/doc/zorvat/docs/labview.md share/doc/zorvat/docs/performance.md
    share/doc/zorvat/zorvat-errors.txt share/doc/zorvat/PCRE-LICENCE)
  if(NOT EXISTS "${SCRATCH}/prefix/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# The installed documents' links resolve among the installed files.
execute_process(COMMAND ${CMAKE_COMMAND} "-DFOLDER=${SCRATCH}/prefix/share/doc/zorvat"
  -P "${SOURCE}/tests/check_links.cmake" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${out}")
endif()
