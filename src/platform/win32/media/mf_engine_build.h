// Builds one Media Foundation media engine in frame-server mode over a track pair: each byte
// source as an IStream, its MP4 media source, the aggregate, TimedSource, SplitSource as the
// engine's extension, the engine with auto-play off, loading "lumora-local:split".
#pragma once

#include <windows.h>
#include <mfidl.h>
#include <mfobjects.h>

#include <cstdint>

#include "platform/media_engine.h"
#include "platform/win32/media/mf_engine_api.h"

namespace lumora::platform::mf {

struct BuiltEngine {
  IMFMediaEngine* engine = nullptr;
  IMFMediaSource* joined = nullptr;  // the aggregate; its owner shuts it down
};

// Media Foundation must be started. `dxgiManager` may be null (frames through a WIC bitmap);
// with one, the engine renders on its device and transfers into D3D11 textures. On failure
// nothing is left behind: sources made so far are shut down, the engine too.
HRESULT BuildEngine(const MediaEngineSource& source, IMFDXGIDeviceManager* dxgiManager, BuiltEngine* out);

// Releases both, after shutting them down (engine first).
void ShutdownEngine(BuiltEngine& built);

}  // namespace lumora::platform::mf
