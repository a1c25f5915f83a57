// The Linux engine end to end: the generated tracks from the scripted server, through the range
// streams, libmpv and the frame worker, judged by the frame number each picture shows.
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "integration/playback/media_fixture.h"
#include "playback/playback.h"
#include "playback/range_stream.h"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using folio_browser::Direct;
using folio_browser::MediaTransport;
using test::FrameNumber;
using test::ScriptedRequest;
using test::ScriptedResponse;
using test::ScriptedServer;

constexpr std::uint64_t kDuration = 120ull * 10000000;

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!ScriptedServer::InSandbox(&why)) GTEST_SKIP() << why;
    for (const char* name : {"video-360-avc", "video-480-avc", "video-720-avc", "video-1080-avc", "video-square-avc",
                             "audio-30216", "audio-30232"})
      test::RouteTrack(server, name);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
  }

  HResult Open(Playback& playback, const std::string& video, const std::string& audio) {
    return playback.Open(kDuration, [&](platform::MediaEngineSource& out) {
      return OpenTrackStreams(transport, test::MediaUrl("/media/" + video + ".m4s"),
                              test::MediaUrl("/media/" + audio + ".m4s"), test::kMediaReferer, out);
    });
  }

  // The next new picture, or the error that ended the worker. The limit only ends a hang.
  static HResult NextFrame(Playback& playback, bool untilEnd = false) {
    for (int i = 0; i < 30000; ++i) {
      const HResult rc = playback.PullFrame();
      if (rc != hresult::kFalse) return rc;
      if (untilEnd && playback.Engine()->IsEnded()) return rc;
      std::this_thread::sleep_for(1ms);
    }
    return hresult::kFail;
  }

  // Video bytes the server was asked for, by the requests from `from` on.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> VideoRanges(std::size_t from, const std::string& video) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    const auto requests = server.Requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
      if (requests[i].path != "/media/" + video + ".m4s") continue;
      if (const auto range = requests[i].Range()) ranges.push_back(*range);
    }
    return ranges;
  }

  ScriptedServer server;
  std::shared_ptr<MediaTransport> transport = std::make_shared<MediaTransport>(Direct);
  platform::MediaEngineOptions options{/*nullAudio=*/true};
};

TEST_F(EngineTest, EveryTrackOpensOnItsFirstFrame) {
  const struct {
    const char* video;
    std::uint32_t width, height;
  } cases[] = {
      {"video-360-avc", 640, 360},  {"video-480-avc", 854, 480},        {"video-720-avc", 1280, 720},
      {"video-1080-avc", 1920, 1080}, {"video-square-avc", 480, 480},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.video);
    Playback playback(options);
    ASSERT_EQ(Open(playback, c.video, "audio-30216"), hresult::kOk);
    ASSERT_EQ(NextFrame(playback), hresult::kOk);
    const VideoFrame& frame = playback.FrontFrame();
    EXPECT_EQ(frame.width, c.width);
    EXPECT_EQ(frame.height, c.height);
    EXPECT_EQ(FrameNumber(frame), 0);
    platform::MediaEngine& engine = *playback.Engine();
    EXPECT_GE(engine.GetReadyState(), platform::kReadyHaveCurrentData);
    EXPECT_DOUBLE_EQ(engine.GetDuration(), 120.0);
    EXPECT_TRUE(engine.IsPaused());
    EXPECT_FALSE(engine.IsEnded());
    EXPECT_EQ(engine.GetError(), hresult::kOk);
  }
}

TEST_F(EngineTest, SeeksLandOnTheirFrame) {
  Playback playback(options);
  ASSERT_EQ(Open(playback, "video-720-avc", "audio-30232"), hresult::kOk);
  ASSERT_EQ(NextFrame(playback), hresult::kOk);
  const int targets[] = {925, 2263, 75, 2999, 1, 1500};  // frame numbers: far, back, the last one
  for (int target : targets) {
    SCOPED_TRACE(target);
    const double seconds = static_cast<double>(target) / test::kMediaFps;
    ASSERT_EQ(playback.Seek(seconds), hresult::kOk);
    EXPECT_TRUE(playback.Engine()->IsSeeking());
    ASSERT_EQ(NextFrame(playback), hresult::kOk);
    EXPECT_EQ(FrameNumber(playback.FrontFrame()), target);
    EXPECT_NEAR(playback.Engine()->GetCurrentTime(), seconds, 0.05);
  }
}

TEST_F(EngineTest, FarSeekReadsFromItsFragmentOn) {
  Playback playback(options);
  ASSERT_EQ(Open(playback, "video-720-avc", "audio-30232"), hresult::kOk);
  ASSERT_EQ(NextFrame(playback), hresult::kOk);
  const std::size_t before = server.RequestCount();
  ASSERT_EQ(playback.Seek(108.0), hresult::kOk);
  ASSERT_EQ(NextFrame(playback), hresult::kOk);
  EXPECT_EQ(FrameNumber(playback.FrontFrame()), 2700);
  // The index says where 108 s lies: nothing between the head and 80 % of the file is read.
  const std::uint64_t size = test::TrackBytes("video-720-avc")->size();
  const auto ranges = VideoRanges(before, "video-720-avc");
  ASSERT_FALSE(ranges.empty());
  for (const auto& [first, last] : ranges) {
    EXPECT_GE(first, size * 8 / 10) << first << "-" << last;
  }
}

TEST_F(EngineTest, PlaysAtHalfRateAndEnds) {
  Playback playback(options);
  ASSERT_EQ(Open(playback, "video-360-avc", "audio-30216"), hresult::kOk);
  ASSERT_EQ(NextFrame(playback), hresult::kOk);
  platform::MediaEngine& engine = *playback.Engine();
  ASSERT_EQ(playback.Seek(119.0), hresult::kOk);
  ASSERT_EQ(NextFrame(playback), hresult::kOk);
  ASSERT_EQ(engine.SetDefaultPlaybackRate(0.5), hresult::kOk);
  ASSERT_EQ(engine.SetPlaybackRate(0.5), hresult::kOk);
  EXPECT_EQ(engine.GetPlaybackRate(), 0.5);
  ASSERT_EQ(engine.Play(), hresult::kOk);
  EXPECT_FALSE(engine.IsPaused());
  // Every picture until the end, in order.
  int last = *FrameNumber(playback.FrontFrame());
  while (!engine.IsEnded()) {
    const HResult rc = NextFrame(playback, true);
    if (rc == hresult::kFalse) break;  // ended
    ASSERT_EQ(rc, hresult::kOk);
    const auto number = FrameNumber(playback.FrontFrame());
    ASSERT_TRUE(number);
    EXPECT_GT(*number, last);
    last = *number;
  }
  // The last picture may still be on its way when the end is seen.
  for (int i = 0; i < 200; ++i) {
    if (playback.PullFrame() == hresult::kOk) last = FrameNumber(playback.FrontFrame()).value_or(-1);
    std::this_thread::sleep_for(1ms);
  }
  // mpv leaves the last picture out when it plays into the end (a seek to it shows it).
  EXPECT_GE(last, 2998);
  EXPECT_TRUE(engine.IsPaused());
  EXPECT_NEAR(engine.GetCurrentTime(), 120.0, 0.1);
  // Play at the end starts over.
  ASSERT_EQ(engine.Play(), hresult::kOk);
  EXPECT_FALSE(engine.IsEnded());
  ASSERT_EQ(NextFrame(playback), hresult::kOk);
  EXPECT_LT(*FrameNumber(playback.FrontFrame()), 25);
}

TEST_F(EngineTest, RefusedTracksFailTheOpen) {
  const struct {
    const char* name;
    std::string video, audio;
    HResult rc;
  } cases[] = {
      {"video refused", "forbidden", "audio-30216", hresult::kStgReadFault},
      {"audio refused", "video-360-avc", "forbidden", hresult::kStgReadFault},
  };
  server.Route("/media/forbidden.m4s", [](const ScriptedRequest&) {
    ScriptedResponse response;
    response.status = 403;
    return response;
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Playback playback(options);
    EXPECT_EQ(Open(playback, c.video, c.audio), c.rc);
    EXPECT_EQ(playback.Engine(), nullptr);
  }
}

TEST_F(EngineTest, ReadFailuresLaterBecomeTheEngineError) {
  const struct {
    const char* name;
    bool cancel;
    HResult rc;
  } cases[] = {
      {"the server fails past the head", false, hresult::kStgReadFault},
      {"the transport was cancelled", true, hresult::kCancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto failing = std::make_shared<std::atomic<bool>>(false);
    test::RouteTrack(server, "video-720-avc", [failing](const ScriptedRequest&, ScriptedResponse& response) {
      if (*failing) response.status = 500;
    });
    transport = std::make_shared<MediaTransport>(Direct);
    Playback playback(options);
    ASSERT_EQ(Open(playback, "video-720-avc", "audio-30232"), hresult::kOk);
    ASSERT_EQ(NextFrame(playback), hresult::kOk);
    if (c.cancel) {
      transport->CancelAll();
    } else {
      *failing = true;
    }
    ASSERT_EQ(playback.Seek(60.0), hresult::kOk);
    EXPECT_EQ(NextFrame(playback), c.rc);
    EXPECT_EQ(playback.Engine()->GetError(), c.rc);
    EXPECT_EQ(playback.PullFrame(), c.rc);
  }
}

TEST_F(EngineTest, FiftyOpensAndClosesInARow) {
  Playback playback(options);
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(Open(playback, "video-360-avc", "audio-30216"), hresult::kOk);
    ASSERT_EQ(NextFrame(playback), hresult::kOk);
    if (i % 2 == 1) playback.Close();  // the other half closes through the next Open
  }
}

}  // namespace
}  // namespace lumora
