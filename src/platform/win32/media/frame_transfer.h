// Takes the engine's current picture into a VideoFrame (B8G8R8A8 rows, no padding), on the
// frame worker. Two destinations: a WIC bitmap in system memory (the first choice), and a D3D11
// texture on the game's device read back through a staging texture (for engines that refuse a
// WIC bitmap, as Wine's does; such an engine must have been created with a DXGI device manager
// on that device). Each object belongs to the frame worker thread alone.
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <wincodec.h>

#include <cstdint>

#include "platform/media_engine.h"
#include "platform/win32/media/mf_engine_api.h"

namespace lumora::platform::mf {

class WicFrameTransfer {
 public:
  WicFrameTransfer() = default;
  ~WicFrameTransfer() { Release(); }
  WicFrameTransfer(const WicFrameTransfer&) = delete;
  WicFrameTransfer& operator=(const WicFrameTransfer&) = delete;

  // The imaging factory; the thread's COM apartment must be initialised.
  HRESULT Init();
  // TransferVideoFrame into the bitmap (remade when the size changes), then the pixels into
  // `frame`. The engine's own answer is returned as is (E_NOINTERFACE: destination refused).
  HRESULT Transfer(IMFMediaEngine* engine, std::uint32_t width, std::uint32_t height, VideoFrame& frame);
  void Release();

 private:
  IWICImagingFactory* factory = nullptr;
  IWICBitmap* bitmap = nullptr;
  std::uint32_t bitmapWidth = 0;
  std::uint32_t bitmapHeight = 0;
};

class D3D11FrameTransfer {
 public:
  D3D11FrameTransfer() = default;
  ~D3D11FrameTransfer() { Release(); }
  D3D11FrameTransfer(const D3D11FrameTransfer&) = delete;
  D3D11FrameTransfer& operator=(const D3D11FrameTransfer&) = delete;

  // Takes a reference to the device the engine renders on.
  void SetDevice(ID3D11Device* device);
  // TransferVideoFrame into a render-target texture, copied to a staging texture and read into
  // `frame` under the device's multithread lock (the game renders on the same context).
  HRESULT Transfer(IMFMediaEngine* engine, std::uint32_t width, std::uint32_t height, VideoFrame& frame);
  void Release();

 private:
  HRESULT MakeTextures(std::uint32_t width, std::uint32_t height);

  ID3D11Device* device = nullptr;
  ID3D11Texture2D* target = nullptr;
  ID3D11Texture2D* staging = nullptr;
  std::uint32_t textureWidth = 0;
  std::uint32_t textureHeight = 0;
};

// Turns on the device's multithread protection, which Media Foundation needs on a device it
// shares with the application. E_NOINTERFACE when the device has no ID3D10Multithread.
HRESULT ProtectDeviceForMediaFoundation(ID3D11Device* device);

}  // namespace lumora::platform::mf
