# Reads libzorvat.so's dynamic section and symbol table with the tool
# chain's objdump, and checks the library and its archive:
#
#   cmake -DLIBRARY=... -DOBJDUMP=... -DARCH=x86_64|armv7 -DARCHIVE=...
#         -DARCHIVE_NAME=... -DLINK_NAMES=soname;linkname [-DERROR_FILE=...]
#         -DSCRATCH=... -P check_so.cmake
#
# - the glibc baseline: every version the library asks of the C library is
#   GLIBC_2.17 or older, and no older than the architecture's first glibc
#   version, so that it loads on every distribution LabVIEW for Linux
#   supports (src/platform/glibc_baseline.c says how). The rule per
#   architecture, from the oldest version its glibc has:
#     x86_64  GLIBC_2.2.5 <= version <= GLIBC_2.17
#     armv7   GLIBC_2.4   <= version <= GLIBC_2.17  (ARM's EABI port began
#                                                    at glibc 2.4)
#   Any other version name (GLIBC_PRIVATE, GLIBCXX_, CXXABI_, GCC_) fails:
#   the C++ and GCC run-times are linked in;
# - the needed libraries are exactly libc.so.6 and the two that hold the
#   old versions on a glibc older than 2.34, libpthread.so.0 and libdl.so.2;
# - the archive holds the library under its file name with the soname and
#   plain-name links to it, the header, the README, the guide and the
#   performance notes in docs/, both licences, and the error file when the
#   build has one.
cmake_minimum_required(VERSION 3.20)
set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

set(baseline 2.17)
if(ARCH STREQUAL "x86_64")
  set(oldest 2.2.5)
elseif(ARCH STREQUAL "armv7")
  set(oldest 2.4)
else()
  message(FATAL_ERROR "check_so.cmake: no glibc baseline rule for ${ARCH}")
endif()

# ---- the dynamic section: needed libraries and version references ----
execute_process(COMMAND "${OBJDUMP}" -p "${LIBRARY}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump -p ${LIBRARY} failed")
endif()
string(REPLACE ";" "," dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")
set(needed "")
set(references "")
set(from "")
foreach(line IN LISTS lines)
  if(line MATCHES "^  NEEDED +([^ ]+)$")
    list(APPEND needed "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  required from ([^:]+):$")
    set(from "${CMAKE_MATCH_1}")
  elseif(from AND line MATCHES "^    0x[0-9a-f]+ 0x[0-9a-f]+ [0-9]+ ([^ ]+)$")
    list(APPEND references "${from}:${CMAKE_MATCH_1}")
  elseif(NOT line MATCHES "^    ")
    set(from "")
  endif()
endforeach()

set(expected_needed libc.so.6 libdl.so.2 libpthread.so.0)
foreach(lib IN LISTS needed)
  if(NOT lib IN_LIST expected_needed)
    fail("needs ${lib}, beyond the C library")
  endif()
endforeach()
foreach(lib IN LISTS expected_needed)
  if(NOT lib IN_LIST needed)
    fail("does not name ${lib} as needed: an older glibc keeps the baseline's symbols there")
  endif()
endforeach()

# Which symbols ask for each version, for the message.
execute_process(COMMAND "${OBJDUMP}" -T "${LIBRARY}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump -T ${LIBRARY} failed")
endif()
string(REPLACE ";" "," symbols "${symbols}")
string(REPLACE "\n" ";" symbol_lines "${symbols}")
function(users_of version out)
  set(names "")
  foreach(line IN LISTS symbol_lines)
    if(line MATCHES "\\*UND\\*.*[ (]${version}\\)? +([^ ]+)$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(JOIN names ", " names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

set(glibc_versions "")
foreach(ref IN LISTS references)
  string(REPLACE ":" ";" parts "${ref}")
  list(GET parts 0 file)
  list(GET parts 1 version)
  if(version MATCHES "^GLIBC_([0-9]+(\\.[0-9]+)+)$")
    set(number "${CMAKE_MATCH_1}")
    list(APPEND glibc_versions "${version}")
    string(REPLACE "." "\\." pattern "${version}")
    if(number VERSION_GREATER baseline)
      users_of("${pattern}" users)
      fail("${version} (from ${file}) is newer than the baseline GLIBC_${baseline}: ${users}")
    elseif(number VERSION_LESS oldest)
      users_of("${pattern}" users)
      fail("${version} (from ${file}) is older than ${ARCH}'s first glibc, GLIBC_${oldest}: ${users}")
    endif()
  else()
    string(REPLACE "." "\\." pattern "${version}")
    users_of("${pattern}" users)
    fail("asks ${file} for ${version}, which is not a public glibc version: ${users}")
  endif()
endforeach()
if(NOT glibc_versions)
  fail("no glibc version references found (is ${LIBRARY} a glibc library?)")
endif()

# ---- the archive ----
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xzf "${ARCHIVE}"
  WORKING_DIRECTORY "${SCRATCH}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("cannot unpack ${ARCHIVE}")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${SCRATCH}" "${SCRATCH}/*")
list(SORT files)
get_filename_component(library_name "${LIBRARY}" NAME)
set(expected ${library_name} ${LINK_NAMES} zorvat.h README.md LICENSE PCRE-LICENCE
  docs/labview.md docs/performance.md docs/performance-ratios.svg)
if(ERROR_FILE)
  get_filename_component(error_name "${ERROR_FILE}" NAME)
  list(APPEND expected ${error_name})
endif()
list(TRANSFORM expected PREPEND "${ARCHIVE_NAME}/")
list(SORT expected)
if(NOT files STREQUAL expected)
  fail("archive holds ${files}, expected ${expected}")
endif()
# The file is the built library; each link names the one before it.
set(root "${SCRATCH}/${ARCHIVE_NAME}")
if(EXISTS "${root}/${library_name}")
  file(SHA256 "${root}/${library_name}" packed)
  file(SHA256 "${LIBRARY}" built)
  if(NOT packed STREQUAL built)
    fail("the archive's ${library_name} is not the built library")
  endif()
  if(IS_SYMLINK "${root}/${library_name}")
    fail("${library_name} is a link in the archive, not the file")
  endif()
endif()
set(target "${library_name}")
foreach(link IN LISTS LINK_NAMES)
  if(NOT IS_SYMLINK "${root}/${link}")
    fail("${link} is not a symbolic link in the archive")
  else()
    file(READ_SYMLINK "${root}/${link}" points_to)
    if(NOT points_to STREQUAL target)
      fail("${link} points to ${points_to}, expected ${target}")
    endif()
  endif()
  set(target "${link}")
endforeach()

if(failures)
  message(FATAL_ERROR "${LIBRARY}:\n${failures}")
endif()
list(REMOVE_DUPLICATES glibc_versions)
list(SORT glibc_versions COMPARE NATURAL)
list(JOIN glibc_versions ", " glibc_versions)
list(JOIN needed ", " needed)
message(STATUS "needs ${needed}; C-library versions ${glibc_versions} (baseline GLIBC_${baseline})")
