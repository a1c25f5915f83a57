// The player's share of a game frame while the 1080 sample pair plays: the engine state the
// panel reads each frame and UploadFrame, once for frames that bring a new picture (the copy
// into the texture) and once for frames that find none. The picture is decoded and converted
// on the playback's own worker, so neither figure includes it.
//
// Needs the dev media host: run inside the sandbox beside the dev server,
//   scripts/netns build/linux/tools/devserver/lumora-devserver --quiet -- build/linux/bench/bench_player
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "playback/playback.h"
#include "support/memory_graphics.h"
#include "support/scripted_server.h"
#include "transport/media_transport.h"

namespace {

using Clock = std::chrono::steady_clock;
using lumora::HResult;
namespace hresult = lumora::hresult;

constexpr char16_t kVideo[] = u"https://upos-dev.bilivideo.com/media/video-1080-avc.m4s";
constexpr char16_t kAudio[] = u"https://upos-dev.bilivideo.com/media/audio-30232.m4s";
constexpr char16_t kReferer[] = u"https://www.bilibili.com/video/BV1xx411c7mD/?p=1";

// What the panel asks the engine every frame besides the upload.
void ReadEngineState(lumora::platform::MediaEngine& engine) {
  benchmark::DoNotOptimize(engine.IsEnded());
  benchmark::DoNotOptimize(engine.IsSeeking());
  benchmark::DoNotOptimize(engine.IsPaused());
  benchmark::DoNotOptimize(engine.GetReadyState());
  benchmark::DoNotOptimize(engine.GetCurrentTime());
  benchmark::DoNotOptimize(engine.GetDuration());
  benchmark::DoNotOptimize(engine.GetPlaybackRate());
}

struct Playing {
  lumora::test::MemoryGraphics graphics;
  lumora::platform::GraphicsDevice device = lumora::platform::GraphicsDevice::FromSwapChain(graphics.Interface());
  std::unique_ptr<lumora::Playback> playback;
};

// The 1080 pair opened and playing, or a reason to skip.
bool StartPlaying(benchmark::State& state, Playing& playing) {
  std::string why;
  if (!lumora::test::ScriptedServer::InSandbox(&why)) {
    state.SkipWithError(("not in the network sandbox: " + why).c_str());
    return false;
  }
  lumora::platform::MediaEngineOptions options;
  options.nullAudio = true;
  playing.playback = std::make_unique<lumora::Playback>(options);
  auto transport = std::make_shared<folio_browser::MediaTransport>(folio_browser::Direct);
  const HResult opened = playing.playback->Open(120ull * 10000000, [&](lumora::platform::MediaEngineSource& out) {
    return lumora::OpenTrackStreams(transport, kVideo, kAudio, kReferer, out);
  });
  if (lumora::Failed(opened) || lumora::Failed(playing.playback->Engine()->Play())) {
    state.SkipWithError("the 1080 pair did not open (is lumora-devserver running?)");
    return false;
  }
  // The first picture makes the texture; from then on every frame is a steady one.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  while (playing.playback->UploadFrame(playing.device) != hresult::kOk) {
    if (Clock::now() > deadline) {
      state.SkipWithError("no picture within 20 s");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Calls the frame's duties until one of them gets the wanted result, sleeping between calls
// as a game frame would; the time of that call is the iteration's.
void MeasureFrames(benchmark::State& state, HResult wanted) {
  Playing playing;
  if (!StartPlaying(state, playing)) return;
  lumora::platform::MediaEngine& engine = *playing.playback->Engine();
  for (auto _ : state) {
    for (;;) {
      const Clock::time_point start = Clock::now();
      ReadEngineState(engine);
      const HResult rc = playing.playback->UploadFrame(playing.device);
      const std::chrono::duration<double> took = Clock::now() - start;
      if (rc == wanted) {
        state.SetIterationTime(took.count());
        break;
      }
      if (lumora::Failed(rc) || engine.IsEnded()) {
        state.SkipWithError("playback stopped before the run ended");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(wanted == hresult::kOk ? 1 : 3));
    }
  }
  state.counters["width"] = playing.playback->TextureWidth();
  state.counters["height"] = playing.playback->TextureHeight();
}

void BM_FrameWithNewPicture1080(benchmark::State& state) { MeasureFrames(state, hresult::kOk); }
void BM_FrameWithoutNewPicture1080(benchmark::State& state) { MeasureFrames(state, hresult::kFalse); }

// 25 pictures a second: 200 of them take eight seconds of playing.
BENCHMARK(BM_FrameWithNewPicture1080)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithoutNewPicture1080)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
