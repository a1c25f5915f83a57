# The helper protocol's decoders: each request kind as the helper reads it, each reply as the
# addon reads it, and the log frame. The wire code is instrumented; what it calls is not.
lumora_fuzz_library(lumora_fuzz_helper "${_src}/helper/wire.cpp" "${_src}/helper/wire_messages.cpp")
target_link_libraries(lumora_fuzz_helper PUBLIC lumora_service)

foreach(_decoder IN ITEMS ready_request signin_request tracks_request range_request
                          ready_response signin_response tracks_response range_response log_frame)
  lumora_fuzz_target(fuzz_helper_${_decoder} helper_decoder_fuzz.cpp lumora_fuzz_helper)
  target_compile_definitions(fuzz_helper_${_decoder} PRIVATE LUMORA_FUZZ_DECODER_${_decoder})
endforeach()
