# cmake --install: the header, the library, a CMake package (find_package(zorvat)
# gives the target zorvat::zorvat), and the documentation.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(zorvat PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(zorvat PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS zorvat EXPORT zorvatTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/zorvat.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT zorvatTargets NAMESPACE zorvat::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zorvat)
configure_package_config_file(cmake/zorvatConfig.cmake.in
  "${CMAKE_CURRENT_BINARY_DIR}/zorvatConfig.cmake"
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zorvat)
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/zorvatConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/zorvatConfig.cmake"
  "${CMAKE_CURRENT_BINARY_DIR}/zorvatConfigVersion.cmake"
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zorvat)

set(ZORVAT_DOC_FILES README.md docs/labview.md docs/performance.md docs/performance-ratios.svg
  examples/first_match.c)
foreach(_doc IN LISTS ZORVAT_DOC_FILES)
  get_filename_component(_dir "${_doc}" DIRECTORY)
  install(FILES "${_doc}" DESTINATION ${CMAKE_INSTALL_DOCDIR}/${_dir})
endforeach()
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES "${ZORVAT_PCRE_SOURCE_DIR}/LICENCE" DESTINATION ${CMAKE_INSTALL_DOCDIR}
  RENAME PCRE-LICENCE)
install(FILES "${ZORVAT_ERROR_FILE}" DESTINATION ${CMAKE_INSTALL_DOCDIR})

