// The player's pure choices: status text, buffering, time text, the picture's fit and the
// video area's size.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ui/player_text.h"

namespace lumora {
namespace {

// The flag sets are built by copying an earlier one and adding to it, so neighbouring cases differ
// in little and the order of precedence between the texts shows.
TEST(PlayerTextTest, StatusTextByState) {
  struct Case {
    const char* name;
    PlayerFlags flags;
    const char* text;
  };
  PlayerFlags none;
  PlayerFlags selectedNoParts;
  selectedNoParts.videoSelected = true;
  PlayerFlags ready = selectedNoParts;
  ready.hasParts = true;
  PlayerFlags failed = ready;
  failed.playbackFailed = true;
  PlayerFlags helperDown = failed;
  helperDown.helperUnavailable = true;
  PlayerFlags refused = failed;
  // Both reasons are set at once: the 412 has to win, because its text is the more specific one.
  refused.lastStatus = 412;
  refused.helperUnavailable = true;
  PlayerFlags stopping = ready;
  stopping.stopInFlight = true;
  // Has no parts and no selection, which shows that a stop in progress is reported before either
  // of those is considered.
  PlayerFlags stoppingNoParts = none;
  stoppingNoParts.stopInFlight = true;
  // An open and a stop in flight together mean that the open is being cancelled, so this must not
  // read as a plain stop.
  PlayerFlags cancelling = ready;
  cancelling.openInFlight = true;
  cancelling.stopInFlight = true;
  // Only 412 has a text of its own; 403 falls back to the general failure.
  PlayerFlags otherStatus = failed;
  otherStatus.lastStatus = 403;

  const Case cases[] = {
      {"nothing selected", none, "请选择一个视频"},
      {"selected, no parts", selectedNoParts, "暂无可用播放源"},
      {"ready", ready, "视频已就绪"},
      {"failed", failed, "播放失败，可重试"},
      {"failed, helper down", helperDown, "网络助手未就绪，可重试"},
      {"refused wins over the helper", refused, "B 站拒绝了播放请求（412）"},
      {"another status is a plain failure", otherStatus, "播放失败，可重试"},
      {"stopping", stopping, "正在停止播放…"},
      {"stopping without parts", stoppingNoParts, "正在停止播放…"},
      {"cancelled open still in flight", cancelling, "正在取消加载…"},
  };
  // Compares the characters, not the pointers, so the texts need not be the same literal.
  for (const Case& c : cases) EXPECT_STREQ(PlayerStatusText(c.flags), c.text) << c.name;
}

// Starting needs parts and neither a stop nor an open in flight. Opening() also needs the
// transport, which separates an open that is still wanted from one being cancelled.
TEST(PlayerTextTest, CanStartAndOpening) {
  PlayerFlags flags;
  flags.hasParts = true;
  EXPECT_TRUE(flags.CanStart());
  flags.stopInFlight = true;
  EXPECT_FALSE(flags.CanStart());
  flags.stopInFlight = false;
  flags.openInFlight = true;
  EXPECT_FALSE(flags.CanStart());
  EXPECT_FALSE(flags.Opening());  // no transport: the cancelling case
  flags.transportSet = true;
  EXPECT_TRUE(flags.Opening());
}

// Buffering can come from three sources: a pending detail, an open that is requested or running,
// and the engine's own view. The cases switch on one source at a time.
TEST(PlayerTextTest, Buffering) {
  struct Case {
    const char* name;
    bool pending, opening, requested, hasParts;
    EngineView engine;
    bool buffering;
  };
  const EngineView none;
  // The second to fourth values are ended, seeking and paused. The last is how much data the
  // engine has: 1 is metadata, 2 the current picture, 4 enough to go on playing.
  const EngineView playingEnough{true, false, false, false, 4};
  const EngineView playingCurrent{true, false, false, false, 2};
  // Level 2 is sufficient while paused, because the picture shown needs no successor; while
  // playing, the same level counts as buffering.
  const EngineView pausedCurrent{true, false, false, true, 2};
  const EngineView pausedMetadata{true, false, false, true, 1};
  const EngineView seeking{true, false, true, true, 4};
  // Seeking is set and the data level is 0, either of which would otherwise mean buffering, so
  // this case proves that the end is decided first.
  const EngineView ended{true, true, true, false, 0};
  const Case cases[] = {
      {"idle", false, false, false, false, none, false},
      {"detail pending", true, false, false, false, none, true},
      {"opening", false, true, false, true, none, true},
      {"open requested with parts", false, false, true, true, none, true},
      {"open requested without parts", false, false, true, false, none, false},
      {"playing with enough data", false, false, false, true, playingEnough, false},
      {"playing on current data only", false, false, false, true, playingCurrent, true},
      {"paused on current data", false, false, false, true, pausedCurrent, false},
      {"paused on metadata", false, false, false, true, pausedMetadata, true},
      {"seeking", false, false, false, true, seeking, true},
      {"ended never buffers", false, false, false, true, ended, false},
  };
  for (const Case& c : cases) {
    PlayerFlags flags;
    flags.hasParts = c.hasParts;
    flags.openInFlight = c.opening;
    // Set together with openInFlight, because an open without a transport counts as being
    // cancelled and not as opening.
    flags.transportSet = c.opening;
    flags.openRequested = c.requested;
    EXPECT_EQ(IsBuffering(flags, c.pending, c.engine), c.buffering) << c.name;
  }
}

// Seconds are cut, not rounded: 59.999 stays at 00:59. Hours appear from 3600 on, without a
// leading zero. Large finite values stop at 24:00:00, whereas negative values, NaN and both
// infinities give 00:00.
TEST(PlayerTextTest, TimeText) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "00:00"},     {59.999, "00:59"},      {60.0, "01:00"},        {3599.9, "59:59"},
      {3600.0, "1:00:00"}, {86399.0, "23:59:59"}, {86400.0, "24:00:00"},  {1e9, "24:00:00"},
      {-5.0, "00:00"},    {nan, "00:00"},         {inf, "00:00"},         {-inf, "00:00"},
      {75.5, "01:15"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeText(c.seconds), c.text) << c.seconds;
}

TEST(PlayerTextTest, PictureFit) {
  // A 1:1 video in a 16:9 area is pillar-boxed and centred.
  const PictureRect square = FitPicture(10.0f, 20.0f, 320.0f, 180.0f, 480, 480);
  EXPECT_FLOAT_EQ(square.width, 180.0f);
  EXPECT_FLOAT_EQ(square.height, 180.0f);
  EXPECT_FLOAT_EQ(square.x, 10.0f + 70.0f);
  EXPECT_FLOAT_EQ(square.y, 20.0f);
  // A 16:9 video fills a 16:9 area.
  const PictureRect wide = FitPicture(0.0f, 0.0f, 320.0f, 180.0f, 1920, 1080);
  EXPECT_FLOAT_EQ(wide.width, 320.0f);
  EXPECT_FLOAT_EQ(wide.height, 180.0f);
  // A wider video in a taller area is letter-boxed.
  const PictureRect letter = FitPicture(0.0f, 0.0f, 200.0f, 200.0f, 1920, 1080);
  EXPECT_FLOAT_EQ(letter.width, 200.0f);
  EXPECT_FLOAT_EQ(letter.y, (200.0f - letter.height) / 2.0f);
  // An unknown size counts as 16:9.
  const PictureRect unknown = FitPicture(0.0f, 0.0f, 320.0f, 320.0f, 0, 720);
  EXPECT_FLOAT_EQ(unknown.width, 320.0f);
  EXPECT_FLOAT_EQ(unknown.height, 180.0f);
}

// The height is the lower of the target and 16:9 of the width, and both sides are at least one
// pixel. For a width of 640 the limit is 360, so a target of 1000 is cut and one of 200 is kept.
TEST(PlayerTextTest, VideoAreaSize) {
  struct Case {
    float width, target, areaWidth, areaHeight;
  };
  const Case cases[] = {
      {640.0f, 1000.0f, 640.0f, 360.0f},  // held to 16:9 of the width
      {640.0f, 200.0f, 640.0f, 200.0f},   // the target when lower
      {640.0f, -50.0f, 640.0f, 1.0f},     // never below one pixel
      {0.0f, 100.0f, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    const AreaSize size = VideoAreaSize(c.width, c.target);
    EXPECT_FLOAT_EQ(size.width, c.areaWidth) << c.width << ' ' << c.target;
    EXPECT_FLOAT_EQ(size.height, c.areaHeight) << c.width << ' ' << c.target;
  }
}

// The start disc needs both an area at least 95 high and permission to start. Without it the text
// moves to the middle line.
TEST(PlayerTextTest, StatusLayoutByAreaHeight) {
  struct Case {
    const char* name;
    float height;
    bool canStart;
    bool disc;
  };
  const Case cases[] = {
      {"tall, can start", 200.0f, true, true},
      {"exactly 95", 95.0f, true, true},
      {"below 95", 94.5f, true, false},
      {"tall, cannot start", 200.0f, false, false},
  };
  for (const Case& c : cases) {
    const StatusLayout layout = LayOutStatus(100.0f, 50.0f, 300.0f, c.height, 80.0f, 16.0f, c.canStart);
    EXPECT_EQ(layout.startDisc, c.disc) << c.name;
    // For a height of 95 the middle lies at 97.5, so the disc's centre goes to 84.5 and the text's
    // top to 112.5. Without a disc the text is raised by 8, half its height of 16.
    const float centreY = 50.0f + c.height / 2.0f;
    EXPECT_FLOAT_EQ(layout.textX, 100.0f + 150.0f - 40.0f) << c.name;
    if (c.disc) {
      EXPECT_FLOAT_EQ(layout.discX, 250.0f) << c.name;
      EXPECT_FLOAT_EQ(layout.discY, centreY - 13.0f) << c.name;
      EXPECT_FLOAT_EQ(layout.textY, centreY + 15.0f) << c.name;
    } else {
      EXPECT_FLOAT_EQ(layout.textY, centreY - 8.0f) << c.name;
    }
  }
  // A text wider than the area starts at its left + 4, never further left.
  EXPECT_FLOAT_EQ(LayOutStatus(100.0f, 0.0f, 60.0f, 40.0f, 200.0f, 16.0f, false).textX, 104.0f);
}

// A height of exactly 74 still gets the large spinner above the text, so the limit is inclusive.
TEST(PlayerTextTest, BufferingLayoutByAreaHeight) {
  const BufferingLayout tall = LayOutBuffering(0.0f, 0.0f, 400.0f, 74.0f, 60.0f, 16.0f);
  EXPECT_FLOAT_EQ(tall.spinnerRadius, 14.0f);
  EXPECT_FLOAT_EQ(tall.spinnerX, 200.0f);
  EXPECT_FLOAT_EQ(tall.spinnerY, 37.0f - 12.0f);
  EXPECT_FLOAT_EQ(tall.textX, 170.0f);
  EXPECT_FLOAT_EQ(tall.textY, 37.0f + 12.0f);
  // Lower than 74: a small spinner beside the text, both on the middle line.
  const BufferingLayout low = LayOutBuffering(0.0f, 0.0f, 400.0f, 60.0f, 60.0f, 16.0f);
  EXPECT_FLOAT_EQ(low.spinnerRadius, 7.0f);
  EXPECT_FLOAT_EQ(low.spinnerX, 200.0f - 30.0f - 7.0f);
  EXPECT_FLOAT_EQ(low.spinnerY, 30.0f);
  EXPECT_FLOAT_EQ(low.textX, 200.0f - 30.0f + 9.0f);
  EXPECT_FLOAT_EQ(low.textY, 30.0f - 8.0f);
}

}  // namespace
}  // namespace lumora
