# Outside checks, each written from the protocol's or the server's description and sharing no
# code with the project, run inside the network sandbox (exit 77 is a skip outside it).
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  return()
endif()
set(_netns "${PROJECT_SOURCE_DIR}/scripts/netns" --or-skip)
set(_here "${CMAKE_CURRENT_SOURCE_DIR}/independent")

add_test(NAME IndependentCheck.WireClientDrivesTheHelper
  COMMAND ${_netns} ${Python3_EXECUTABLE} "${_here}/pyx_network_wire_check.py"
          "$<TARGET_FILE:pyx_network>" "$<TARGET_FILE:lumora_guide>" "${LUMORA_WEB_ORIGIN}" "${LUMORA_MEDIA_HOST_SUFFIX}")
add_test(NAME IndependentCheck.DownloadServerDrivesTheSupervisedTool
  COMMAND ${_netns} ${Python3_EXECUTABLE} "${_here}/download_server_check.py"
          "$<TARGET_FILE:lumora_tool>" "$<TARGET_FILE:pyx_network>" "${CMAKE_CURRENT_BINARY_DIR}/download-server-check")
set_tests_properties(IndependentCheck.WireClientDrivesTheHelper IndependentCheck.DownloadServerDrivesTheSupervisedTool
  PROPERTIES SKIP_RETURN_CODE 77)
