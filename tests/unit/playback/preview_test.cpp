// The preview state machine with its services replaced: a tracks request the test holds or
// refuses, and playbacks opened on an engine double. Frames go to in-memory graphics.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "playback/preview.h"
#include "support/memory_graphics.h"
#include "support/preview_double.h"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using test::EngineDouble;
using test::EngineScript;

// The preview doubles' script and the catalog check's.
struct ServiceScript : test::PreviewDoubleScript {
  // VerifyDouble returns this id, and SetUp gives target_.bvid the same value, so the catalog
  // check agrees with the target by default.
  std::string verifiedBvid = "BV1Ab2Cd3Ef4";
  int verifyCalls = 0;
};

// The doubles are free functions without a fixture to refer to, so they reach the running test's
// script through this pointer. It is set before the services are installed and cleared only after
// the preview tasks have been waited for.
ServiceScript* g_script = nullptr;

std::optional<std::string> VerifyDouble(folio_browser::MediaTransport&, std::uint64_t, std::string_view,
                                        std::string_view, std::uint32_t) {
  std::lock_guard<std::mutex> hold(g_script->lock);
  ++g_script->verifyCalls;
  return g_script->verifiedBvid;
}

// The part number and the UTF-16 argument are dropped here. The answer, the hold and the refusal
// all come from the script, which also records the id and the preferred height for the tests to
// check.
std::optional<RemoteTracks> TracksDouble(std::string_view bvid, std::uint32_t, std::u16string_view,
                                         const folio_browser::MediaTransport& transport, std::uint64_t generation,
                                         std::uint32_t* status, std::uint32_t preferredHeight) {
  return test::AnswerTracks(*g_script, bvid, transport, generation, status, preferredHeight);
}

HResult OpenDouble(const RemoteTracks& tracks, const std::shared_ptr<folio_browser::MediaTransport>&,
                   std::unique_ptr<Playback>* out) {
  return test::OpenOnEngineDouble(*g_script, tracks, out);
}

// CollectLog is a plain function handed to FlushLog, so the lines are collected outside the
// fixture, as copies of the text without its level and category.
std::vector<std::string> g_logged;
void CollectLog(int, const char*, const char* text) { g_logged.emplace_back(text); }

class PreviewTest : public testing::Test {
 protected:
  // The services in use are saved before they are overwritten. The flush at the end drains lines
  // logged before this test, and the clear drops them, so Logged cannot match text from an earlier
  // test.
  void SetUp() override {
    g_script = &script_;
    saved_ = PreviewServicesInUse();
    PreviewServices services;
    services.verifyPart = &VerifyDouble;
    services.requestTracks = &TracksDouble;
    services.openPlayback = &OpenDouble;
    PreviewServicesInUse() = services;
    target_.category = "bilibili-7390215846-c-0001";
    target_.slug = "bilibili-bv1ab2cd3ef4";
    target_.bvid = "BV1Ab2Cd3Ef4";
    target_.part = 2;
    device_ = platform::GraphicsDevice::FromSwapChain(graphics_.Interface());
    FlushLog(&CollectLog);
    g_logged.clear();
  }
  // The order matters: a worker may still be inside a double, which dereferences g_script. So the
  // preview is stopped and its tasks are waited for first, and only then are the state, the
  // device, the services and the pointer taken away.
  void TearDown() override {
    StopPreview();
    WaitForPreviewTasks();
    ResetPreviewState();
    device_.Reset();
    PreviewServicesInUse() = saved_;
    g_script = nullptr;
  }

  // Frames (the player's per-frame duties) until `done` holds, at most 5 s.
  template <typename Done>
  bool FramesUntil(Done done, bool trusted = false) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
      RunPreviewFrame(&target_, trusted, device_);
      // The condition is tested after a frame, so at least one frame runs even when it already
      // holds on entry.
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // True once a playback is installed, whether it is paused or running; tests that need it running
  // also look for the engine's "play" call.
  bool Playing() { return Preview().currentPlayback != nullptr; }
  bool Idle() { return !InFlight(Preview().openFuture) && !InFlight(Preview().stopFuture); }
  // Copies the shared pointer under the script's lock. After a stop it still gives the last opened
  // engine's script, so a test can check its shutdown.
  std::shared_ptr<EngineScript> Engine() {
    std::lock_guard<std::mutex> hold(script_.lock);
    return script_.engine;
  }
  // Flushes first so that pending lines count. Lines pile up for the whole test and are matched by
  // substring, so a match does not tell when the line was logged.
  bool Logged(const std::string& text) {
    FlushLog(&CollectLog);
    for (const std::string& line : g_logged)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // The flag changes under the same lock the waiting side uses, so the wake-up cannot slip in
  // between its check and its wait.
  void Release() {
    std::lock_guard<std::mutex> hold(script_.lock);
    script_.hold = false;
    script_.changed.notify_all();
  }
  // Returns at once if the call was already made, because it tests the counter and not the
  // notification. A timeout fails the test, but the assertion returns from this helper only.
  void WaitForTracksCall() {
    std::unique_lock<std::mutex> hold(script_.lock);
    ASSERT_TRUE(script_.changed.wait_for(hold, 5s, [&] { return script_.tracksCalls > 0; }));
  }

  ServiceScript script_;
  PreviewServices saved_;
  PreviewTarget target_;
  test::MemoryGraphics graphics_;
  platform::GraphicsDevice device_;
};

TEST_F(PreviewTest, PlayWithoutPlaybackConfirmsTheVideoAndPlaysOnceReady) {
  TogglePlay(&target_);
  // No frame has run yet: the toggle itself starts the open and notes the wish to play, which is
  // used up once the engine plays.
  EXPECT_TRUE(InFlight(Preview().openFuture));
  EXPECT_TRUE(Preview().playWhenReady);
  // Playing() comes first so that Engine() is dereferenced only after a playback has been
  // installed.
  ASSERT_TRUE(FramesUntil([&] { return Playing() && Engine()->Called("play"); }));
  EXPECT_EQ(script_.verifyCalls, 1);  // not trusted: the catalog check ran first
  EXPECT_EQ(script_.tracksBvid, "BV1Ab2Cd3Ef4");
  EXPECT_FALSE(Preview().playWhenReady);
  EXPECT_EQ(Preview().currentHeight, 480u);
  EXPECT_EQ(Preview().heightOptions, (std::vector<std::uint32_t>{480, 360}));
  EXPECT_TRUE(Logged("playback stage=request bvid=BV1Ab2Cd3Ef4 part=2 signed_in=0 route=direct"));
  EXPECT_TRUE(Logged("playback stage=engine-opened"));
  // The installed engine got the panel's volume (50 %, not muted), and frames reach a texture.
  EXPECT_TRUE(Engine()->Called("volume 0.500"));
  EXPECT_TRUE(Engine()->Called("unmuted"));
  ASSERT_TRUE(FramesUntil([&] { return Preview().currentPlayback->TextureView() != nullptr; }));
  EXPECT_EQ(Preview().currentPlayback->TextureWidth(), 64u);
}

TEST_F(PreviewTest, TrustedOpenSkipsTheCatalogCheckAndWaitsForPlay) {
  // Sets the request flag directly instead of calling TogglePlay, so the frame has to start the
  // open and no wish to play is recorded.
  Preview().openRequested = true;
  ASSERT_TRUE(FramesUntil([&] { return Playing(); }, true));
  EXPECT_EQ(script_.verifyCalls, 0);
  EXPECT_FALSE(Preview().openRequested);
  // A few more frames give an unwanted play the chance to show up before its absence is checked.
  for (int i = 0; i < 5; ++i) RunPreviewFrame(&target_, false, device_);
  EXPECT_FALSE(Engine()->Called("play"));  // opened paused: nobody pressed play
}

TEST_F(PreviewTest, StopWhileTheWorkerWaitsForTracksDiscardsQuietly) {
  script_.hold = true;
  OpenRemotePreview(&target_, true);
  // The stop must land while the worker is inside the tracks request; without this wait it could
  // come before the request was made.
  WaitForTracksCall();
  StopPreview();
  // The stop drops the transport at once, but the future remains until the worker has returned and
  // a later frame collects it. A cancelled open counts neither as a failure nor as a refusal, so
  // both marks stay clear.
  EXPECT_FALSE(Preview().previewTransport);
  EXPECT_TRUE(InFlight(Preview().openFuture));  // the cancelling state
  ASSERT_TRUE(FramesUntil([&] { return !InFlight(Preview().openFuture); }));
  EXPECT_FALSE(Playing());
  EXPECT_FALSE(Preview().playbackFailed);
  EXPECT_EQ(Preview().lastStatus, 0u);
  EXPECT_FALSE(Logged("engine-opened"));
}

TEST_F(PreviewTest, RefusedTracksKeepTheStatusAndTheRestorePoint) {
  script_.refuseStatus = 412;
  // Position 42 s, rate 0.5, valid. A refused open must not use this up, so that a later attempt
  // can still resume there.
  Preview().restorePoint = {42.0, 0.5, true};
  OpenRemotePreview(&target_, true);
  ASSERT_TRUE(FramesUntil([&] { return Idle(); }));
  EXPECT_FALSE(Playing());
  EXPECT_TRUE(Preview().playbackFailed);
  EXPECT_EQ(Preview().lastStatus, 412u);
  EXPECT_TRUE(Preview().restorePoint.valid);
  EXPECT_DOUBLE_EQ(Preview().restorePoint.position, 42.0);
  // A new open clears the refusal.
  script_.refuseStatus = 0;
  TogglePlay(&target_);
  // Checked with no frame in between, so the old refusal has to be cleared when the open starts,
  // not when it succeeds.
  EXPECT_EQ(Preview().lastStatus, 0u);
  EXPECT_FALSE(Preview().playbackFailed);
}

TEST_F(PreviewTest, HeightSwitchResumesAtThePositionAndRate) {
  struct Case {
    double newDuration;
    double expectedSeek;
  };
  // The old engine stands at 75 s. A new duration of 120 s leaves room for that, so the seek goes
  // to 75; a duration of 60 s does not, so the seek is limited to the end, 60.
  for (const Case c : {Case{120.0, 75.0}, Case{60.0, 60.0}}) {
    SCOPED_TRACE(c.newDuration);
    OpenRemotePreview(&target_, true);
    ASSERT_TRUE(FramesUntil([&] { return Playing(); }));
    // Kept because Engine() will give the second engine's script after the reopen, while the
    // checks below still need the first.
    std::shared_ptr<EngineScript> first = Engine();
    {
      std::lock_guard<std::mutex> hold(first->lock);
      first->time = 75.0;
      first->rate = 0.5;
      // The old engine must be running for the switch to carry playing over; this is what
      // playWhenReady shows after the reopen.
      first->paused = false;
    }
    auto second = std::make_shared<EngineScript>();
    second->duration = c.newDuration;
    script_.next = second;
    // Only pauses the old engine and files a request; the new open is left to the frames that
    // follow.
    ReopenAtHeight(360);
    EXPECT_TRUE(first->Called("pause"));
    EXPECT_TRUE(Preview().openRequested);
    EXPECT_TRUE(Preview().playWhenReady);
    ASSERT_TRUE(FramesUntil([&] { return Playing() && second->Called("play"); }));
    EXPECT_EQ(script_.preferredHeight, 360u);
    EXPECT_TRUE(first->shutDown);
    EXPECT_TRUE(second->Called("default-rate 0.500"));
    EXPECT_TRUE(second->Called("rate 0.500"));
    char seek[32];
    std::snprintf(seek, sizeof seek, "seek %.3f", c.expectedSeek);
    EXPECT_TRUE(second->Called(seek));
    EXPECT_FALSE(Preview().restorePoint.valid);
    // The second round must start from nothing: no playback, no task in flight and no height left
    // over from the first.
    StopPreview();
    ASSERT_TRUE(FramesUntil([&] { return Idle(); }));
    Preview().desiredHeight = 0;
  }
}

TEST_F(PreviewTest, PlayOnAnEndedVideoSeeksToZeroAndPlays) {
  OpenRemotePreview(&target_, true);
  ASSERT_TRUE(FramesUntil([&] { return Playing(); }));
  {
    std::lock_guard<std::mutex> hold(Engine()->lock);
    // Engine() locks the service script's mutex, not the engine's own one held here, so calling it
    // inside this block cannot deadlock.
    Engine()->ended = true;
    Engine()->time = 120.0;
  }
  TogglePlay(&target_);
  EXPECT_TRUE(Engine()->Called("seek 0.000"));
  EXPECT_TRUE(Engine()->Called("play"));
  // Playing: the toggle pauses; paused: it plays again.
  TogglePlay(&target_);
  EXPECT_TRUE(Engine()->Called("pause"));
  TogglePlay(&target_);
  // One play came from the press on the ended video and one from the press after the pause; the
  // pausing press added none.
  EXPECT_EQ(Engine()->CallCount("play"), 2);
}

TEST_F(PreviewTest, PlayBeforeDataWaitsForTheEngine) {
  auto slow = std::make_shared<EngineScript>();
  // With only metadata there is no frame to show yet, so a press on the installed playback is
  // remembered instead of passed to the engine.
  slow->readyState = platform::kReadyHaveMetadata;
  script_.next = slow;
  OpenRemotePreview(&target_, true);
  ASSERT_TRUE(FramesUntil([&] { return Playing(); }));
  TogglePlay(&target_);
  EXPECT_TRUE(Preview().playWhenReady);
  for (int i = 0; i < 3; ++i) RunPreviewFrame(&target_, false, device_);
  EXPECT_FALSE(slow->Called("play"));
  {
    std::lock_guard<std::mutex> hold(slow->lock);
    slow->readyState = platform::kReadyHaveCurrentData;
  }
  ASSERT_TRUE(FramesUntil([&] { return slow->Called("play"); }));
}

TEST_F(PreviewTest, VolumeZeroMutesAndOtherValuesScale) {
  struct Case {
    int percent;
    const char* volume;
    const char* mute;
  };
  const Case cases[] = {{0, "volume 0.000", "muted"}, {30, "volume 0.300", "unmuted"}, {100, "volume 1.000", "unmuted"}};
  for (const Case& c : cases) {
    // A fresh script for each value, so calls recorded for one percentage cannot satisfy the
    // checks of the next.
    auto script = std::make_shared<EngineScript>();
    EngineDouble engine(script);
    Volume().volume = c.percent;
    ApplyVolume(engine);
    EXPECT_TRUE(script->Called(c.volume)) << c.percent;
    EXPECT_TRUE(script->Called(c.mute)) << c.percent;
  }
}

TEST_F(PreviewTest, FrameOrPlayFailureStopsAndMarksTheFailure) {
  OpenRemotePreview(&target_, true);
  ASSERT_TRUE(FramesUntil([&] { return Playing(); }));
  {
    std::lock_guard<std::mutex> hold(Engine()->lock);
    Engine()->error = hresult::kFail;
  }
  // The frame worker meets the error; the next upload reports it.
  ASSERT_TRUE(FramesUntil([&] { return !Playing(); }));
  EXPECT_TRUE(Preview().playbackFailed);
  EXPECT_TRUE(Logged("playback stage=frame hresult=0x80004005"));
  // The failed playback is shut down by a task of its own; waiting for it lets the next toggle
  // start a clean open.
  ASSERT_TRUE(FramesUntil([&] { return Idle(); }));

  auto refusing = std::make_shared<EngineScript>();
  refusing->playResult = hresult::kUnexpected;
  script_.next = refusing;
  TogglePlay(&target_);
  ASSERT_TRUE(FramesUntil([&] { return refusing->Called("play"); }));
  // No frame runs between the wait and these checks, so the frame that called play must also
  // handle the refusal and remove the playback.
  EXPECT_FALSE(Playing());
  EXPECT_TRUE(Preview().playbackFailed);
  EXPECT_TRUE(Logged("playback stage=play hresult=0x8000FFFF"));
}

TEST_F(PreviewTest, AFailedOpenIsLoggedAndLeavesNoPlayback) {
  // Starts from the services in use, so the tracks and catalog doubles stay and only the opening
  // step fails.
  PreviewServices services = PreviewServicesInUse();
  services.openPlayback = [](const RemoteTracks&, const std::shared_ptr<folio_browser::MediaTransport>&,
                             std::unique_ptr<Playback>*) { return hresult::kCancelled; };
  PreviewServicesInUse() = services;
  OpenRemotePreview(&target_, true);
  ASSERT_TRUE(FramesUntil([&] { return Idle(); }));
  EXPECT_TRUE(Preview().playbackFailed);
  // The tracks request itself was answered, so there is no refusal status to keep; the failure
  // shows in the flag and the log.
  EXPECT_EQ(Preview().lastStatus, 0u);
  EXPECT_TRUE(Logged("playback stage=open hresult=0x800704C7"));
}

TEST_F(PreviewTest, OnlyOneOpenInFlight) {
  script_.hold = true;
  OpenRemotePreview(&target_, true);
  WaitForTracksCall();
  // Compared by identity: a second open that went ahead would have put a new transport here, even
  // with the first still waiting.
  const auto transport = Preview().previewTransport;
  OpenRemotePreview(&target_, true);
  EXPECT_EQ(Preview().previewTransport, transport);
  Release();
  ASSERT_TRUE(FramesUntil([&] { return Playing(); }));
  EXPECT_EQ(script_.tracksCalls, 1);
}

TEST_F(PreviewTest, PositionAfterStopAndWaitingForTasks) {
  OpenRemotePreview(&target_, true);
  ASSERT_TRUE(FramesUntil([&] { return Playing(); }));
  {
    std::lock_guard<std::mutex> hold(Engine()->lock);
    Engine()->time = 33.0;
    Engine()->rate = 0.5;
  }
  const RestorePoint position = PlaybackPosition();
  EXPECT_TRUE(position.valid);
  EXPECT_DOUBLE_EQ(position.position, 33.0);
  EXPECT_DOUBLE_EQ(position.rate, 0.5);
  // A user stop forgets the position; unload then waits for the stop task.
  StopPreview();
  EXPECT_FALSE(PlaybackPosition().valid);
  // No frame runs after the stop, so this wait alone has to see the stop task through to the
  // engine's shutdown.
  WaitForPreviewTasks();
  EXPECT_FALSE(InFlight(Preview().stopFuture));
  EXPECT_TRUE(Engine()->shutDown);
}

TEST_F(PreviewTest, UnloadWhileOpeningEndsTheWorker) {
  // The hold is not released in this test, so the stop has to be what gets the worker out of the
  // tracks request.
  script_.hold = true;
  OpenRemotePreview(&target_, true);
  WaitForTracksCall();
  StopPreview();
  WaitForPreviewTasks();
  EXPECT_FALSE(InFlight(Preview().openFuture));
  EXPECT_FALSE(Playing());
}

}  // namespace
}  // namespace lumora
