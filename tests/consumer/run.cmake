# Installs the build into a scratch prefix, builds the consumer project
# against it with find_package(zorvat), and runs the example.
#   cmake -DBUILD=... -DSOURCE=... -DSCRATCH=... -DRUNTIME=...
#         [-DTOOLCHAIN=... -DEMULATOR="WORDS"] -P run.cmake
# A cross build's consumer is built with the same toolchain file and run
# under the emulator.
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${SCRATCH}/prefix"
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
set(cross "")
set(emulator "")
if(TOOLCHAIN)
  # The toolchain looks for packages only under the target's root: name the
  # package's folder itself.
  file(GLOB_RECURSE config "${SCRATCH}/prefix/*/zorvatConfig.cmake")
  get_filename_component(config_dir "${config}" DIRECTORY)
  set(cross "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}" "-Dzorvat_DIR=${config_dir}")
  separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}/tests/consumer" -B "${SCRATCH}/build"
  "-DCMAKE_PREFIX_PATH=${SCRATCH}/prefix" "-DEXAMPLE_SOURCE=${SOURCE}/examples/first_match.c"
  ${cross}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure failed: ${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${SCRATCH}/build"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "build failed: ${out}")
endif()
execute_process(COMMAND ${emulator} "${SCRATCH}/build/first_match" "${RUNTIME}"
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
