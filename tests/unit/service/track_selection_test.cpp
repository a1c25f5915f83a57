/*
 * Checks how one video and one audio track are picked from a play-url answer, and the separate
 * rule that a finished RemoteTracks must meet. Small builders produce JSON in the shape of that
 * answer, and a test then changes the member it is about. Tracks get distinct names in their URLs,
 * so the chosen URL tells which track won. SelectTracks also writes to a log that outlives a test,
 * so tests that count lines must empty it first.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/log_lines.h"
#include "service/remote_tracks.h"

namespace lumora {
namespace {

using json::Value;

const std::u16string kReferer = u"https://www.bilibili.com/video/BV1Zc8Lp3XaN?p=1";

// The host has to be one that the media URL check accepts; with another host the tracks would be
// skipped for that reason instead of the one under test.
std::string Url(const std::string& name) { return "https://upos-dev.bilivideo.com/media/" + name + ".m4s"; }

Value Video(int height, int width, double bandwidth, const std::string& codecs, const std::string& name) {
  return Value{{"height", height}, {"width", width}, {"bandwidth", bandwidth}, {"codecs", codecs}, {"baseUrl", Url(name)}};
}

Value Audio(double bandwidth, const std::string& name, const std::string& codecs = "mp4a.40.2") {
  return Value{{"bandwidth", bandwidth}, {"codecs", codecs}, {"baseUrl", Url(name)}};
}

// The two durations differ on purpose: 125500 is milliseconds and 126 is seconds. A result of
// 125500 therefore shows that timelength is used when both are there, where dash would give
// 126000.
Value PlayData(Value videos, Value audios = Value::array({Audio(132000, "a132")})) {
  return Value{{"timelength", 125500}, {"dash", {{"duration", 126}, {"video", videos}, {"audio", audios}}}};
}

// Listed from highest to lowest, the order in which the offered heights are expected back.
Value ThreeHeights() {
  return Value::array({Video(1080, 1920, 3000000, "avc1.640032", "v1080"), Video(720, 1280, 1500000, "avc1.64001F", "v720"),
                       Video(480, 852, 800000, "avc1.64001E", "v480")});
}

// Widens byte by byte, which is correct for ASCII only; the URLs built here are ASCII.
std::u16string U(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A preference that is not offered falls back to the highest height under the cap, not to the
// nearest: 360 gives 1080, although 480 is closer. The cap also shortens the list of heights, so a
// cap of 480 leaves just 480 even when 720 is preferred.
TEST(TrackSelection, HeightChoice) {
  const struct {
    const char* why;
    std::uint32_t cap;
    std::uint32_t preferred;
    std::uint32_t height;
    std::vector<std::uint32_t> heights;
  } cases[] = {
      {"preferred height offered", 1080, 720, 720, {1080, 720, 480}},
      {"preferred height not offered", 1080, 360, 1080, {1080, 720, 480}},
      {"no preference", 1080, 0, 1080, {1080, 720, 480}},
      {"signed out cap", 480, 720, 480, {480}},
  };
  for (const auto& c : cases) {
    const auto tracks = SelectTracks(PlayData(ThreeHeights()), kReferer, c.cap, c.preferred);
    ASSERT_TRUE(tracks) << c.why;
    EXPECT_EQ(tracks->height, c.height) << c.why;
    EXPECT_EQ(tracks->heights, c.heights) << c.why;
    EXPECT_EQ(tracks->videoUrl, U(Url("v" + std::to_string(c.height)))) << c.why;
    EXPECT_EQ(tracks->audioUrl, U(Url("a132"))) << c.why;
    EXPECT_EQ(tracks->referer, kReferer);
    EXPECT_EQ(tracks->durationMs, 125500u);
  }
  // Takes the lines away so that they do not count in a test that expects an exact number.
  test::TakeLog();
}

// Both tracks have the same height, so bandwidth decides. Swapping the two values shows that
// position does not matter, except that the first track wins a tie.
TEST(TrackSelection, BandwidthPerHeight) {
  auto pick = [](double first, double second) {
    const auto tracks = SelectTracks(PlayData(Value::array({Video(720, 1280, first, "avc1.1", "first"),
                                                             Video(720, 1280, second, "avc1.2", "second")})),
                                     kReferer, 1080, 0);
    return tracks ? tracks->videoUrl : u"";
  };
  EXPECT_EQ(pick(900000, 1200000), U(Url("second")));
  EXPECT_EQ(pick(1200000, 900000), U(Url("first")));
  EXPECT_EQ(pick(900000, 900000), U(Url("first")));
}

TEST(TrackSelection, SkippedVideoTracks) {
  // All entries but the last are higher than 360, so a single one wrongly accepted would win over
  // v360. They fail for codec, height above the cap, width, zero width, fractional height,
  // upper-case codec text and foreign host.
  const Value videos = Value::array({
      Video(1080, 1920, 9000000, "hev1.1.6.L120.90", "hevc"),
      Video(1440, 2560, 9000000, "avc1.640033", "wide-high"),
      Video(720, 2560, 9000000, "avc1.640033", "wide"),
      Video(720, 0, 9000000, "avc1.640033", "no-width"),
      Value{{"height", 720.5}, {"width", 1280}, {"bandwidth", 9e6}, {"codecs", "avc1.1"}, {"baseUrl", Url("fraction")}},
      Video(720, 1280, 9000000, "AVC1.640033", "upper-case"),
      Value{{"height", 720}, {"width", 1280}, {"bandwidth", 9e6}, {"codecs", "avc1.1"}, {"baseUrl", "https://evil.example.com/x.m4s"}},
      Video(360, 640, 100000, "avc1.64001E", "v360"),
  });
  const auto tracks = SelectTracks(PlayData(videos), kReferer, 1080, 0);
  ASSERT_TRUE(tracks);
  EXPECT_EQ(tracks->videoUrl, U(Url("v360")));
  // Skipped tracks must not show up as heights on offer either.
  EXPECT_EQ(tracks->heights, std::vector<std::uint32_t>{360});
}

TEST(TrackSelection, BaseUrlFallback) {
  Value video = Video(720, 1280, 1, "avc1.1", "unused");
  // The first member is present but its host is refused, so the second spelling is used for a bad
  // URL as well as for a missing one.
  video["baseUrl"] = "https://not-media.example.com/v.m4s";
  video["base_url"] = Url("fallback");
  const auto tracks = SelectTracks(PlayData(Value::array({video})), kReferer, 1080, 0);
  ASSERT_TRUE(tracks);
  EXPECT_EQ(tracks->videoUrl, U(Url("fallback")));

  // The host is acceptable here; the name alone has 8200 characters, and the length makes the URL
  // unusable.
  Value longUrl = Video(720, 1280, 1, "avc1.1", std::string(8200, 'x'));
  EXPECT_EQ(TrackUrl(longUrl), u"");
  EXPECT_EQ(TrackUrl(Value::object()), u"");
}

TEST(TrackSelection, AudioChoice) {
  const struct {
    const char* why;
    Value audios;
    std::string chosen;
  } cases[] = {
      {"highest bandwidth", Value::array({Audio(64000, "a64"), Audio(192000, "a192"), Audio(132000, "a132")}), "a192"},
      {"first of equals", Value::array({Audio(132000, "first"), Audio(132000, "second")}), "first"},
      {"other codecs skipped", Value::array({Audio(64000, "a64"), Audio(320000, "flac", "fLaC"), Audio(320000, "ec3", "ec-3")}), "a64"},
      {"short codecs text skipped", Value::array({Audio(64000, "a64"), Audio(320000, "short", "mp4a")}), "a64"},
      {"zero bandwidth still taken when alone", Value::array({Audio(0, "zero")}), "zero"},
  };
  // The unsuitable codecs carry 320000, the largest bandwidth in their rows, so choosing by
  // bandwidth alone would pick them. The lone track with bandwidth 0 must still be found, so the
  // search cannot start from a best value of 0 and ask for more.
  for (const auto& c : cases) {
    const auto tracks = SelectTracks(PlayData(ThreeHeights(), c.audios), kReferer, 1080, 0);
    ASSERT_TRUE(tracks) << c.why;
    EXPECT_EQ(tracks->audioUrl, U(Url(c.chosen))) << c.why;
  }
}

TEST(TrackSelection, FailuresAndTheirLines) {
  Value noTimelength = PlayData(ThreeHeights());
  noTimelength.erase("timelength");
  // With timelength gone the dash duration is used, in seconds: 125.5 * 1000 = 125500 ms.
  noTimelength["dash"]["duration"] = 125.5;
  const auto fromDash = SelectTracks(noTimelength, kReferer, 1080, 0);
  ASSERT_TRUE(fromDash);
  EXPECT_EQ(fromDash->durationMs, 125500u);
  // The rows below expect exactly one line each, so anything logged up to here has to go.
  test::TakeLog();

  auto withDuration = [](double timelength) {
    Value data = PlayData(ThreeHeights());
    data["timelength"] = timelength;
    return data;
  };
  // The rows follow the order of the checks: dash, then duration, then tracks. "No duration at
  // all" also lacks audio but is reported for its duration. The numbers after video= and audio=
  // say whether a track was found, not how many: three heights still give video=1. A timelength of
  // 0.4 is above zero and passes the duration check, then rounds to 0 ms and is refused at the
  // end, with both tracks found.
  const struct {
    const char* why;
    Value data;
    std::string line;
  } cases[] = {
      {"no dash", Value{{"timelength", 1000}}, "bilibili operation=play-url stage=missing-dash"},
      {"no duration at all", Value{{"dash", {{"video", ThreeHeights()}}}}, "bilibili operation=play-url stage=invalid-duration"},
      {"zero duration", withDuration(0), "bilibili operation=play-url stage=invalid-duration"},
      {"negative duration", withDuration(-5), "bilibili operation=play-url stage=invalid-duration"},
      {"above a day", withDuration(86400001), "bilibili operation=play-url stage=invalid-duration"},
      {"only HEVC video", PlayData(Value::array({Video(1080, 1920, 1, "hev1.1", "hevc")})),
       "bilibili operation=play-url stage=unsupported-tracks video=0 audio=1"},
      {"no audio", PlayData(ThreeHeights(), Value::array()),
       "bilibili operation=play-url stage=unsupported-tracks video=1 audio=0"},
      {"rounds to zero", withDuration(0.4), "bilibili operation=play-url stage=unsupported-tracks video=1 audio=1"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(SelectTracks(c.data, kReferer, 1080, 0)) << c.why;
    const auto lines = test::TakeLog();
    ASSERT_EQ(lines.size(), 1u) << c.why;
    EXPECT_EQ(lines[0].text, c.line) << c.why;
    EXPECT_EQ(lines[0].level, 2) << c.why;
  }
  // A day is 24 * 60 * 60 * 1000 = 86400000 ms and is still accepted; one more was refused above.
  EXPECT_TRUE(SelectTracks(withDuration(86400000), kReferer, 1080, 0));
  test::TakeLog();
}

// A member of the wrong type throws, while a missing one gives an empty result and a log line, so
// callers must be ready for both. A null timelength counts as wrong, not as missing. The data is
// rebuilt before each change, because damage left from the previous step would throw by itself.
TEST(TrackSelection, MemberOfWrongTypeIsAnError) {
  Value data = PlayData(ThreeHeights());
  data["dash"]["video"][0]["height"] = "1080";
  EXPECT_THROW(SelectTracks(data, kReferer, 1080, 0), json::Error);
  data = PlayData(ThreeHeights());
  data["dash"] = Value::array();
  EXPECT_THROW(SelectTracks(data, kReferer, 1080, 0), json::Error);
  data = PlayData(ThreeHeights());
  data["dash"]["audio"][0] = 5;
  EXPECT_THROW(SelectTracks(data, kReferer, 1080, 0), json::Error);
  data = PlayData(ThreeHeights());
  data["timelength"] = nullptr;
  EXPECT_THROW(SelectTracks(data, kReferer, 1080, 0), json::Error);
}

TEST(RemoteTracksValidity, Rule) {
  RemoteTracks good;
  good.videoUrl = U(Url("v"));
  good.audioUrl = U(Url("a"));
  good.durationMs = 1;
  good.height = 1080;
  good.referer = kReferer;
  // The rows below break one field at a time, which proves something only if the unbroken value
  // passes.
  ASSERT_TRUE(IsValidRemoteTracks(good));
  EXPECT_EQ(RemoteTracks().referer, u"https://www.bilibili.com/video/BV1Zc8Lp3XaN/?p=1");

  // The referer may have 33 to 79 units: the prefix up to "BV" is 33, so 46 more reach 79 and 47
  // more reach 80.
  const struct {
    const char* why;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(RemoteTracks&);
    bool valid;
  } cases[] = {
      {"zero duration", [](RemoteTracks& t) { t.durationMs = 0; }, false},
      {"a day", [](RemoteTracks& t) { t.durationMs = 86400000; }, true},
      {"above a day", [](RemoteTracks& t) { t.durationMs = 86400001; }, false},
      {"zero height", [](RemoteTracks& t) { t.height = 0; }, false},
      {"1081", [](RemoteTracks& t) { t.height = 1081; }, false},
      {"bare referer prefix (33 units)", [](RemoteTracks& t) { t.referer = u"https://www.bilibili.com/video/BV"; }, true},
      {"32 units", [](RemoteTracks& t) { t.referer = u"https://www.bilibili.com/video/B"; }, false},
      {"79 units", [](RemoteTracks& t) { t.referer = u"https://www.bilibili.com/video/BV" + std::u16string(46, u'x'); }, true},
      {"80 units", [](RemoteTracks& t) { t.referer = u"https://www.bilibili.com/video/BV" + std::u16string(47, u'x'); }, false},
      {"line feed", [](RemoteTracks& t) { t.referer += u"\n"; }, false},
      {"other origin", [](RemoteTracks& t) { t.referer = u"https://www.example.com/video/BV1Zc8Lp3XaN?p=1"; }, false},
      {"video URL outside the media hosts", [](RemoteTracks& t) { t.videoUrl = u"https://example.com/v.m4s"; }, false},
      {"empty audio URL", [](RemoteTracks& t) { t.audioUrl.clear(); }, false},
      {"heights are not checked", [](RemoteTracks& t) { t.heights = {1, 2, 3}; }, true},
  };
  for (const auto& c : cases) {
    // A new copy for each row keeps one row's change out of the next.
    RemoteTracks tracks = good;
    c.change(tracks);
    EXPECT_EQ(IsValidRemoteTracks(tracks), c.valid) << c.why;
  }
}

}  // namespace
}  // namespace lumora
