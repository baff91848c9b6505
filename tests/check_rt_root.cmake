# The guide's real-time recipe, on a root folder that stands for a stock
# target's file system:
#
#   cmake -DARCHIVE=file.tar.gz -DGUIDE=labview.md -DBITS=32|64 -DSCRATCH=dir
#         [-DLDCONFIG=ldconfig] [-DEMULATOR=qemu-arm -DTARGET_ROOT=dir -DPROBE=program]
#         -P check_rt_root.cmake
#
# The library and the links the guide names go into root/usr/lib, as its
# commands put them, with an /etc/ld.so.conf that lists nothing. ldconfig
# (this machine's, for a library it can read) must cache the lib names; the
# target's own loader, run under the emulator with root as its file system,
# must find every name the guide gives a node there, and none of them in a
# /usr/local/lib that ld.so.conf does not list.
cmake_minimum_required(VERSION 3.20)

file(READ "${GUIDE}" guide)
set(copy_command "tar -czf - libzorvat.so* | ssh admin@TARGET 'tar -xzf - -C /usr/lib && ldconfig'")
string(FIND "${guide}" "${copy_command}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the guide no longer copies the library with: ${copy_command}")
endif()
# The links, as the guide's command makes them on a 32-bit (ARM) target; a
# 64-bit target takes the 64 names.
string(REGEX MATCH "cd /usr/lib && ln -sf[^']*" link_command "${guide}")
string(REGEX MATCHALL "ln -sf libzorvat\\.so\\.0 [A-Za-z0-9_.]+" links "${link_command}")
if(NOT links)
  message(FATAL_ERROR "the guide has no ln command for the target's links")
endif()
set(link_names "")
foreach(link IN LISTS links)
  string(REGEX REPLACE "^ln -sf libzorvat\\.so\\.0 " "" name "${link}")
  string(REPLACE "32" "${BITS}" name "${name}")
  list(APPEND link_names "${name}")
endforeach()

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/unpacked")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${ARCHIVE}"
  WORKING_DIRECTORY "${SCRATCH}/unpacked" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${ARCHIVE}")
endif()
file(GLOB library_names "${SCRATCH}/unpacked/*/libzorvat.so*")

# A root with the library in `folder`, its links beside it.
function(make_root root folder)
  file(MAKE_DIRECTORY "${root}/${folder}" "${root}/etc")
  file(COPY ${library_names} DESTINATION "${root}/${folder}")
  foreach(name IN LISTS link_names)
    file(CREATE_LINK libzorvat.so.0 "${root}/${folder}/${name}" SYMBOLIC)
  endforeach()
  file(WRITE "${root}/etc/ld.so.conf" "")
  if(DEFINED TARGET_ROOT)
    file(CREATE_LINK "${TARGET_ROOT}/lib" "${root}/lib" SYMBOLIC)
  endif()
endfunction()
make_root("${SCRATCH}/target" usr/lib)
make_root("${SCRATCH}/local" usr/local/lib)

set(faults "")
if(DEFINED LDCONFIG)
  execute_process(COMMAND "${LDCONFIG}" -r "${SCRATCH}/target" RESULT_VARIABLE rc ERROR_VARIABLE err)
  execute_process(COMMAND "${LDCONFIG}" -r "${SCRATCH}/target" -p OUTPUT_VARIABLE cache)
  foreach(name libzorvat.so.0 libzorvat.so)
    if(NOT cache MATCHES "\t${name} \\(")
      list(APPEND faults "ldconfig does not cache ${name}: ${cache}${err}")
    endif()
  endforeach()
  # The reason the recipe needs /usr/lib: a name without lib is never cached.
  foreach(name IN LISTS link_names)
    if(NOT name MATCHES "^lib" AND cache MATCHES "\t${name} \\(")
      list(APPEND faults "ldconfig caches ${name}: the guide's reasoning no longer holds")
    endif()
  endforeach()
endif()

if(DEFINED PROBE)
  list(GET EMULATOR 0 emulator)
  execute_process(COMMAND "${emulator}" -L "${SCRATCH}/target" "${PROBE}" libzorvat.so ${link_names}
    RESULT_VARIABLE rc OUTPUT_VARIABLE found)
  if(NOT rc EQUAL 0)
    list(APPEND faults "the loader does not find every name in /usr/lib:\n${found}")
  endif()
  foreach(name libzorvat.so ${link_names})
    execute_process(COMMAND "${emulator}" -L "${SCRATCH}/local" "${PROBE}" ${name}
      RESULT_VARIABLE rc OUTPUT_VARIABLE found)
    if(rc EQUAL 0)
      list(APPEND faults "the loader finds ${name} in an unlisted /usr/local/lib: ${found}")
    endif()
  endforeach()
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "the real-time recipe fails:\n  ${text}")
endif()
message(STATUS "the recipe's names found: libzorvat.so ${link_names}")
