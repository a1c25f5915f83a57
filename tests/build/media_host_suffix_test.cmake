# A media host suffix that does not begin with "." would let "evilbilivideo.com" pass the media
# URL policy: configuring with one must fail, naming the setting.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P media_host_suffix_test.cmake
foreach(_suffix IN ITEMS "bilivideo.com" "" "." "x.bilivideo.com")
  file(REMOVE_RECURSE "${WORK_DIR}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G Ninja "-DLUMORA_MEDIA_HOST_SUFFIX=${_suffix}"
    RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _errors)
  if(_result EQUAL 0)
    message(FATAL_ERROR "configuring with LUMORA_MEDIA_HOST_SUFFIX='${_suffix}' succeeded")
  endif()
  if(NOT _errors MATCHES "LUMORA_MEDIA_HOST_SUFFIX must begin with")
    message(FATAL_ERROR "configuring with LUMORA_MEDIA_HOST_SUFFIX='${_suffix}' failed for another reason:\n${_errors}")
  endif()
  message(STATUS "LUMORA_MEDIA_HOST_SUFFIX='${_suffix}' refused")
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
