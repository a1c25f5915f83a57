// The media engine itself, through our declarations: the class factory, frame-server mode, and
// the private URL answered by the extension with one track's source (no aggregate involved).
#include <windows.h>
#include <mfapi.h>
#include <mferror.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "media_test_support.h"
#include "platform/win32/media/byte_source_stream.h"
#include "platform/win32/media/joined_source.h"
#include "platform/win32/media/mf_engine_api.h"
#include "platform/win32/media/track_source.h"

namespace lumora::wintest {
namespace {

using namespace platform::mf;
using namespace std::chrono_literals;

// The engine keeps a pointer to this object, which lives on the test's stack. AddRef and Release
// therefore return fixed numbers and never delete anything; the test has to shut the engine down
// before the object goes out of scope.
class Notify final : public IMFMediaEngineNotify {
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
  HRESULT STDMETHODCALLTYPE EventNotify(DWORD event, DWORD_PTR, DWORD) override {
    // Events can arrive on the engine's own threads while the test polls, so both fields are
    // atomic. They only feed the printed line and decide no expectation.
    lastEvent = event;
    ++events;
    return S_OK;
  }
  std::atomic<DWORD> lastEvent{0};
  std::atomic<int> events{0};
};

// The track is wrapped step by step: bytes, IStream, track source, timed source, split extension.
// The engine gets only the extension, as an attribute, and a URL, so reaching metadata shows that
// it asked the extension for the source.
TEST(MediaEngineExtensionTest, PrivateUrlLoadsThroughTheExtension) {
  MediaFoundationScope mf;
  ASSERT_EQ(mf.Result(), S_OK);
  auto bytes = LoadTestTrack("video-360-avc.m4s");
  if (!bytes) GTEST_SKIP() << "no generated test media in " << TestMediaWhere();
  IStream* stream = nullptr;
  ASSERT_EQ(CreateByteSourceStream(std::make_shared<MemoryByteSource>(std::move(*bytes)), &stream), S_OK);
  IMFMediaSource* track = nullptr;
  ASSERT_EQ(OpenTrackSource(stream, &track), S_OK);
  stream->Release();
  // Media Foundation counts time in units of 100 ns, so 12 * 10000000 = 120000000 units is 12
  // seconds, the value GetDuration is compared with below.
  IMFMediaSource* timed = MakeTimedSource(track, 12ull * 10000000);
  IMFMediaEngineExtension* split = MakeSplitSource(timed);
  ASSERT_NE(split, nullptr);

  IMFMediaEngineClassFactory* factory = nullptr;
  ASSERT_EQ(CoCreateInstance(kClsidMediaEngineClassFactory, nullptr, CLSCTX_INPROC_SERVER,
                             __uuidof(IMFMediaEngineClassFactory), reinterpret_cast<void**>(&factory)),
            S_OK);
  IMFAttributes* attributes = nullptr;
  ASSERT_EQ(MFCreateAttributes(&attributes, 3), S_OK);
  Notify notify;
  // None of the three attributes names a window or a visual, which is what puts the engine in
  // frame-server mode.
  attributes->SetUnknown(kAttrCallback, &notify);
  attributes->SetUINT32(kAttrVideoOutputFormat, 87);
  attributes->SetUnknown(kAttrExtension, split);
  IMFMediaEngine* engine = nullptr;
  ASSERT_EQ(factory->CreateInstance(MF_MEDIA_ENGINE_DISABLE_LOCAL_PLUGINS, attributes, &engine), S_OK);
  EXPECT_EQ(engine->SetAutoPlay(FALSE), S_OK);

  BSTR url = SysAllocString(kSplitSourceUrl);
  const HRESULT set = engine->SetSource(url);
  SysFreeString(url);
  const HRESULT load = engine->Load();
  EXPECT_EQ(set, S_OK);
  EXPECT_TRUE(load == S_OK || load == E_NOTIMPL) << std::hex << load;  // Wine: a stub; SetSource loads

  const auto start = std::chrono::steady_clock::now();
  // Loading runs asynchronously, so the ready state is polled every 20 ms. A timeout does not fail
  // here: control goes on to the printed diagnostics, and the expectations after them report it.
  while (engine->GetReadyState() < MF_MEDIA_ENGINE_READY_HAVE_METADATA &&
         std::chrono::steady_clock::now() - start < 30s)
    std::this_thread::sleep_for(20ms);
  IMFMediaError* error = nullptr;
  engine->GetError(&error);
  const HRESULT extended = error != nullptr ? error->GetExtendedErrorCode() : S_OK;
  if (error != nullptr) error->Release();
  DWORD width = 0, height = 0;
  engine->GetNativeVideoSize(&width, &height);
  std::printf("extension: ready=%u duration=%.2f size=%lux%lu events=%d last_event=%lu error=0x%08lX\n",
              engine->GetReadyState(), engine->GetDuration(), width, height, notify.events.load(),
              notify.lastEvent.load(), static_cast<unsigned long>(extended));
  // All three conditions must hold before the checks are dropped: Wine, a ready state still at 0,
  // and a failing extended error. A load that fails on Windows still fails the test.
  const bool wineIgnoresExtension = RunningUnderWine() && engine->GetReadyState() == 0 && FAILED(extended);
  if (!wineIgnoresExtension) {
    EXPECT_GE(engine->GetReadyState(), MF_MEDIA_ENGINE_READY_HAVE_METADATA);
    EXPECT_NEAR(engine->GetDuration(), 12.0, 0.05);  // the TimedSource's duration
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 360u);
    EXPECT_TRUE(engine->HasVideo());
    EXPECT_FALSE(engine->HasAudio());
  }

  if (wineIgnoresExtension) {
    // Wine 8's engine keeps MF_MEDIA_ENGINE_EXTENSION in its attributes but resolves the URL
    // with the source resolver alone, which knows no such scheme (error event, E_POINTER).
    testing::Test::RecordProperty("wine", "media engine ignores MF_MEDIA_ENGINE_EXTENSION");
  }
  // Shutdown comes first so that the engine is done with the callback and the source before the
  // references are given back and notify leaves the stack.
  engine->Shutdown();
  engine->Release();
  timed->Shutdown();
  attributes->Release();
  factory->Release();
  split->Release();
  timed->Release();
  track->Release();
}

}  // namespace
}  // namespace lumora::wintest
