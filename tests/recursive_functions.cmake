# Holds the recursive functions of the patched PCRE against the list kept
# beside our patches, which says what bounds each one's stack use:
#
#   cmake -DCC=gcc -DSOURCE_DIR=... -DBUILD_DIR=... -DLIST=... -DSCRATCH=...
#         -P recursive_functions.cmake
#
# Compiles every C source of the library (pcre_*.c and pcreposix.c, but the
# test programs' pcre_printint.c and pcre_jit_test.c) with gcc's
# -fcallgraph-info, finds every function that reaches itself through the
# calls, and fails when one is not listed or a listed one does not recurse.
# Functions are named FILE:FUNCTION for statics, by their symbol otherwise;
# calls through pointers (pcre_malloc, callouts) are not in the graph and
# lead nowhere back into PCRE.
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
file(GLOB sources "${SOURCE_DIR}/pcre_*.c" "${SOURCE_DIR}/pcreposix.c")
list(FILTER sources EXCLUDE REGEX "/(pcre_printint|pcre_jit_test)\\.c$")
list(LENGTH sources count)
if(count LESS 15)
  message(FATAL_ERROR "recursive_functions: only ${count} sources in ${SOURCE_DIR}")
endif()

# Node names: a static's "DIR/file.c:name" becomes "file.c:name".
function(node_name out title)
  string(REGEX REPLACE "^.*/" "" name "${title}")
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

set(nodes "")
foreach(source IN LISTS sources)
  get_filename_component(stem "${source}" NAME_WE)
  execute_process(
    COMMAND "${CC}" -O0 -DHAVE_CONFIG_H -DPCRE_STATIC -I "${BUILD_DIR}" -I "${SOURCE_DIR}"
      -fcallgraph-info -c "${source}" -o "${SCRATCH}/${stem}.o"
    WORKING_DIRECTORY "${SCRATCH}" RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "recursive_functions: ${source} does not compile:\n${err}")
  endif()
  file(STRINGS "${SCRATCH}/${stem}.ci" edges REGEX "^edge: ")
  foreach(edge IN LISTS edges)
    if(NOT edge MATCHES "sourcename: \"([^\"]*)\" targetname: \"([^\"]*)\"")
      continue()
    endif()
    node_name(from "${CMAKE_MATCH_1}")
    node_name(to "${CMAKE_MATCH_2}")
    string(MAKE_C_IDENTIFIER "${from}" from_id)
    string(MAKE_C_IDENTIFIER "${to}" to_id)
    list(APPEND succ_${from_id} "${to}")
    list(APPEND pred_${to_id} "${from}")
    list(APPEND nodes "${from}" "${to}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES nodes)

# Prune what cannot lie on a cycle, nodes without a successor or a
# predecessor left, until nothing changes; the few that remain get a search
# each.
set(remaining ${nodes})
set(changed TRUE)
while(changed)
  set(changed FALSE)
  set(kept "")
  foreach(node IN LISTS remaining)
    string(MAKE_C_IDENTIFIER "${node}" id)
    set(has_succ FALSE)
    set(has_pred FALSE)
    foreach(next IN LISTS succ_${id})
      string(MAKE_C_IDENTIFIER "${next}" next_id)
      if(NOT gone_${next_id})
        set(has_succ TRUE)
        break()
      endif()
    endforeach()
    foreach(prev IN LISTS pred_${id})
      string(MAKE_C_IDENTIFIER "${prev}" prev_id)
      if(NOT gone_${prev_id})
        set(has_pred TRUE)
        break()
      endif()
    endforeach()
    if(has_succ AND has_pred)
      list(APPEND kept "${node}")
    else()
      set(gone_${id} TRUE)
      set(changed TRUE)
    endif()
  endforeach()
  set(remaining ${kept})
endwhile()

set(recursive "")
foreach(node IN LISTS remaining)
  string(MAKE_C_IDENTIFIER "${node}" id)
  set(queue ${succ_${id}})
  set(seen "")
  set(found FALSE)
  while(queue)
    list(POP_FRONT queue next)
    if(next STREQUAL node)
      set(found TRUE)
      break()
    endif()
    if(next IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${next}")
    string(MAKE_C_IDENTIFIER "${next}" next_id)
    if(NOT gone_${next_id})
      list(APPEND queue ${succ_${next_id}})
    endif()
  endwhile()
  if(found)
    list(APPEND recursive "${node}")
  endif()
endforeach()

# The list: the first word of each line that is not a comment.
file(STRINGS "${LIST}" lines REGEX "^[^# \t]")
set(listed "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^[^ \t]+" name "${line}")
  list(APPEND listed "${name}")
endforeach()

set(failures "")
foreach(name IN LISTS recursive)
  if(NOT name IN_LIST listed)
    string(APPEND failures "  ${name} recurses and is not in ${LIST}: "
      "give it the stack check, or say there what bounds it\n")
  endif()
endforeach()
foreach(name IN LISTS listed)
  if(NOT name IN_LIST recursive)
    string(APPEND failures "  ${name} is listed but does not recurse (any more)\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "recursive_functions:\n${failures}")
endif()
list(LENGTH recursive found_count)
message(STATUS "recursive_functions: ${found_count} recursive functions, each listed")
