// The preview on Windows, end to end below the window: play pressed on a video part whose
// details arrived, then frames of the game's loop. PyxNetwork.exe is downloaded from the
// scripted server (run by scripts/test-windows with --helper-file), installed and launched by
// the supervisor; the control helper asks the scripted video service for the part's tracks,
// the media helpers read their byte ranges, and the Media Foundation engine plays them into the
// texture on a game-like D3D11 device.
//
// Wine 8 cannot create the media engine over our sources (its MFCreateAggregateSource is a
// stub), so there the open ends as the player's "播放失败，可重试" with the engine's result in
// the log; the check of the pictures is then skipped with that result. On Windows the same
// test checks that pictures reach the texture and keep coming.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "helper/helper_download.h"
#include "helper/supervisor.h"
#include "lumora/build_config.h"
#include "media_test_support.h"
#include "playback/playback.h"
#include "playback/preview.h"
#include "playback/preview_services.h"
#include "support/test_paths.h"
#include "ui/player_text.h"

namespace lumora::wintest {
namespace {

using namespace std::chrono_literals;

// The sample video of tests/support/sample_video_routes.h and its 640 x 360 video track.
constexpr char kBvid[] = "BV1Zc8Lp3XaN";
constexpr std::uint32_t kTrackWidth = 640;
constexpr std::uint32_t kTrackHeight = 360;

std::u16string U16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The preview's services are plain functions: they reach this test's supervisor through here.
HelperSupervisor* g_supervisor = nullptr;
std::mutex g_readsLock;
std::vector<std::uint32_t> g_readStatuses;  // HTTP status of every range read, in order

folio_browser::MediaOutcome LaneRangeRead(const folio_browser::MediaRead& read, std::int32_t route) {
  folio_browser::MediaOutcome outcome = g_supervisor->RangeRead(read, route);
  const std::lock_guard<std::mutex> guard(g_readsLock);
  g_readStatuses.push_back(outcome.status);
  return outcome;
}

std::optional<RemoteTracks> LaneTracks(std::string_view bvid, std::uint32_t part, std::u16string_view cookie,
                                       const folio_browser::MediaTransport& transport, std::uint64_t generation,
                                       std::uint32_t* status, std::uint32_t preferredHeight) {
  return g_supervisor->Tracks(bvid, part, cookie, transport, generation, status, preferredHeight);
}

HelperState LaneHelperState() { return g_supervisor->State(); }

std::mutex g_logLock;
std::string g_log;

void CollectLog(int, const char* channel, const char* text) {
  const std::lock_guard<std::mutex> guard(g_logLock);
  g_log.append(channel).append(": ").append(text).append("\n");
}

// Everything logged so far (the host drains the queue every frame; so does the test).
std::string DrainLog() {
  FlushLog(&CollectLog);
  const std::lock_guard<std::mutex> guard(g_logLock);
  return g_log;
}

// The flags the player panel builds from the preview for a selected video with parts.
PlayerFlags PanelFlags() {
  const PreviewState& preview = Preview();
  PlayerFlags flags;
  flags.videoSelected = true;
  flags.hasParts = true;
  flags.openInFlight = InFlight(preview.openFuture);
  flags.stopInFlight = InFlight(preview.stopFuture);
  flags.transportSet = preview.previewTransport != nullptr;
  flags.openRequested = preview.openRequested;
  flags.playbackFailed = preview.playbackFailed;
  flags.helperUnavailable = LaneHelperState() == HelperUnavailable;
  flags.lastStatus = preview.lastStatus;
  return flags;
}

class PreviewLaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* server = std::getenv("LUMORA_SCRIPTED_SERVER");
    if (!server || std::string(server) != "1") GTEST_SKIP() << "no scripted server";
    if (!LoadTestTrack("video-360-avc.m4s")) GTEST_SKIP() << "no generated test media in " << TestMediaWhere();
    const std::optional<std::string> bytes = ReadWholeFile(HelperPath());
    ASSERT_TRUE(bytes);
    supervisor = std::make_unique<HelperSupervisor>(
        HelperSupervisor::Config{HelperDigestOf(*bytes), Ascii(build_config::kDownloadHost)});
    g_supervisor = supervisor.get();
    {
      const std::lock_guard<std::mutex> guard(g_readsLock);
      g_readStatuses.clear();
    }
    DrainLog();
    {
      const std::lock_guard<std::mutex> guard(g_logLock);
      g_log.clear();
    }
    saved = PreviewServicesInUse();
    PreviewServices& services = PreviewServicesInUse();
    services.rangeHook = &LaneRangeRead;
    services.verifyPart = nullptr;  // the detail arrived in this frame: trusted
    services.requestTracks = &LaneTracks;
    services.helperState = &LaneHelperState;
    ResetPreviewState();
  }

  void TearDown() override {
    if (!supervisor) return;
    StopPreview();
    WaitForPreviewTasks();
    PollPreview();
    ResetPreviewState();
    PreviewServicesInUse() = saved;
    supervisor->Shutdown();
    g_supervisor = nullptr;
  }

  std::unique_ptr<HelperSupervisor> supervisor;
  PreviewServices saved;
  test::ScratchDir scratch{"preview-lane"};
};

TEST_F(PreviewLaneTest, PlayOpensThroughTheHelperAndTheMediaEngine) {
  supervisor->Configure(U16(AddonPath()), U16(Folder(scratch)));
  // Download, verify, install, launch: what the addon's load prepares.
  ASSERT_TRUE(supervisor->ProbeReady());
  ASSERT_EQ(supervisor->State(), HelperReady);

  GameDevice game;
  ASSERT_TRUE(SUCCEEDED(game.result)) << std::hex << game.result;
  const platform::GraphicsDevice device = game.Graphics();

  PreviewTarget target;
  target.category = "lane";
  target.slug = "bilibili-bv1zc8lp3xan";
  target.bvid = kBvid;
  target.part = 1;
  // Play on the details just shown: the open is requested and plays once ready.
  Preview().openRequested = true;
  TogglePlay(&target);
  ASSERT_TRUE(Preview().playWhenReady);

  // The game's frames until a picture is in the texture, the open failed, or a minute passed.
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < 60s) {
    RunPreviewFrame(&target, true, device);
    DrainLog();  // the queue keeps only the latest lines
    const PreviewState& preview = Preview();
    if (preview.playbackFailed) break;
    if (preview.currentPlayback && preview.currentPlayback->TextureView() != nullptr) break;
    std::this_thread::sleep_for(16ms);
  }
  const std::string log = DrainLog();
  ASSERT_TRUE(Preview().playbackFailed || Preview().currentPlayback) << "no outcome within a minute\n" << log;

  // The control helper's tracks request and the media helpers' first range reads of both tracks.
  EXPECT_NE(supervisor->ProcessId(HelperSlot::Control), 0u);
  EXPECT_NE(supervisor->ProcessId(HelperSlot::FirstMedia), 0u);
  std::vector<std::uint32_t> reads;
  {
    const std::lock_guard<std::mutex> guard(g_readsLock);
    reads = g_readStatuses;
  }
  ASSERT_GE(reads.size(), 2u) << log;
  for (const std::uint32_t status : reads) EXPECT_EQ(status, 206u);
  EXPECT_EQ(Preview().lastStatus, 0u);
  EXPECT_NE(log.find("playback stage=request bvid=BV1Zc8Lp3XaN part=1"), std::string::npos) << log;

  if (Preview().playbackFailed) {
    // The open failed after the tracks and the first ranges arrived: the engine refused.
    EXPECT_STREQ(PlayerStatusText(PanelFlags()), "播放失败，可重试");
    const std::string mark = "playback stage=open hresult=0x";
    const std::size_t at = log.find(mark);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string hresult = log.substr(at + mark.size() - 2, 10);
    // Wine 8 has no aggregate source: E_NOTIMPL. Anything else, or a refusal on Windows, is a fault.
    ASSERT_TRUE(RunningUnderWine()) << "the media engine refused on Windows: " << hresult << "\n" << log;
    ASSERT_EQ(hresult, "0x80004001") << log;
    GTEST_SKIP() << "the media engine cannot be created here (hresult " << hresult << ", after the tracks and "
                 << reads.size() << " range reads through the media helpers, all 206); the frames into the D3D11 "
                 << "texture are checked on Windows";
  }

  // Pictures reach the texture on the game's device and keep coming while it plays.
  Playback& playback = *Preview().currentPlayback;
  EXPECT_EQ(playback.TextureWidth(), kTrackWidth);
  EXPECT_EQ(playback.TextureHeight(), kTrackHeight);
  ASSERT_NE(playback.Engine(), nullptr);
  const double first = playback.Engine()->GetCurrentTime();
  const auto playing = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - playing < 2s && !Preview().playbackFailed) {
    RunPreviewFrame(&target, true, device);
    std::this_thread::sleep_for(16ms);
  }
  ASSERT_FALSE(Preview().playbackFailed) << DrainLog();
  EXPECT_GT(Preview().currentPlayback->Engine()->GetCurrentTime(), first + 0.5);
  EXPECT_FALSE(Preview().currentPlayback->Engine()->IsPaused());
}

}  // namespace
}  // namespace lumora::wintest
