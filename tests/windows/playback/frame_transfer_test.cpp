// Frames out of a real media engine into system memory, both ways: the WIC bitmap (first choice)
// and the D3D11 texture on the game's device with a DXGI device manager (where the engine
// refuses WIC, as Wine's does). The engine plays one in-memory track set with
// IMFMediaEngineEx::SetSourceFromByteStream, which Wine supports. Then one frame through the
// window's dynamic texture, read back to check the BGRA layout survives the upload.
#include <windows.h>
#include <d3d11.h>
#include <mfapi.h>
#include <mferror.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

#include "media_test_support.h"
#include "platform/graphics.h"
#include "platform/win32/media/byte_source_stream.h"
#include "platform/win32/media/frame_transfer.h"
#include "platform/win32/media/mf_engine_api.h"
#include "platform/win32/media/track_source.h"

namespace lumora::wintest {
namespace {

using namespace platform::mf;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A callback is mandatory for creating the engine, but this test polls instead of reacting to
// events, so EventNotify drops them. The object lives on the stack, hence the fixed reference
// counts.
class QuietNotify final : public IMFMediaEngineNotify {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == __uuidof(IMFMediaEngineNotify)) {
      *out = static_cast<IMFMediaEngineNotify*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE EventNotify(DWORD, DWORD_PTR, DWORD) override { return S_OK; }
};

// Samples one byte in 97 and folds it in by XOR and multiply. Because 97 is odd, successive
// samples move through all four channels: offsets 0, 97, 194 and 291 are bytes 0, 1, 2 and 3 of
// their pixels. A 640x360 frame has 921600 bytes and gives 9502 samples. The result tells pictures
// apart cheaply; it is no proof that two are equal.
std::uint64_t Checksum(const platform::VideoFrame& frame) {
  std::uint64_t sum = 1469598103934665603ull;
  for (std::size_t i = 0; i < frame.pixels.size(); i += 97) sum = (sum ^ frame.pixels[i]) * 1099511628211ull;
  return sum;
}

// Written by the worker thread and read by the test only after join, so it needs no lock.
struct Outcome {
  HRESULT wic = E_FAIL;  // the engine's answer to a WIC bitmap
  int frames = 0;
  std::set<std::uint64_t> distinct;
  double firstFrameMs = -1;
  double perTransferMs = 0;
  HRESULT last = S_OK;
  platform::VideoFrame frame;
};

TEST(FrameTransferTest, GameDeviceTextureWhereWicIsRefused) {
  MediaFoundationScope mf;
  ASSERT_EQ(mf.Result(), S_OK);
  auto bytes = LoadTestTrack("video-360-avc.m4s");
  if (!bytes) GTEST_SKIP() << "no generated test media in " << TestMediaWhere();
  GameDevice game;
  if (FAILED(game.result)) GTEST_SKIP() << "no Direct3D 11 device: 0x" << std::hex << game.result;

  IStream* stream = nullptr;
  ASSERT_EQ(CreateByteSourceStream(std::make_shared<MemoryByteSource>(std::move(*bytes)), &stream), S_OK);
  IMFByteStream* byteStream = nullptr;
  ASSERT_EQ(MFCreateMFByteStreamOnStream(stream, &byteStream), S_OK);
  stream->Release();
  IMFAttributes* streamAttributes = nullptr;
  // The stream comes from memory and has no file name to tell its type, so the content type is set
  // as an attribute for the source resolver to go by.
  if (SUCCEEDED(byteStream->QueryInterface(IID_IMFAttributes, reinterpret_cast<void**>(&streamAttributes)))) {
    streamAttributes->SetString(MF_BYTESTREAM_CONTENT_TYPE, kTrackContentType);
    streamAttributes->Release();
  }

  // From here on the device is shared between the test and Media Foundation, so this step comes
  // before the manager is given the device.
  ASSERT_EQ(ProtectDeviceForMediaFoundation(game.device), S_OK);
  UINT token = 0;
  IMFDXGIDeviceManager* manager = nullptr;
  ASSERT_EQ(MFCreateDXGIDeviceManager(&token, &manager), S_OK);
  // ResetDevice accepts only the token handed out when this same manager was created.
  ASSERT_EQ(manager->ResetDevice(game.device, token), S_OK);

  IMFMediaEngineClassFactory* factory = nullptr;
  ASSERT_EQ(CoCreateInstance(kClsidMediaEngineClassFactory, nullptr, CLSCTX_INPROC_SERVER,
                             __uuidof(IMFMediaEngineClassFactory), reinterpret_cast<void**>(&factory)),
            S_OK);
  IMFAttributes* attributes = nullptr;
  ASSERT_EQ(MFCreateAttributes(&attributes, 3), S_OK);
  QuietNotify notify;
  attributes->SetUnknown(kAttrCallback, &notify);
  attributes->SetUINT32(kAttrVideoOutputFormat, 87);
  // With the manager among the attributes the engine works on the game's own device, the same one
  // the worker gives to D3D11FrameTransfer below.
  attributes->SetUnknown(kAttrDxgiManager, manager);
  IMFMediaEngine* engine = nullptr;
  ASSERT_EQ(factory->CreateInstance(MF_MEDIA_ENGINE_DISABLE_LOCAL_PLUGINS, attributes, &engine), S_OK);
  IMFMediaEngineEx* engineEx = nullptr;
  ASSERT_EQ(engine->QueryInterface(__uuidof(IMFMediaEngineEx), reinterpret_cast<void**>(&engineEx)), S_OK);
  BSTR url = SysAllocString(kTrackUrlHint);
  ASSERT_EQ(engineEx->SetSourceFromByteStream(byteStream, url), S_OK);
  SysFreeString(url);
  engine->SetMuted(TRUE);
  ASSERT_EQ(engine->Play(), S_OK);

  Outcome out;
  // COM is initialised per thread, so the worker enters and leaves the multithreaded apartment
  // itself. The lambda captures locals by reference, which holds because the test joins the thread
  // before it touches them again.
  std::thread worker([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    WicFrameTransfer wic;
    D3D11FrameTransfer d3d;
    out.wic = wic.Init();
    d3d.SetDevice(game.device);
    const auto start = Clock::now();
    double transferMs = 0;
    // No frame has a stamp of -1, so a first frame stamped 0 still counts as new.
    LONGLONG lastStamp = -1;
    while (out.frames < 40 && Clock::now() - start < 60s) {
      std::this_thread::sleep_for(10ms);
      LONGLONG stamp = 0;
      // A tick other than S_OK means that no new frame is ready, and a repeated stamp means the
      // same picture again. Both cases go back to the 10 ms sleep without counting a frame.
      if (engine->GetReadyState() < MF_MEDIA_ENGINE_READY_HAVE_CURRENT_DATA || engine->OnVideoStreamTick(&stamp) != S_OK ||
          stamp == lastStamp)
        continue;
      DWORD width = 0, height = 0;
      if (FAILED(engine->GetNativeVideoSize(&width, &height)) || width == 0) continue;
      // WIC is tried at most once, on the first usable frame, and its answer replaces the one from
      // Init. The D3D11 transfer then writes into the same out.frame, so the pixel checks after
      // the loop look at the D3D11 result.
      if (out.frames == 0 && SUCCEEDED(out.wic)) out.wic = wic.Transfer(engine, width, height, out.frame);
      const auto before = Clock::now();
      out.last = d3d.Transfer(engine, width, height, out.frame);
      if (out.last != S_OK) break;
      // The clock for this sum started after the WIC attempt, so the average covers D3D11
      // transfers alone. firstFrameMs counts from the start of the loop and includes the wait for
      // the engine.
      transferMs += std::chrono::duration<double, std::milli>(Clock::now() - before).count();
      if (out.frames++ == 0) out.firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      out.distinct.insert(Checksum(out.frame));
      lastStamp = stamp;
    }
    if (out.frames > 0) out.perTransferMs = transferMs / out.frames;
    // Both transfers give up their COM objects on this thread before CoUninitialize closes its
    // apartment.
    wic.Release();
    d3d.Release();
    CoUninitialize();
  });
  worker.join();
  std::printf("d3d11 frames=%d distinct=%zu first_frame_ms=%.0f transfer_ms=%.1f wic=0x%08lX last=0x%08lX\n",
              out.frames, out.distinct.size(), out.firstFrameMs, out.perTransferMs,
              static_cast<unsigned long>(out.wic), static_cast<unsigned long>(out.last));

  if (RunningUnderWine()) {
    EXPECT_EQ(out.wic, E_NOINTERFACE);  // Wine takes only D3D11 textures
  } else {
    EXPECT_EQ(out.wic, S_OK);
  }
  // The loop aims for 40 frames but 10 are enough, which leaves room for slow machines. More than
  // 5 distinct checksums show that the picture really changes.
  ASSERT_GE(out.frames, 10) << "last 0x" << std::hex << out.last;
  EXPECT_GT(out.distinct.size(), 5u);
  const auto& frame = out.frame;
  ASSERT_EQ(frame.width, 640u);
  ASSERT_EQ(frame.height, 360u);
  ASSERT_EQ(frame.pixels.size(), 640u * 360u * 4u);
  std::size_t opaque = 0;
  // Alpha is the fourth byte of a BGRA pixel, so the scan starts at 3 and steps by 4. Each of the
  // 640 * 360 = 230400 pixels must be fully opaque.
  for (std::size_t i = 3; i < frame.pixels.size(); i += 4) opaque += frame.pixels[i] == 255;
  EXPECT_EQ(opaque, 640u * 360u);

  // The window's dynamic texture takes the frame as it is: read it back.
  std::int32_t made = 0;
  auto texture = platform::GpuTexture::CreateDynamicBgra(game.Graphics(), 640, 360, &made);
  ASSERT_EQ(made, 0);
  ASSERT_EQ(texture.UpdateBgra(frame.pixels.data(), 640 * 4), 0);
  ID3D11Resource* resource = nullptr;
  // Id() is used as a shader resource view here. GetResource adds a reference to the texture
  // behind it, which is released at the end of the check.
  static_cast<ID3D11ShaderResourceView*>(texture.Id())->GetResource(&resource);
  D3D11_TEXTURE2D_DESC desc{};
  static_cast<ID3D11Texture2D*>(resource)->GetDesc(&desc);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(desc.Usage, D3D11_USAGE_DYNAMIC);
  // The CPU cannot read a dynamic texture, so the content goes through a staging copy. Size and
  // format stay as they were, as CopyResource demands, and a staging texture may have no bind
  // flags.
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ID3D11Texture2D* staging = nullptr;
  ASSERT_EQ(game.device->CreateTexture2D(&desc, nullptr, &staging), S_OK);
  game.context->CopyResource(staging, resource);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_EQ(game.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  int rowsEqual = 0;
  // The driver may pad rows, so RowPitch can be larger than 640 * 4 = 2560. Row 2 starts at 2 *
  // RowPitch in the mapping but at 5120 in the frame, hence one comparison per row.
  for (int row = 0; row < 360; ++row)
    rowsEqual += std::memcmp(static_cast<const std::uint8_t*>(mapped.pData) + row * mapped.RowPitch,
                             frame.pixels.data() + row * 640 * 4, 640 * 4) == 0;
  game.context->Unmap(staging, 0);
  EXPECT_EQ(rowsEqual, 360);
  staging->Release();
  resource->Release();

  engine->Shutdown();
  engineEx->Release();
  engine->Release();
  attributes->Release();
  factory->Release();
  manager->Release();
  byteStream->Release();
}

}  // namespace
}  // namespace lumora::wintest
