# The video service client's decoders of outside input.
find_package(CURL REQUIRED)
lumora_fuzz_library(lumora_fuzz_service
  "${_src}/base/log.cpp" "${_src}/base/utf.cpp" "${_src}/base/numbers.cpp" "${_src}/base/guide_ids.cpp"
  "${_src}/json/json.cpp" "${_src}/catalog/catalog_model.cpp"
  "${_src}/transport/http_execute.cpp" "${_src}/transport/media_transport.cpp" "${_src}/transport/catalog_url.cpp"
  "${_src}/platform/posix/http_client_curl.cpp" "${_src}/platform/posix/service_http_curl.cpp"
  "${_src}/service/service_get.cpp" "${_src}/service/service_call.cpp" "${_src}/service/remote_tracks.cpp"
  "${_src}/service/bilibili_login.cpp" "${_src}/service/connection_diagnostics.cpp")
target_link_libraries(lumora_fuzz_service PUBLIC nlohmann_json::nlohmann_json CURL::libcurl Threads::Threads)

foreach(_kind IN ITEMS cookies form query scan_url)
  lumora_fuzz_target(fuzz_service_${_kind} service_text_fuzz.cpp lumora_fuzz_service)
  target_compile_definitions(fuzz_service_${_kind} PRIVATE LUMORA_FUZZ_KIND_${_kind})
endforeach()
lumora_fuzz_target(fuzz_service_tracks service_tracks_fuzz.cpp lumora_fuzz_service)
