# zorvat-try as the Windows archive ships it, run under wine from the
# unpacked archive alone, against what README-Windows.md says it prints:
#
#   cmake -DARCHIVE=file.zip -DWINE=wine -DSCRATCH=dir -P check_try.cmake
#
# Nothing in the archive may be named like LabVIEW's run-time (lvrt*.dll,
# lvffrt*.dll), and the try/ folder holds all that the program loads.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${ARCHIVE}" WORKING_DIRECTORY "${SCRATCH}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${ARCHIVE}")
endif()
file(GLOB root LIST_DIRECTORIES true "${SCRATCH}/*")

file(GLOB_RECURSE runtimes "${root}/lvrt*" "${root}/lvffrt*" "${root}/*/lvrt*" "${root}/*/lvffrt*")
if(runtimes)
  message(FATAL_ERROR "the archive holds files named like LabVIEW's run-time: ${runtimes}")
endif()

execute_process(COMMAND "${WINE}" "try/zorvat-try.exe" "(\\d+)-(\\d+)" "tel 12-345"
  WORKING_DIRECTORY "${root}" RESULT_VARIABLE rc OUTPUT_VARIABLE printed ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "try/zorvat-try.exe failed (${rc}):\n${printed}\n${errors}")
endif()
string(REPLACE "\r" "" printed "${printed}")

file(READ "${root}/README-Windows.md" readme)
string(FIND "${readme}" "    try\\zorvat-try.exe \"(\\d+)-(\\d+)\" \"tel 12-345\"" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README-Windows.md no longer shows the command this test runs")
endif()
# What the README shows: every line the program printed after its two echo
# lines, indented as a block.
# (REGEX REPLACE would apply a ^ again after each match: cut by position.)
set(shown "${printed}")
foreach(echo_line 1 2)
  string(FIND "${shown}" "\n" end)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${shown}" ${end} -1 shown)
endforeach()
string(STRIP "${shown}" shown)
string(REPLACE "\n" "\n    " shown "    ${shown}")
string(FIND "${readme}" "${shown}\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README-Windows.md does not show what zorvat-try prints:\n${shown}")
endif()
message(STATUS "try/zorvat-try.exe runs from the archive and prints what the README shows")
