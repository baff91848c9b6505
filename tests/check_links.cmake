# Every relative link of every Markdown file in a package resolves inside
# that package:
#
#   cmake -DARCHIVE=file.zip|file.tar.gz -P check_links.cmake
#   cmake -DFOLDER=dir -P check_links.cmake
#
# A user reads the package without the source tree, so a link that only
# works there is a broken link.
cmake_minimum_required(VERSION 3.20)
if(DEFINED ARCHIVE)
  get_filename_component(_name "${ARCHIVE}" NAME)
  set(FOLDER "${CMAKE_CURRENT_BINARY_DIR}/links-${_name}")
  file(REMOVE_RECURSE "${FOLDER}")
  file(MAKE_DIRECTORY "${FOLDER}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${ARCHIVE}" WORKING_DIRECTORY "${FOLDER}"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${ARCHIVE}")
  endif()
endif()

file(GLOB_RECURSE documents "${FOLDER}/*.md")
if(NOT documents)
  message(FATAL_ERROR "no Markdown file in ${FOLDER}")
endif()
set(broken "")
set(checked 0)
foreach(document IN LISTS documents)
  file(READ "${document}" text)
  get_filename_component(dir "${document}" DIRECTORY)
  string(REGEX MATCHALL "\\]\\([^)]+\\)" links "${text}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\]\\(([^)#]*).*\\)$" "\\1" target "${link}")
    if(target STREQUAL "" OR target MATCHES "^[a-z]+:")
      continue()  # an anchor in the same page, or a web address
    endif()
    math(EXPR checked "${checked} + 1")
    if(NOT EXISTS "${dir}/${target}")
      file(RELATIVE_PATH where "${FOLDER}" "${document}")
      list(APPEND broken "${where} -> ${target}")
    endif()
  endforeach()
endforeach()
if(broken)
  list(JOIN broken "\n  " text)
  message(FATAL_ERROR "links that do not resolve in the package:\n  ${text}")
endif()
message(STATUS "${checked} links resolve")
