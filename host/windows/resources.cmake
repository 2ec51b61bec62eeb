# The Windows executable's resources; included by host/CMakeLists.txt for rovarov-tv.
enable_language(RC)
include("${CMAKE_CURRENT_LIST_DIR}/add_resources.cmake")
rovarov_add_windows_resources(rovarov-tv)
