# What only the Linux builds of libzorvat.so have (x86_64, and ARMv7 for NI
# Linux Real-Time): the C-library baseline, the static GCC run-times, and the
# distribution archive.

# ---- the glibc baseline ----------------------------------------------------------
# Every glibc symbol the library takes is bound at GLIBC_2.17 or older, so
# that it loads on every distribution LabVIEW for Linux supports; why and how
# is told in src/platform/glibc_baseline.c. That file is compiled without
# link-time optimisation, since its .symver directives bind only the
# references in its own assembler output.
target_sources(zorvat PRIVATE src/platform/glibc_baseline.c)
set_source_files_properties(src/platform/glibc_baseline.c PROPERTIES COMPILE_OPTIONS -fno-lto)
# The old versions live in libpthread.so.0 and libdl.so.2 on a glibc older
# than 2.34 (on a newer one the two are empty stubs, and the linker would drop
# them as unused): both are named as needed libraries whatever the linker's
# default.
target_link_libraries(zorvat PRIVATE
  "-Wl,--push-state,--no-as-needed" "-l:libpthread.so.0" "-l:libdl.so.2" "-Wl,--pop-state")

# The GCC run-times go into the library, as the C and C++ run-times go into
# each DLL: LabVIEW's process may hold another libstdc++ or libgcc_s, or none
# (an NI Linux Real-Time target), and the library needs nothing but the C
# library. (The library's own code uses no libstdc++ function today; on ARM,
# libgcc's helpers would otherwise need libgcc_s.so.1.)
target_link_options(zorvat PRIVATE -static-libgcc -static-libstdc++)

# ---- the archive -------------------------------------------------------------------
# zorvat-linux-x86_64.tar.gz or zorvat-linux-armv7.tar.gz: the library under
# its three names (the file, the soname link the loader wants, the plain name
# a call-library node gives), its header, the README with the guide and the
# performance notes in docs/ as in the source tree (so the README's links
# hold), the licences, and LabVIEW's error-code file, under one folder named
# like the archive.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(ZORVAT_LINUX_ARCH x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(ZORVAT_LINUX_ARCH armv7)
else()
  set(ZORVAT_LINUX_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(ZORVAT_ARCHIVE_NAME zorvat-linux-${ZORVAT_LINUX_ARCH})
set(ZORVAT_ARCHIVE "${CMAKE_CURRENT_BINARY_DIR}/${ZORVAT_ARCHIVE_NAME}.tar.gz")

set(_top_files
  "${CMAKE_CURRENT_SOURCE_DIR}/include/zorvat.h"
  "${CMAKE_CURRENT_SOURCE_DIR}/README.md"
  "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE")
set(_doc_files
  "${CMAKE_CURRENT_SOURCE_DIR}/docs/labview.md"
  "${CMAKE_CURRENT_SOURCE_DIR}/docs/performance.md"
  "${CMAKE_CURRENT_SOURCE_DIR}/docs/performance-ratios.svg")
# The hook for LabVIEW's error-code file (codes and texts for LabVIEW's error
# dialogs): once the build defines ZORVAT_ERROR_FILE, a file in the tree or
# one a build step writes, the archive carries it beside the header.
if(DEFINED ZORVAT_ERROR_FILE)
  list(APPEND _top_files "${ZORVAT_ERROR_FILE}")
endif()

set(_stage "${CMAKE_CURRENT_BINARY_DIR}/archive/${ZORVAT_ARCHIVE_NAME}")
file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/archive")
add_custom_command(
  OUTPUT "${ZORVAT_ARCHIVE}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${_stage}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${_stage}/docs"
  COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:zorvat>" ${_top_files} "${_stage}/"
  COMMAND "${CMAKE_COMMAND}" -E copy ${_doc_files} "${_stage}/docs/"
  COMMAND "${CMAKE_COMMAND}" -E copy "${ZORVAT_PCRE_SOURCE_DIR}/LICENCE" "${_stage}/PCRE-LICENCE"
  COMMAND "${CMAKE_COMMAND}" -E create_symlink "$<TARGET_FILE_NAME:zorvat>"
          "${_stage}/$<TARGET_SONAME_FILE_NAME:zorvat>"
  COMMAND "${CMAKE_COMMAND}" -E create_symlink "$<TARGET_SONAME_FILE_NAME:zorvat>"
          "${_stage}/$<TARGET_LINKER_FILE_NAME:zorvat>"
  COMMAND "${CMAKE_COMMAND}" -E tar czf "${ZORVAT_ARCHIVE}" "${ZORVAT_ARCHIVE_NAME}"
  WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/archive"
  DEPENDS zorvat ${_top_files} ${_doc_files}
  COMMENT "Packing ${ZORVAT_ARCHIVE_NAME}.tar.gz"
  VERBATIM)
add_custom_target(zorvat_archive ALL DEPENDS "${ZORVAT_ARCHIVE}")
