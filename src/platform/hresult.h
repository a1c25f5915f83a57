// HRESULT values as portable constants. Playback keeps the Windows numbers on every platform,
// so the range stream, the playback object and their callers share one error vocabulary. The
// names avoid the Windows macros (S_OK, E_FAIL, ...) so this header mixes with <windows.h>.
#pragma once

#include <cstdint>

namespace lumora {

using HResult = std::int32_t;

namespace hresult {

constexpr HResult Make(std::uint32_t bits) { return static_cast<HResult>(bits); }

inline constexpr HResult kOk = 0;                                      // S_OK
inline constexpr HResult kFalse = 1;                                   // S_FALSE
inline constexpr HResult kNotImpl = Make(0x80004001u);                 // E_NOTIMPL
inline constexpr HResult kPointer = Make(0x80004003u);                 // E_POINTER
inline constexpr HResult kFail = Make(0x80004005u);                    // E_FAIL
inline constexpr HResult kUnexpected = Make(0x8000FFFFu);              // E_UNEXPECTED
inline constexpr HResult kOutOfMemory = Make(0x8007000Eu);             // E_OUTOFMEMORY
inline constexpr HResult kInvalidArg = Make(0x80070057u);              // E_INVALIDARG
inline constexpr HResult kCancelled = Make(0x800704C7u);               // HRESULT_FROM_WIN32(ERROR_CANCELLED)
inline constexpr HResult kStgInvalidFunction = Make(0x80030001u);      // STG_E_INVALIDFUNCTION
inline constexpr HResult kStgAccessDenied = Make(0x80030005u);         // STG_E_ACCESSDENIED
inline constexpr HResult kStgInvalidPointer = Make(0x80030009u);      // STG_E_INVALIDPOINTER
inline constexpr HResult kStgReadFault = Make(0x8003001Eu);            // STG_E_READFAULT
inline constexpr HResult kMfUnsupportedScheme = Make(0xC00D36C3u);     // MF_E_UNSUPPORTED_SCHEME
inline constexpr HResult kMfUnsupportedByteStreamType = Make(0xC00D36C4u);  // MF_E_UNSUPPORTED_BYTESTREAM_TYPE

}  // namespace hresult

constexpr bool Succeeded(HResult value) { return value >= 0; }
constexpr bool Failed(HResult value) { return value < 0; }

// The value as printed in "hresult=0x%08lX" lines.
constexpr unsigned long HResultBits(HResult value) { return static_cast<std::uint32_t>(value); }

}  // namespace lumora
