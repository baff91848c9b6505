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
# library. (The library's own code calls no libstdc++ function; on ARM,
# libgcc's helpers would otherwise need libgcc_s.so.1.)
target_link_options(zorvat PRIVATE -static-libgcc -static-libstdc++)

# ---- the archive -------------------------------------------------------------------
# zorvat-linux-x86_64.tar.gz or zorvat-linux-armv7.tar.gz (cmake/archive.cmake),
# with the library under its three names: the file, the soname link the
# loader wants, and the plain name a call-library node gives.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(ZORVAT_LINUX_ARCH x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(ZORVAT_LINUX_ARCH armv7)
else()
  set(ZORVAT_LINUX_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(ZORVAT_ARCHIVE_NAME zorvat-linux-${ZORVAT_LINUX_ARCH})
set(ZORVAT_ARCHIVE "${CMAKE_CURRENT_BINARY_DIR}/${ZORVAT_ARCHIVE_NAME}.tar.gz")
zorvat_add_archive(FORMAT tar.gz
  FILES "$<TARGET_FILE:zorvat>" "$<TARGET_FILE_NAME:zorvat>"
        "${CMAKE_CURRENT_SOURCE_DIR}/docs/README-Linux.md" README.md
  LINKS "$<TARGET_SONAME_FILE_NAME:zorvat>" "$<TARGET_FILE_NAME:zorvat>"
        "$<TARGET_LINKER_FILE_NAME:zorvat>" "$<TARGET_SONAME_FILE_NAME:zorvat>")
