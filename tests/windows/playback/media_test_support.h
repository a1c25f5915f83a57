// Shared pieces of the Media Foundation tests: an in-memory byte source with IStream's meanings,
// the generated test tracks, COM and Media Foundation start-up per test, a game-like D3D11
// device.
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/byte_source.h"
#include "platform/graphics.h"

namespace lumora::wintest {

// A whole file in memory behind platform::ByteSource, counting what was asked of it.
class MemoryByteSource final : public platform::ByteSource {
 public:
  explicit MemoryByteSource(std::vector<std::uint8_t> bytes, const char* name = "video")
      : bytes(std::move(bytes)), name(name) {}

  HResult Read(void* buffer, std::uint32_t count, std::uint32_t* bytesRead) override;
  HResult Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) override;
  HResult Stat(std::uint64_t* size) override;
  const char* TrackName() const override { return name; }

  std::atomic<int> reads{0};
  std::atomic<int> seeks{0};
  std::atomic<int> stats{0};

 private:
  std::mutex lock;
  const std::vector<std::uint8_t> bytes;
  const char* const name;
  std::uint64_t position = 0;
};

// A generated track by file name ("video-360-avc.m4s"): from LUMORA_TEST_MEDIA_DIR (a Unix path)
// or the Linux build's test-media folder. Empty when it is not there.
std::optional<std::vector<std::uint8_t>> LoadTestTrack(const std::string& name);
std::string TestMediaWhere();

// COM in the multithreaded apartment and Media Foundation started, for one test.
class MediaFoundationScope {
 public:
  MediaFoundationScope();
  ~MediaFoundationScope();
  HRESULT Result() const { return result; }

 private:
  HRESULT com = E_FAIL;
  HRESULT result = E_FAIL;
};

// A device with a swap chain on a hidden window, made the way a game makes its own (no
// video-support flag); Graphics() is what the window hands the playback.
struct GameDevice {
  HWND window = nullptr;
  IDXGISwapChain* swapChain = nullptr;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  HRESULT result = E_FAIL;
  platform::GraphicsDevice Graphics() const { return platform::GraphicsDevice::FromSwapChain(swapChain); }
  GameDevice();
  ~GameDevice();
  GameDevice(const GameDevice&) = delete;
  GameDevice& operator=(const GameDevice&) = delete;
};

bool RunningUnderWine();

}  // namespace lumora::wintest
