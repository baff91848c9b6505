# The names check of cmake/unity.cmake: reads each object's own functions
# with nm and fails when two objects define one name (namespace included,
# parameters left off, so that overloads count as one name).
#
#   cmake -DNM=... -DOBJECTS="a.o|b.o|..." -DSTAMP=... -P check_unity_names.cmake
cmake_minimum_required(VERSION 3.20)
string(REPLACE "|" ";" objects "${OBJECTS}")
file(REMOVE "${STAMP}")
set(keys "")
foreach(object IN LISTS objects)
  string(REGEX REPLACE "^.*\\.dir/(.*)\\.o(bj)?$" "\\1" source "${object}")
  execute_process(COMMAND "${NM}" -C --defined-only "${object}" OUTPUT_FILE "${STAMP}.nm"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} ${object} failed")
  endif()
  # Local code symbols: functions with internal linkage. Weak ones are
  # inline functions and templates, which may be defined in many files.
  file(STRINGS "${STAMP}.nm" lines REGEX "^[0-9a-f]+ t ")
  file(REMOVE "${STAMP}.nm")
  set(seen "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-f]+ t " "" name "${line}")
    # What the compiler makes for every file: static constructors and
    # destructors.
    if(name MATCHES "^(_GLOBAL__|__static_initialization_and_destruction|__tcf_|__cxx_global)")
      continue()
    endif()
    # The name alone: a lambda's is its function's, and template arguments,
    # the return type and the parameters are left off.
    string(REPLACE "(anonymous namespace)::" "" name "${name}")
    while(name MATCHES "<[^<>]*>")
      string(REGEX REPLACE "<[^<>]*>" "" name "${name}")
    endwhile()
    string(FIND "${name}" "::{lambda" lambda)
    if(lambda GREATER 0)
      string(SUBSTRING "${name}" 0 ${lambda} name)
    endif()
    if(name MATCHES "([A-Za-z_][A-Za-z_0-9:~]*)\\(")
      set(name "${CMAKE_MATCH_1}")
    endif()
    string(MAKE_C_IDENTIFIER "${name}" id)
    if(id IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${id}")
    if(NOT DEFINED files_${id})
      list(APPEND keys "${id}")
      set(name_${id} "${name}")
    endif()
    list(APPEND files_${id} "${source}")
  endforeach()
endforeach()

set(shared "")
foreach(id IN LISTS keys)
  list(LENGTH files_${id} count)
  if(count GREATER 1)
    list(JOIN files_${id} ", " where)
    string(APPEND shared "  ${name_${id}}: ${where}\n")
  endif()
endforeach()
if(shared)
  message(FATAL_ERROR "Functions of one name in two sources; in the Windows DLLs' unity "
    "build a call may reach the other file's (rename one):\n${shared}")
endif()
file(WRITE "${STAMP}" "")
