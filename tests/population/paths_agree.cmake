# Runs PROGRAM once for each code path in PATHS (QUENLITE_PATH; a path the
# CPU lacks falls back to the fastest) and fails unless every run succeeds
# with the same output as the first.
foreach(path IN LISTS PATHS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env QUENLITE_PATH=${path} ${PROGRAM}
                  OUTPUT_VARIABLE output ERROR_VARIABLE used RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} on ${path} failed (${status}):\n${output}${used}")
  endif()
  message(STATUS "${path}: ${used}")
  if(NOT DEFINED first_output)
    set(first_output "${output}")
    set(first_path ${path})
  elseif(NOT output STREQUAL first_output)
    message(FATAL_ERROR "${path} gives other bits than ${first_path}:\n${output}\n--- ${first_path}:\n${first_output}")
  endif()
endforeach()
