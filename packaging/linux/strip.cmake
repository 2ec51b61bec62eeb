# Runs in CPack between staging and packing: strips the binaries as dh_strip does. CPack's own
# stripping keeps the .comment section and does not reach the bundled Node.js runtime, whose
# upstream build carries its symbol table and some debug sections.
foreach(binary IN LISTS CPACK_ROVAROV_BINARIES)
  # The staging folder has one subfolder per component grouping, hence the search.
  file(GLOB_RECURSE found "${CPACK_TEMPORARY_DIRECTORY}/*${binary}")
  if(NOT found)
    message(FATAL_ERROR "No ${binary} in ${CPACK_TEMPORARY_DIRECTORY}")
  endif()
  execute_process(COMMAND "${CPACK_ROVAROV_STRIP}" --remove-section=.comment --remove-section=.note ${found}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Could not strip ${found}")
  endif()
endforeach()
