// From the play click to the first picture drawn in the player, beside what lumora-tool play
// does with the same track pair, measured in turns in one run:
//   - preview: TogglePlay on the selected part, then frames paced at 60 a second through
//     RunPreviewFrame with the in-memory device, until the frame whose upload put the first
//     picture into the texture the panel draws. In between: the catalog check of the part, the
//     control helper's tracks request, the engine open over range reads through the media
//     helpers, play-when-ready.
//   - tool: lumora-tool play's path: range streams straight to the media host, the engine
//     open, PullFrame every millisecond until the first picture.
// Both open the engine with the same options (EngineOptions), so the difference is the
// helpers' and the orchestration's.
// The helper is downloaded, installed and started before the first click, as at addon load
// (by a supervisor of this process that launches the helper with the built addon library, as
// the addon's own supervisor does with itself); the first click also starts the two media
// helpers, so it is reported on its own.
//
// Needs the dev server (catalog, video service, media, helper download): run in the sandbox,
//   scripts/netns build/linux-release/tools/devserver/lumora-devserver --quiet --
//     build/linux-release/bench/bench_player --benchmark_filter=PlayClick
// (one command line). LUMORA_BENCH_SAMPLES=1 prints every pair on stderr.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/utf.h"
#include "catalog/catalog_store.h"
#include "helper/supervisor.h"
#include "lumora/build_config.h"
#include "lumora/helper_digest.h"
#include "playback/playback.h"
#include "playback/preview.h"
#include "playback/preview_services.h"
#include "playback/range_stream.h"
#include "support/memory_graphics.h"
#include "support/scratch_dir.h"
#include "support/scripted_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace lumora;

constexpr auto kFrameInterval = std::chrono::microseconds(16667);
constexpr auto kGiveUp = std::chrono::seconds(30);

// A sample video of the dev server's catalog (one part, 480 when signed out).
PreviewTarget SampleTarget() {
  PreviewTarget target;
  target.category = "bilibili-7390215846-c-2854758";
  target.slug = "bilibili-bv1dqe7pky5j";
  target.bvid = "BV1DqE7Pky5J";
  target.part = 1;
  return target;
}

double MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double Median(std::vector<double> samples) {
  if (samples.empty()) return 0.0;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

// When each stage of the preview's open task ended, written by the worker, read after the
// first picture (the future's get orders the writes before the reads).
struct StageTimes {
  Clock::time_point verified, tracks, opened;
  std::optional<RemoteTracks> lastTracks;
};
StageTimes g_stages;
std::mutex g_stagesLock;
HelperSupervisor* g_supervisor = nullptr;

// Every range read of the preview goes through a media helper: how long each one took.
std::vector<double> g_readMs;

folio_browser::MediaOutcome HelperRead(const folio_browser::MediaRead& read, std::int32_t route) {
  const Clock::time_point start = Clock::now();
  folio_browser::MediaOutcome outcome = g_supervisor->RangeRead(read, route);
  const std::lock_guard<std::mutex> guard(g_stagesLock);
  g_readMs.push_back(MsBetween(start, Clock::now()));
  return outcome;
}

HelperState HelperStateNow() { return g_supervisor->State(); }

std::optional<std::string> TimedVerify(folio_browser::MediaTransport& transport, std::uint64_t generation,
                                       std::string_view category, std::string_view slug, std::uint32_t part) {
  std::optional<std::string> bvid = VerifyGuidePart(transport, generation, category, slug, part);
  const std::lock_guard<std::mutex> guard(g_stagesLock);
  g_stages.verified = Clock::now();
  return bvid;
}

std::optional<RemoteTracks> TimedTracks(std::string_view bvid, std::uint32_t part, std::u16string_view cookie,
                                        const folio_browser::MediaTransport& transport, std::uint64_t generation,
                                        std::uint32_t* status, std::uint32_t preferredHeight) {
  std::optional<RemoteTracks> tracks =
      g_supervisor->Tracks(bvid, part, cookie, transport, generation, status, preferredHeight);
  const std::lock_guard<std::mutex> guard(g_stagesLock);
  g_stages.tracks = Clock::now();
  g_stages.lastTracks = tracks;
  return tracks;
}

// Both sides open the engine with the same options: without a sound device, as lumora-tool
// play does by default. Probing the system's sound output (here: PipeWire, then ALSA, then a
// null output) took anywhere from nothing to a few hundred milliseconds per open on this
// machine, which would drown the difference this measures.
platform::MediaEngineOptions EngineOptions() {
  platform::MediaEngineOptions options;
  options.nullAudio = true;
  return options;
}

// The preview's own opener (RealPreviewServices().openPlayback) with EngineOptions().
HResult TimedOpen(const RemoteTracks& tracks, const std::shared_ptr<folio_browser::MediaTransport>& transport,
                  std::unique_ptr<Playback>* out) {
  auto playback = std::make_unique<Playback>(EngineOptions());
  const HResult opened = playback->OpenRemote(tracks, transport);
  if (Succeeded(opened)) *out = std::move(playback);
  const std::lock_guard<std::mutex> guard(g_stagesLock);
  g_stages.opened = Clock::now();
  return opened;
}

struct PreviewSample {
  double total = 0, verify = 0, tracks = 0, open = 0, collected = 0, ready = 0;
  std::size_t reads = 0;
  double readMs = 0;  // median of this click's range reads
};

// One click: frames until the first picture is in the player's texture, then the stop.
std::optional<PreviewSample> ClickPlay(const platform::GraphicsDevice& device) {
  ResetPreviewState();
  {
    const std::lock_guard<std::mutex> guard(g_stagesLock);
    g_readMs.clear();
  }
  const PreviewTarget target = SampleTarget();
  const Clock::time_point click = Clock::now();
  std::optional<Clock::time_point> ready;
  TogglePlay(&target);
  std::optional<Clock::time_point> collected;
  std::optional<PreviewSample> sample;
  Clock::time_point frame = click;
  while (Clock::now() - click < kGiveUp) {
    RunPreviewFrame(&target, false, device);
    const PreviewState& preview = Preview();
    if (preview.currentPlayback && !collected) collected = Clock::now();
    if (preview.currentPlayback && !ready) {
      platform::MediaEngine* engine = preview.currentPlayback->Engine();
      if (engine != nullptr && engine->GetReadyState() > platform::kReadyHaveMetadata) ready = Clock::now();
    }
    if (preview.currentPlayback && preview.currentPlayback->TextureView() != nullptr) {
      const Clock::time_point drawn = Clock::now();
      const std::lock_guard<std::mutex> guard(g_stagesLock);
      sample = PreviewSample{MsBetween(click, drawn), MsBetween(click, g_stages.verified),
                             MsBetween(g_stages.verified, g_stages.tracks), MsBetween(g_stages.tracks, g_stages.opened),
                             MsBetween(g_stages.opened, *collected), ready ? MsBetween(*collected, *ready) : -1.0,
                             g_readMs.size(), Median(g_readMs)};
      break;
    }
    if (preview.playbackFailed) break;
    frame += kFrameInterval;
    std::this_thread::sleep_until(frame);
  }
  StopPreview();
  WaitForPreviewTasks();
  PollPreview();
  return sample;
}

// lumora-tool play's open on the same pair: direct range streams, first picture pulled.
struct ToolSample {
  double total = 0;
  double open = 0;  // until Open returned: the first reads and the engine made
  std::uint64_t reads = 0;
};

// `frameInterval` zero: PullFrame every millisecond, as the tool does; else at the game's frame
// pace, which shows how much of the preview's time the frames alone cost.
std::optional<ToolSample> ToolOpen(const RemoteTracks& tracks, std::chrono::microseconds frameInterval = {}) {
  Playback playback(EngineOptions());
  auto transport = std::make_shared<folio_browser::MediaTransport>(folio_browser::Direct);
  const Clock::time_point start = Clock::now();
  std::shared_ptr<platform::ByteSource> video, audio;
  const HResult opened = playback.Open(tracks.durationMs * 10000, [&](platform::MediaEngineSource& out) {
    const HResult rc = OpenTrackStreams(transport, tracks.videoUrl, tracks.audioUrl, tracks.referer, out);
    video = out.video;
    audio = out.audio;
    return rc;
  });
  if (Failed(opened)) return std::nullopt;
  const double openMs = MsBetween(start, Clock::now());
  std::optional<ToolSample> took;
  while (Clock::now() - start < kGiveUp) {
    const HResult rc = playback.PullFrame();
    if (rc == hresult::kOk) {
      took = ToolSample{MsBetween(start, Clock::now()), openMs,
                        static_cast<RangeStream&>(*video).Stats().requests +
                            static_cast<RangeStream&>(*audio).Stats().requests};
      break;
    }
    if (rc != hresult::kFalse) break;
    std::this_thread::sleep_for(frameInterval.count() > 0 ? frameInterval : std::chrono::microseconds(1000));
  }
  playback.Close();
  transport->Shutdown();
  return took;
}

// Download, verify, install and start, as the addon's load prepares the helper.
bool PrepareHelper(HelperSupervisor& supervisor, const std::string& dataDirectory) {
  supervisor.Configure(*Utf8ToUtf16(LUMORA_ADDON_PATH), *Utf8ToUtf16(dataDirectory));
  return supervisor.ProbeReady();
}

// Each iteration: a click in the preview and the tool's open of the pair that click played.
// The iteration time is the preview's; the counters give the medians of both (the first
// iteration apart), their ratio and where the preview's time goes: click to part confirmed
// (verify), the tracks request, the engine open over the helpers' first reads (open), the wait
// for the next frame's poll (collect), then until the engine has data past the metadata
// (ready); the rest up to preview_ms is frames until the first picture. helper_reads and
// helper_read_ms: the preview's range reads up to its first picture and their median time;
// tool_reads: the tool's range requests up to its first picture; tool_open_ms: until its Open
// returned (the first reads straight to the media host and the engine made), beside open_ms;
// tool_paced_ms: the tool's open once more with PullFrame at the game's frame pace.
void BM_PlayClickToFirstPicture(benchmark::State& state) {
  std::string why;
  if (!test::ScriptedServer::InSandbox(&why)) return state.SkipWithError(("not in the network sandbox: " + why).c_str());
  test::ScratchDir data("bench-play-click");
  HelperSupervisor supervisor({kHelperDigest, *Utf8ToUtf16(build_config::kDownloadHost)});
  g_supervisor = &supervisor;
  if (!PrepareHelper(supervisor, data.Path().string()))
    return state.SkipWithError("the network helper did not become ready (is lumora-devserver running?)");
  PreviewServices& services = PreviewServicesInUse();
  const PreviewServices saved = services;
  services.rangeHook = &HelperRead;
  services.helperState = &HelperStateNow;
  services.verifyPart = &TimedVerify;
  services.requestTracks = &TimedTracks;
  services.openPlayback = &TimedOpen;

  test::MemoryGraphics graphics;
  const platform::GraphicsDevice device = platform::GraphicsDevice::FromSwapChain(graphics.Interface());
  std::vector<double> preview, tool, pairRatio, toolReads, toolOpen, toolPaced, verify, tracks, open, collected, ready, reads, readMs;
  double firstClick = -1.0, firstTool = -1.0;
  std::string failure;
  // The tracks of the first click name the pair the tool opens every time.
  std::optional<RemoteTracks> pair;
  int turn = 0;
  for (auto _ : state) {
    // Every other iteration the tool goes first, so that neither always finds the other's
    // reads just done (the media host's and the system's caches).
    std::optional<ToolSample> toolRun;
    const bool toolFirst = pair && turn++ % 2 == 1;
    if (toolFirst) toolRun = ToolOpen(*pair);
    const std::optional<PreviewSample> sample = ClickPlay(device);
    if (!sample || !g_stages.lastTracks) {
      failure = "the preview showed no picture";
      break;
    }
    if (!pair) pair = g_stages.lastTracks;
    if (!toolFirst) toolRun = ToolOpen(*pair);
    if (!toolRun) {
      failure = "the tool's open showed no picture";
      break;
    }
    state.SetIterationTime(sample->total / 1000.0);
    if (firstClick < 0) {  // starts the media helpers: kept apart from the steady figures
      firstClick = sample->total;
      firstTool = toolRun->total;
      continue;
    }
    preview.push_back(sample->total);
    tool.push_back(toolRun->total);
    pairRatio.push_back(sample->total / toolRun->total);
    if (std::getenv("LUMORA_BENCH_SAMPLES") != nullptr)
      std::fprintf(stderr, "click %.1f ms (verify %.1f, tracks %.1f, open %.1f, collect %.1f, ready %.1f), tool %.1f ms (open %.1f)%s\n",
                   sample->total, sample->verify, sample->tracks, sample->open, sample->collected, sample->ready,
                   toolRun->total, toolRun->open, toolFirst ? " (tool first)" : "");
    toolReads.push_back(static_cast<double>(toolRun->reads));
    toolOpen.push_back(toolRun->open);
    if (const std::optional<ToolSample> paced = ToolOpen(*pair, kFrameInterval)) toolPaced.push_back(paced->total);
    verify.push_back(sample->verify);
    tracks.push_back(sample->tracks);
    open.push_back(sample->open);
    collected.push_back(sample->collected);
    ready.push_back(sample->ready);
    reads.push_back(static_cast<double>(sample->reads));
    readMs.push_back(sample->readMs);
  }
  services = saved;
  ResetPreviewState();
  supervisor.Shutdown();
  if (!failure.empty()) return state.SkipWithError(failure.c_str());
  state.counters["preview_ms"] = Median(preview);
  state.counters["tool_ms"] = Median(tool);
  state.counters["ratio"] = Median(tool) > 0 ? Median(preview) / Median(tool) : 0.0;
  // Each click beside the tool's open next to it: a busy spell slows both of a pair.
  state.counters["pair_ratio"] = Median(pairRatio);
  state.counters["verify_ms"] = Median(verify);
  state.counters["tracks_ms"] = Median(tracks);
  state.counters["open_ms"] = Median(open);
  state.counters["collect_ms"] = Median(collected);
  state.counters["ready_ms"] = Median(ready);
  state.counters["helper_reads"] = Median(reads);
  state.counters["helper_read_ms"] = Median(readMs);
  state.counters["tool_reads"] = Median(toolReads);
  state.counters["tool_open_ms"] = Median(toolOpen);
  state.counters["tool_paced_ms"] = Median(toolPaced);
  state.counters["first_click_ms"] = firstClick;
  state.counters["first_tool_ms"] = firstTool;
}
BENCHMARK(BM_PlayClickToFirstPicture)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);

}  // namespace
