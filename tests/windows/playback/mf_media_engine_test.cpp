// The whole Windows engine over in-memory tracks: CreateMediaEngine, the window's operations,
// frames pulled the way the playback's frame worker pulls them (WIC first, the D3D11 switch
// where the engine refuses WIC), shutdown.
#include <windows.h>
#include <d3d11.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <memory>
#include <set>
#include <thread>

#include "media_test_support.h"
#include "platform/graphics.h"
#include "platform/media_engine.h"

namespace lumora::wintest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// In units of 100 ns: 120000000 is 12 seconds, which GetDuration reports as 12.0.
constexpr std::uint64_t kTrackDuration = 12ull * 10000000;  // what the tests hand the engine

// The starting values tell the cases apart. attach stays at kFail until the worker has tried to
// attach, and last stays at kFalse when TransferFrame was never called.
struct Pulled {
  HResult attach = hresult::kFail;
  HResult last = hresult::kFalse;
  int frames = 0;
  std::set<std::uint64_t> distinct;  // checksums of distinct pictures
  platform::VideoFrame frame;
  double firstFrameMs = -1;
};

// Takes every 97th byte, a step that is odd and so passes through all four channels rather than
// staying on one. Frames with equal checksums count as one picture in the distinct set.
std::uint64_t Checksum(const platform::VideoFrame& frame) {
  std::uint64_t sum = 1469598103934665603ull;
  for (std::size_t i = 0; i < frame.pixels.size(); i += 97) sum = (sum ^ frame.pixels[i]) * 1099511628211ull;
  return sum;
}

// The frame worker's calls, on a thread of their own, until `wanted` pictures or the deadline.
Pulled PullFrames(platform::MediaEngine& engine, int wanted, std::chrono::seconds deadline) {
  Pulled pulled;
  // The caller blocks in join until the worker is finished, so pulled is never used by two threads
  // at once and can be returned without a lock.
  std::thread worker([&] {
    pulled.attach = engine.AttachFrameThread();
    // A failed attach leaves nothing to detach, so the worker returns at once with frames at 0.
    if (Failed(pulled.attach)) return;
    const auto start = Clock::now();
    while (pulled.frames < wanted && Clock::now() - start < deadline) {
      const HResult hr = engine.TransferFrame(pulled.frame);
      pulled.last = hr;
      if (Failed(hr)) break;
      // TransferFrame has three outcomes. A failure ends the loop with its code in last, kOk
      // counts a new picture, and any other success only means trying again after 10 ms.
      if (hr == hresult::kOk) {
        if (pulled.frames++ == 0)
          pulled.firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        pulled.distinct.insert(Checksum(pulled.frame));
      }
      std::this_thread::sleep_for(10ms);
    }
    // Reached after a failed transfer as well, since that only breaks the loop. Attach and detach
    // thus stay paired on the same thread.
    engine.DetachFrameThread();
  });
  worker.join();
  return pulled;
}

// The condition is tested before the clock, so one that already holds returns true without
// sleeping, even with a deadline of zero.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds deadline) {
  const auto start = Clock::now();
  while (!condition()) {
    if (Clock::now() - start > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class MfMediaEngineTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    auto video = LoadTestTrack("video-360-avc.m4s");
    auto audio = LoadTestTrack("audio-30216.m4s");
    // A skip in SetUp keeps the test body from running, but GoogleTest still calls TearDown, so
    // the COM initialisation above stays balanced.
    if (!video || !audio) GTEST_SKIP() << "no generated test media in " << TestMediaWhere();
    source.video = std::make_shared<MemoryByteSource>(std::move(*video), "video");
    source.audio = std::make_shared<MemoryByteSource>(std::move(*audio), "audio");
    source.duration = kTrackDuration;
  }
  void TearDown() override { CoUninitialize(); }

  // Wine 8 has no aggregate source and its engine ignores extensions: the open must fail
  // cleanly there (E_NOTIMPL from the join), never end the process.
  static bool RefusedByWine(HResult hr) { return RunningUnderWine() && hr == static_cast<HResult>(E_NOTIMPL); }

  // Built anew for each test, because GoogleTest makes a fresh fixture object every time. Read
  // positions therefore never carry over from one test to the next.
  platform::MediaEngineSource source;
};

TEST_F(MfMediaEngineTest, RefusesMissingTracks) {
  std::unique_ptr<platform::MediaEngine> engine;
  EXPECT_EQ(platform::CreateMediaEngine(platform::MediaEngineSource{}, {}, &engine), hresult::kInvalidArg);
  EXPECT_FALSE(engine);
  // The source is complete here, so the null out pointer is the only thing that can be refused.
  EXPECT_EQ(platform::CreateMediaEngine(source, {}, nullptr), hresult::kPointer);
}

TEST_F(MfMediaEngineTest, UnplayableTrackFailsTheOpenAndLeavesNothing) {
  platform::MediaEngineSource junk = source;
  // Only the audio is replaced, by 8192 bytes of 0x11 that form no media file. The video stays
  // valid, so the failure has to come from the one bad track.
  junk.audio = std::make_shared<MemoryByteSource>(std::vector<std::uint8_t>(8192, 0x11), "audio");
  std::unique_ptr<platform::MediaEngine> engine;
  const HResult hr = platform::CreateMediaEngine(junk, {}, &engine);
  EXPECT_TRUE(Failed(hr)) << std::hex << HResultBits(hr);
  EXPECT_FALSE(engine);
  // Media Foundation's start-up was balanced: a good open still works afterwards.
  const HResult again = platform::CreateMediaEngine(source, {}, &engine);
  // Under Wine the good source is refused too, so all that can be checked there is that the second
  // open also leaves engine empty.
  if (RefusedByWine(again)) {
    EXPECT_FALSE(engine);
    return;
  }
  EXPECT_EQ(again, hresult::kOk);
  ASSERT_TRUE(engine);
  engine->Shutdown();
}

TEST_F(MfMediaEngineTest, LoadsPausedWithTheGivenDuration) {
  std::unique_ptr<platform::MediaEngine> engine;
  const HResult hr = platform::CreateMediaEngine(source, {}, &engine);
  if (RefusedByWine(hr)) GTEST_SKIP() << "Wine 8: no aggregate source, engine ignores extensions";
  ASSERT_EQ(hr, hresult::kOk);
  // A successful create does not mean that the metadata is there yet; loading goes on in the
  // background. The message carries the state and error, because a timeout alone would not tell
  // why.
  ASSERT_TRUE(WaitFor([&] { return engine->GetReadyState() >= platform::kReadyHaveMetadata; }, 30s))
      << "ready state " << engine->GetReadyState() << " error 0x" << std::hex << HResultBits(engine->GetError());
  EXPECT_NEAR(engine->GetDuration(), 12.0, 0.05);
  EXPECT_TRUE(engine->IsPaused());
  EXPECT_FALSE(engine->IsEnded());
  EXPECT_EQ(engine->GetError(), hresult::kOk);
  engine->Shutdown();
  engine->Shutdown();  // idempotent
  // After Shutdown the object still exists and can be called, but operations such as Play answer
  // kUnexpected.
  EXPECT_EQ(engine->Play(), hresult::kUnexpected);
}

TEST_F(MfMediaEngineTest, PlaysAndHandsOutBgraFrames) {
  // Declared before engine, so it is destroyed after it. The engine is given this device and must
  // not outlive it.
  GameDevice game;
  if (FAILED(game.result)) GTEST_SKIP() << "no Direct3D 11 device: 0x" << std::hex << game.result;
  std::unique_ptr<platform::MediaEngine> engine;
  // Taken before the open, so total_ms includes creating the engine. first_frame_ms starts only
  // once the worker has attached and is the shorter span.
  const auto opened = Clock::now();
  const HResult hr = platform::CreateMediaEngine(source, {}, &engine);
  if (RefusedByWine(hr)) GTEST_SKIP() << "Wine 8: no aggregate source, engine ignores extensions";
  ASSERT_EQ(hr, hresult::kOk);
  // Set before any frame is pulled, so that the device is already there if the engine refuses the
  // WIC bitmap on the first transfer.
  engine->SetFrameDevice(game.Graphics());
  EXPECT_EQ(engine->SetVolume(0.25), hresult::kOk);
  EXPECT_EQ(engine->SetMuted(true), hresult::kOk);
  EXPECT_EQ(engine->SetPlaybackRate(1.0), hresult::kOk);
  EXPECT_EQ(engine->Play(), hresult::kOk);

  const Pulled pulled = PullFrames(*engine, 40, 60s);
  const double sinceOpenMs = std::chrono::duration<double, std::milli>(Clock::now() - opened).count();
  std::printf("engine frames=%d distinct=%zu first_frame_ms=%.0f total_ms=%.0f last=0x%08lX position=%.2f\n",
              pulled.frames, pulled.distinct.size(), pulled.firstFrameMs, sinceOpenMs, HResultBits(pulled.last),
              engine->GetCurrentTime());
  ASSERT_EQ(pulled.attach, hresult::kOk);
  // 40 frames are asked for but 10 suffice, so a slow machine that runs into the 60 s deadline can
  // still pass.
  ASSERT_GE(pulled.frames, 10) << "last result 0x" << std::hex << HResultBits(pulled.last) << " error 0x"
                               << HResultBits(engine->GetError());
  EXPECT_GT(pulled.distinct.size(), 5u);
  const auto& frame = pulled.frame;
  EXPECT_EQ(frame.width, 640u);
  EXPECT_EQ(frame.height, 360u);
  ASSERT_EQ(frame.pixels.size(), 640u * 360u * 4u);
  std::size_t opaque = 0;
  // Byte 3 of each BGRA pixel is alpha. The count must reach 640 * 360 = 230400, so a single pixel
  // that is not opaque fails the test.
  for (std::size_t i = 3; i < frame.pixels.size(); i += 4) opaque += frame.pixels[i] == 255;
  EXPECT_EQ(opaque, 640u * 360u);
  // What the window set before the first frame still holds (also across the Wine switch).
  EXPECT_FALSE(engine->IsPaused());
  EXPECT_DOUBLE_EQ(engine->GetPlaybackRate(), 1.0);
  engine->Shutdown();
}

// SetFrameDevice is left out on purpose here. Where the engine accepts WIC bitmaps no device is
// needed and all three frames arrive; where it refuses them there is nothing to switch to.
TEST_F(MfMediaEngineTest, WithoutADeviceARefusedBitmapEndsTheFrames) {
  std::unique_ptr<platform::MediaEngine> engine;
  const HResult hr = platform::CreateMediaEngine(source, {}, &engine);
  if (RefusedByWine(hr)) GTEST_SKIP() << "Wine 8: no aggregate source, engine ignores extensions";
  ASSERT_EQ(hr, hresult::kOk);
  engine->SetMuted(true);
  engine->Play();
  const Pulled pulled = PullFrames(*engine, 3, 30s);
  if (RunningUnderWine()) {
    // The refusal comes back from TransferFrame as a failure, which ends the loop in PullFrames
    // before a frame is counted. That is why the code sits in last and frames is 0.
    EXPECT_EQ(pulled.last, static_cast<HResult>(E_NOINTERFACE));  // Wine takes D3D11 textures only
    EXPECT_EQ(pulled.frames, 0);
  } else {
    EXPECT_EQ(pulled.frames, 3);
  }
  engine->Shutdown();
}

}  // namespace
}  // namespace lumora::wintest
