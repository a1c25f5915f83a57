# Writes the SHA-256 of the helper executable just built into a header (cmake -P).
file(SHA256 "${HELPER}" _digest)
# Upper case: the form the addon compares downloads with and names the install folder by.
string(TOUPPER "${_digest}" _digest)
set(_text "// Generated from the helper executable of this build. Do not edit.\n#pragma once\nnamespace lumora {\ninline constexpr const char* kHelperDigest = \"${_digest}\";\n}\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" _old)
  if(_old STREQUAL _text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${_text}")
