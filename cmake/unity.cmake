# All of the library's sources as one translation unit.
#
# The Windows DLLs are built that way, in place of the link-time optimisation
# the Linux build has: a single batch, so that the handle check
# (src/handles/lease.cpp) and the stack floor (src/platform/windows.cpp)
# are inlined into every matcher, whatever the order of the sources. That
# holds only while no two sources use one name for their own file-scope
# things (anonymous namespaces, static), so the Linux build checks it as well
# (ZORVAT_UNITY_CHECK), where most work is built and tested first:
#
# - zorvat_unity_check compiles the sources as the one unit the DLLs are made
#   of, where a name two files define is a redefinition;
# - zorvat_unity_names finds what still compiles there: functions of two
#   files that overload each other, where a call may then pick the other
#   file's function, depending on which file comes first. It lists each
#   file's own functions (nm, objects built without optimisation, so none is
#   inlined away) and fails on a name that two files define.
function(zorvat_single_unity_batch target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
endfunction()

# The check's objects are never linked: the settings are the library's, but
# without optimisation, which only makes them slower to build.
function(zorvat_add_unity_check)
  zorvat_add_objects(zorvat_unity_check ${ARGN})
  zorvat_single_unity_batch(zorvat_unity_check)
  zorvat_add_objects(zorvat_unity_names ${ARGN})
  target_compile_options(zorvat_unity_names PRIVATE
    $<$<CXX_COMPILER_ID:GNU>:-fkeep-static-functions>)
  foreach(_target zorvat_unity_check zorvat_unity_names)
    set_target_properties(${_target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)
    target_compile_options(${_target} PRIVATE -O0)
  endforeach()

  set(_stamp "${CMAKE_CURRENT_BINARY_DIR}/zorvat_unity_names.checked")
  add_custom_command(OUTPUT "${_stamp}"
    COMMAND "${CMAKE_COMMAND}" "-DNM=${CMAKE_NM}"
            "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:zorvat_unity_names>,|>"
            "-DSTAMP=${_stamp}" -P "${PROJECT_SOURCE_DIR}/cmake/check_unity_names.cmake"
    DEPENDS zorvat_unity_names $<TARGET_OBJECTS:zorvat_unity_names>
            "${PROJECT_SOURCE_DIR}/cmake/check_unity_names.cmake"
    COMMENT "Checking that no two library sources define one function name"
    VERBATIM)
  add_custom_target(zorvat_unity_names_checked ALL DEPENDS "${_stamp}" zorvat_unity_check)
endfunction()
