// How the joined track pair reaches the media engine: TimedSource stamps the known duration onto
// the presentation descriptor (DASH files often say 0), and SplitSource, a media engine
// extension, hands the TimedSource out for the private URL kSplitSourceUrl.
#pragma once

#include <windows.h>
#include <mfidl.h>

#include <cstdint>

#include "platform/win32/media/mf_engine_api.h"

namespace lumora::platform::mf {

// Compared exactly: case-sensitive, the whole string.
inline constexpr wchar_t kSplitSourceUrl[] = L"lumora-local:split";

// A new TimedSource over `inner` (which it keeps a reference to) with `duration` in 100 ns
// units; null when memory or the marshaler runs out.
IMFMediaSource* MakeTimedSource(IMFMediaSource* inner, std::uint64_t duration);

// A new SplitSource handing out `source` (referenced); null when memory runs out.
IMFMediaEngineExtension* MakeSplitSource(IMFMediaSource* source);

}  // namespace lumora::platform::mf
