# rovarov_add_windows_resources(<target>): gives a Windows executable the program's resources
# (icon group 32512, version record, manifest). The including directory must have enabled the RC
# language; enable_language() cannot be called from inside a function.
include_guard(GLOBAL)

function(rovarov_add_windows_resources target)
  set(ROVAROV_RC_ICON "${PROJECT_SOURCE_DIR}/host/icons/icon.ico")
  set(ROVAROV_RC_MANIFEST "${PROJECT_SOURCE_DIR}/host/windows/rovarov-tv.manifest")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}-resources/rovarov-tv.rc")
  configure_file("${PROJECT_SOURCE_DIR}/host/windows/rovarov-tv.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
  # windres reports no dependency on the files it embeds.
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${ROVAROV_RC_ICON};${ROVAROV_RC_MANIFEST}")
endfunction()
