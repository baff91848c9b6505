# The archive's README lists what the archive holds, and nothing else:
#
#   cmake -DARCHIVE=file.zip|file.tar.gz -DREADME=README.md -DCONTENTS=list -P check_readme.cmake
#
# Its section "What is in this folder" names files in backticks or as links;
# each file name there must be in the package (a * matches as in a shell),
# and each path of the contents list must be named there.
cmake_minimum_required(VERSION 3.20)
get_filename_component(_name "${ARCHIVE}" NAME)
set(folder "${CMAKE_CURRENT_BINARY_DIR}/readme-${_name}")
file(REMOVE_RECURSE "${folder}")
file(MAKE_DIRECTORY "${folder}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${ARCHIVE}" WORKING_DIRECTORY "${folder}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${ARCHIVE}")
endif()
file(GLOB top LIST_DIRECTORIES true "${folder}/*")
list(LENGTH top count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${ARCHIVE} does not hold one folder")
endif()
set(root "${top}")

if(NOT EXISTS "${root}/${README}")
  message(FATAL_ERROR "${ARCHIVE} has no ${README}")
endif()
file(READ "${root}/${README}" text)
string(FIND "${text}" "\n## What is in this folder\n" begin)
if(begin EQUAL -1)
  message(FATAL_ERROR "${README} has no section \"What is in this folder\"")
endif()
string(SUBSTRING "${text}" ${begin} -1 section)
string(SUBSTRING "${section}" 1 -1 section)
string(FIND "${section}" "\n## " end)
if(NOT end EQUAL -1)
  string(SUBSTRING "${section}" 0 ${end} section)
endif()

set(named "")
string(REGEX MATCHALL "`[^` ]+`" quoted "${section}")
foreach(token IN LISTS quoted)
  string(REGEX REPLACE "^`(.*)`$" "\\1" token "${token}")
  list(APPEND named "${token}")
endforeach()
string(REGEX MATCHALL "\\]\\([^)#]+" linked "${section}")
# Brackets in a list's elements change how CMake splits it: drop them first.
string(REPLACE "](" "" linked "${linked}")
list(APPEND named ${linked})

set(faults "")
set(patterns "")
foreach(token IN LISTS named)
  # A file's name has a dot or a slash, or is a licence's capitals; other words (an
  # archive's name, what uname prints) name no file.
  file(GLOB found LIST_DIRECTORIES false "${root}/${token}")
  if(token MATCHES "[./]|^[A-Z-]+$" AND NOT found AND NOT EXISTS "${root}/${token}"
     AND NOT IS_SYMLINK "${root}/${token}")
    list(APPEND faults "${README} names ${token}, which the archive does not hold")
  endif()
  string(REPLACE "." "\\." pattern "${token}")
  string(REPLACE "*" ".*" pattern "${pattern}")
  list(APPEND patterns "^${pattern}$")
endforeach()

file(STRINGS "${CONTENTS}" paths)
foreach(path IN LISTS paths)
  string(REGEX REPLACE " -> .*$" "" path "${path}")
  set(listed FALSE)
  foreach(pattern IN LISTS patterns)
    if(path MATCHES "${pattern}")
      set(listed TRUE)
    endif()
  endforeach()
  if(NOT listed)
    list(APPEND faults "${README} does not list ${path}")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "the README and the archive disagree:\n  ${text}")
endif()
list(LENGTH paths count)
message(STATUS "${README} lists the ${count} paths of ${_name}")
