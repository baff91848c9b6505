# The distribution archive: one folder named like the archive
# (ZORVAT_ARCHIVE_NAME) with the library, its header, a README written for
# the archive's user (each OS's own, from docs/), the guide and the
# performance notes in docs/ as in the source tree (so the READMEs' links
# hold), the licences and LabVIEW's error-code file.
#
# What it holds is listed once: below for every archive, and in each OS's
# call of zorvat_add_archive for the rest. The packing step copies from the
# list, and the build writes it to ZORVAT_ARCHIVE_CONTENTS, one path a line
# ("path -> target" for a link), which the archive checks
# (tests/check_so.cmake, tests/check_dll.cmake) hold the packed archive
# against.

# Each file as its source, then its path in the folder.
set(ZORVAT_ARCHIVE_FILES
  "${PROJECT_SOURCE_DIR}/include/zorvat.h" zorvat.h
  "${PROJECT_SOURCE_DIR}/LICENSE" LICENSE
  "${ZORVAT_PCRE_SOURCE_DIR}/LICENCE" PCRE-LICENCE
  "${ZORVAT_ERROR_FILE}" zorvat-errors.txt
  "${PROJECT_SOURCE_DIR}/docs/labview.md" docs/labview.md
  "${PROJECT_SOURCE_DIR}/docs/performance.md" docs/performance.md
  "${PROJECT_SOURCE_DIR}/docs/performance-ratios.svg" docs/performance-ratios.svg)
set(ZORVAT_ARCHIVE_CONTENTS "${CMAKE_CURRENT_BINARY_DIR}/archive-contents.txt")

# zorvat_add_archive(FORMAT tar.gz|zip [FILES source path ...] [LINKS path target ...]
#                    [TARGETS target ...])
# Packs ZORVAT_ARCHIVE from the files above and the OS's own FILES (source,
# then path) and symbolic LINKS (the link's path, then what it names).
# TARGETS are the targets whose files FILES names by generator expressions.
function(zorvat_add_archive)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "FORMAT" "FILES;LINKS;TARGETS")
  set(stage "${CMAKE_CURRENT_BINARY_DIR}/archive/${ZORVAT_ARCHIVE_NAME}")
  set(folders "")
  set(copies "")
  set(sources "")
  set(paths "")
  set(files ${arg_FILES} ${ZORVAT_ARCHIVE_FILES})
  while(files)
    list(POP_FRONT files source path)
    get_filename_component(folder "${stage}/${path}" DIRECTORY)
    list(APPEND folders "${folder}")
    list(APPEND copies COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${stage}/${path}")
    list(APPEND sources "${source}")
    list(APPEND paths "${path}")
  endwhile()
  set(links ${arg_LINKS})
  while(links)
    list(POP_FRONT links path target)
    list(APPEND copies COMMAND "${CMAKE_COMMAND}" -E create_symlink "${target}" "${stage}/${path}")
    list(APPEND paths "${path} -> ${target}")
  endwhile()
  list(REMOVE_DUPLICATES folders)
  if(arg_FORMAT STREQUAL "zip")
    set(pack tar cf "${ZORVAT_ARCHIVE}" --format=zip)
  else()
    set(pack tar czf "${ZORVAT_ARCHIVE}")
  endif()
  # The library's file is named by a generator expression; its target stands
  # for it among the dependencies.
  list(FILTER sources EXCLUDE REGEX "^\\$<")
  add_custom_command(
    OUTPUT "${ZORVAT_ARCHIVE}"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${stage}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory ${folders}
    ${copies}
    COMMAND "${CMAKE_COMMAND}" -E ${pack} "${ZORVAT_ARCHIVE_NAME}"
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/archive"
    DEPENDS zorvat ${arg_TARGETS} ${sources}
    COMMENT "Packing ${ZORVAT_ARCHIVE_NAME}.${arg_FORMAT}"
    VERBATIM)
  add_custom_target(zorvat_archive ALL DEPENDS "${ZORVAT_ARCHIVE}")
  file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/archive")
  list(JOIN paths "\n" contents)
  file(GENERATE OUTPUT "${ZORVAT_ARCHIVE_CONTENTS}" CONTENT "${contents}\n")
endfunction()
