# What only the Windows builds of zorvat.dll have: its name, the version
# resource, and the distribution archive.
math(EXPR ZORVAT_TARGET_BITS "${CMAKE_SIZEOF_VOID_P} * 8")
if(ZORVAT_TARGET_BITS EQUAL 32)
  set(ZORVAT_ARCHIVE_NAME zorvat-win32)
else()
  set(ZORVAT_ARCHIVE_NAME zorvat-win64)
endif()

# LabVIEW's call-library nodes name the DLL as zorvat.dll, without "lib".
set_target_properties(zorvat PROPERTIES PREFIX "" IMPORT_PREFIX "")
# MessageBoxA, for the LabVIEW binding's fatal errors.
target_link_libraries(zorvat PRIVATE user32)

set(ZORVAT_FILE_DESCRIPTION
    "zorvat: PCRE regular expressions for ${ZORVAT_TARGET_BITS}-bit LabVIEW")
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/src/platform/windows.rc.in"
               "${CMAKE_CURRENT_BINARY_DIR}/zorvat.rc" @ONLY)
enable_language(RC)
target_sources(zorvat PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/zorvat.rc")

# The archive: the DLL, its header, the error file, the licences, the
# README, a README for the Windows user, and the guide and performance notes
# in docs/ as in the source tree (so the READMEs' links hold), under one
# folder named like the archive.
set(_stage "${CMAKE_CURRENT_BINARY_DIR}/archive/${ZORVAT_ARCHIVE_NAME}")
set(ZORVAT_ARCHIVE "${CMAKE_CURRENT_BINARY_DIR}/${ZORVAT_ARCHIVE_NAME}.zip")
file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/archive")
add_custom_command(
  OUTPUT "${ZORVAT_ARCHIVE}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${_stage}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${_stage}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${_stage}/docs"
  COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:zorvat>"
          "${CMAKE_CURRENT_SOURCE_DIR}/include/zorvat.h"
          "${CMAKE_CURRENT_SOURCE_DIR}/README.md"
          "${CMAKE_CURRENT_SOURCE_DIR}/docs/README-Windows.md"
          "${ZORVAT_ERROR_FILE}"
          "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE" "${_stage}/"
  COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_CURRENT_SOURCE_DIR}/docs/labview.md"
          "${CMAKE_CURRENT_SOURCE_DIR}/docs/performance.md"
          "${CMAKE_CURRENT_SOURCE_DIR}/docs/performance-ratios.svg" "${_stage}/docs/"
  COMMAND "${CMAKE_COMMAND}" -E copy "${ZORVAT_PCRE_SOURCE_DIR}/LICENCE"
          "${_stage}/PCRE-LICENCE"
  COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZORVAT_ARCHIVE}" --format=zip
          "${ZORVAT_ARCHIVE_NAME}"
  WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/archive"
  DEPENDS zorvat "${CMAKE_CURRENT_SOURCE_DIR}/include/zorvat.h"
          "${CMAKE_CURRENT_SOURCE_DIR}/README.md" "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE"
          "${CMAKE_CURRENT_SOURCE_DIR}/docs/labview.md"
          "${CMAKE_CURRENT_SOURCE_DIR}/docs/performance.md"
          "${CMAKE_CURRENT_SOURCE_DIR}/docs/performance-ratios.svg"
          "${CMAKE_CURRENT_SOURCE_DIR}/docs/README-Windows.md" "${ZORVAT_ERROR_FILE}"
  COMMENT "Packing ${ZORVAT_ARCHIVE_NAME}.zip"
  VERBATIM)
add_custom_target(zorvat_archive ALL DEPENDS "${ZORVAT_ARCHIVE}")
