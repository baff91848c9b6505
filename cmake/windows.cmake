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

# The archive (cmake/archive.cmake), with the DLL, a README for the Windows
# user, and zorvat-try in try/ with what it needs to run there (its targets
# are defined with zorvat-try's, in the top CMakeLists.txt).
set(ZORVAT_ARCHIVE "${CMAKE_CURRENT_BINARY_DIR}/${ZORVAT_ARCHIVE_NAME}.zip")
zorvat_add_archive(FORMAT zip
  FILES "$<TARGET_FILE:zorvat>" "$<TARGET_FILE_NAME:zorvat>"
        "${CMAKE_CURRENT_SOURCE_DIR}/docs/README-Windows.md" README-Windows.md
        "$<TARGET_FILE:zorvat_try_packaged>" try/zorvat-try.exe
        "$<TARGET_FILE:zorvat>" try/zorvat.dll
        "$<TARGET_FILE:zorvat_try_runtime>" try/zorvat-try-runtime.dll
  TARGETS zorvat_try_packaged zorvat_try_runtime)
