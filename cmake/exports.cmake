# The export table: src/engine/exports.txt is the one list; the version script
# (and on Windows the .def file) is written from it at configure time.
set(ZORVAT_EXPORTS_FILE "${CMAKE_CURRENT_SOURCE_DIR}/src/engine/exports.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ZORVAT_EXPORTS_FILE}")
file(STRINGS "${ZORVAT_EXPORTS_FILE}" _zorvat_export_lines REGEX "^[A-Za-z_]")
set(ZORVAT_EXPORT_NAMES "")
set(ZORVAT_PCRE_EXPORT_NAMES "")
set(ZORVAT_DATA_EXPORT_NAMES "")
# No version node (PCRE2's libpcre2-8.sym names one): with the exports under
# one, GNU ld (2.40) binds a program's regcomp, regexec, regerror and regfree
# to glibc's instead of ours when the program is linked with -flto, which
# RunTest's pcretest shows. Unversioned, the first library named wins.
set(_zorvat_version_script "{\n  global:\n")
foreach(_line IN LISTS _zorvat_export_lines)
  string(REGEX REPLACE "[ \t]+" ";" _fields "${_line}")
  list(GET _fields 0 _name)
  list(GET _fields 1 _origin)
  list(GET _fields 2 _kind)
  list(APPEND ZORVAT_EXPORT_NAMES ${_name})
  if(_origin STREQUAL "pcre")
    list(APPEND ZORVAT_PCRE_EXPORT_NAMES ${_name})
  endif()
  if(_kind STREQUAL "data")
    list(APPEND ZORVAT_DATA_EXPORT_NAMES ${_name})
  endif()
  string(APPEND _zorvat_version_script "    ${_name};\n")
endforeach()
string(APPEND _zorvat_version_script "  local: *;\n};\n")
set(ZORVAT_VERSION_SCRIPT "${CMAKE_CURRENT_BINARY_DIR}/zorvat.map")
file(WRITE "${ZORVAT_VERSION_SCRIPT}" "${_zorvat_version_script}")

# Writes the Windows module-definition file: undecorated names (cdecl), the
# variables marked DATA so that an importer reaches them through __imp_ slots
# instead of calling them.
function(zorvat_write_def_file path)
  set(_def "EXPORTS\n")
  foreach(_name IN LISTS ZORVAT_EXPORT_NAMES)
    if(_name IN_LIST ZORVAT_DATA_EXPORT_NAMES)
      string(APPEND _def "    ${_name} DATA\n")
    else()
      string(APPEND _def "    ${_name}\n")
    endif()
  endforeach()
  file(WRITE "${path}" "${_def}")
endfunction()

# Written on every platform, so that the tests check it where no Windows
# build runs.
set(ZORVAT_DEF_FILE "${CMAKE_CURRENT_BINARY_DIR}/zorvat.def")
zorvat_write_def_file("${ZORVAT_DEF_FILE}")

function(zorvat_apply_exports target)
  if(WIN32)
    # The exported PCRE names sit in static archives that nothing else in
    # the link refers to: -u pulls each one in (32-bit C names carry a
    # leading underscore). The .def file then makes the export table.
    set(_underscore "")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(_underscore "_")
    endif()
    set(_pull "")
    foreach(_name IN LISTS ZORVAT_PCRE_EXPORT_NAMES)
      list(APPEND _pull "-Wl,-u,${_underscore}${_name}")
    endforeach()
    target_sources(${target} PRIVATE "${ZORVAT_DEF_FILE}")
    target_link_options(${target} PRIVATE ${_pull})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${ZORVAT_DEF_FILE}")
    return()
  endif()
  # PCRE's names live in static archives: -u pulls in each exported one; the
  # version script then keeps every other symbol, PCRE's internal _pcre_* and
  # the C++ runtime's included, out of the dynamic table.
  set(_pull "")
  foreach(_name IN LISTS ZORVAT_PCRE_EXPORT_NAMES)
    list(APPEND _pull "-Wl,-u,${_name}")
  endforeach()
  # -Bsymbolic-functions binds our calls to our own PCRE even when the process
  # already holds another pcre_* or glibc's regcomp; data stays preemptible
  # so a host's assignments to pcre_malloc and friends still reach us.
  target_link_options(${target} PRIVATE ${_pull}
    "-Wl,--version-script=${ZORVAT_VERSION_SCRIPT}"
    -Wl,-Bsymbolic-functions -Wl,-z,now)
  # A sanitized library takes its run-time from the executable, so only a
  # plain build can insist that everything resolves at link time.
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${ZORVAT_VERSION_SCRIPT}")
endfunction()
