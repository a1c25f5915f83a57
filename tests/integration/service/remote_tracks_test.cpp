// FetchRemoteTracks against a scripted view and play URL.
#include <gtest/gtest.h>

#include <mutex>

#include "service/remote_tracks.h"
#include "service_server.h"
#include "transport/media_transport.h"

namespace lumora {
namespace {

using json::Value;

// Drives FetchRemoteTracks through its two requests: the view answer confirms the video and its
// owner and turns a part number into a cid, then the play URL answer supplies the tracks to choose
// from. The fixture installs a valid pair of answers, and tests replace them to make one step
// fail. Request counts and log lines show where a call stopped, so both are cleared or read
// between calls.
constexpr const char* kBvid = "BV1Zc8Lp3XaN";

// The name ends up in the URL, so each track gets a distinct address.
std::string Media(const std::string& name) { return "https://upos-dev.bilivideo.com/media/" + name + ".m4s"; }

// The default owner id is the one that FetchRemoteTracks accepts. Only parts 1 and 2 are usable:
// part 3 has a fractional cid and part 4 has 2^53, one above the accepted range.
Value View(Value owner = Value{{"mid", 7390215846.0}}, const char* bvid = kBvid) {
  Value view = {{"bvid", bvid},
                {"pages", Value::array({Value{{"page", 1}, {"cid", 1001}}, Value{{"page", 2}, {"cid", 1002}},
                                         Value{{"page", 3}, {"cid", 1.5}}, Value{{"page", 4}, {"cid", 9007199254740992.0}}})}};
  // A null owner leaves the key out altogether, which differs from passing an empty object, where
  // owner is present but has no mid.
  if (!owner.is_null()) view["owner"] = owner;
  return view;
}

Value PlayUrl() {
  // Derives the bandwidth and address from the height: 720 gives 720000 and a file named v720.m4s.
  auto video = [](int height, int width, const char* codecs) {
    return Value{{"height", height}, {"width", width}, {"bandwidth", height * 1000}, {"codecs", codecs},
                 {"baseUrl", Media("v" + std::to_string(height))}};
  };
  // The two lengths agree, 120000 milliseconds and 120 seconds, so the expected durationMs does
  // not show which one was read.
  return Value{{"timelength", 120000},
               {"dash",
                {{"duration", 120},
                 {"video", Value::array({video(1080, 1920, "avc1.640032"), video(720, 1280, "avc1.64001F"),
                                         video(480, 852, "avc1.64001F"), video(360, 640, "avc1.64001E")})},
                 {"audio", Value::array({Value{{"bandwidth", 132000}, {"codecs", "mp4a.40.2"}, {"baseUrl", Media("a")}}})}}}};
}

class RemoteTracksTest : public test::ServiceServerTest {
 protected:
  void SetUp() override {
    ServiceServerTest::SetUp();
    // A skip in the base SetUp only returns from that method, so it has to be checked here before
    // the server is used.
    if (IsSkipped()) return;
    Answer(View(), PlayUrl());
  }

  // Any playStatus other than 200 also swaps the body for an error envelope with code -352, and
  // play is then ignored.
  void Answer(Value view, Value play, int playStatus = 200) {
    Server().Route("/x/web-interface/view", [view](const test::ScriptedRequest&) {
      return Json(200, Value{{"code", 0}, {"data", view}}.dump());
    });
    Server().Route("/x/player/playurl", [play, playStatus](const test::ScriptedRequest&) {
      return Json(playStatus, playStatus == 200 ? Value{{"code", 0}, {"data", play}}.dump() : R"({"code":-352})");
    });
  }

  std::vector<test::ScriptedRequest> Requests() { return Server().Requests(); }
};

TEST_F(RemoteTracksTest, SignedOutAndSignedIn) {
  // Starts at a value no call should leave behind, so the later zero proves that success resets
  // it.
  std::uint32_t status = 99;
  // Asks for 720 without a cookie: the list is cut to 480 and 360, and the best remaining height
  // is chosen. With a cookie below, the same wish is met and all four heights are offered.
  const auto out = FetchRemoteTracks(kBvid, 2, u"", nullptr, 0, &status, 720);
  ASSERT_TRUE(out);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(out->height, 480u) << "720 is above the signed-out cap";
  EXPECT_EQ(out->heights, (std::vector<std::uint32_t>{480, 360}));
  EXPECT_EQ(out->referer, u"https://www.bilibili.com/video/BV1Zc8Lp3XaN?p=2");
  EXPECT_EQ(out->durationMs, 120000u);

  const auto in = FetchRemoteTracks(kBvid, 1, u"SESSDATA=s", nullptr, 0, &status, 720);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->height, 720u);
  EXPECT_EQ(in->heights, (std::vector<std::uint32_t>{1080, 720, 480, 360}));

  const auto requests = Requests();
  // Each call makes a view request and then a play URL request, so indexes 1 and 3 are the play
  // URLs. Their cids come from the view: part 2 gives 1002 and part 1 gives 1001.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].path, "/x/web-interface/view");
  EXPECT_EQ(requests[0].query, "bvid=BV1Zc8Lp3XaN");
  EXPECT_EQ(requests[0].Header("Referer"), "https://www.bilibili.com/video/BV1Zc8Lp3XaN?p=2");
  EXPECT_FALSE(requests[0].HasHeader("Cookie"));
  EXPECT_EQ(requests[1].query, "bvid=BV1Zc8Lp3XaN&cid=1002&fnval=16&qn=32");
  EXPECT_EQ(requests[3].query, "bvid=BV1Zc8Lp3XaN&cid=1001&fnval=16&qn=80");
  EXPECT_EQ(requests[3].Header("Cookie"), "SESSDATA=s");

  const auto lines = test::TakeLogTexts();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "bilibili operation=play-url stage=tracks-selected height=480 options=2 route=direct");
  EXPECT_EQ(lines[3], "bilibili operation=play-url stage=tracks-selected height=720 options=4 route=direct");
}

TEST_F(RemoteTracksTest, IdentityAndPart) {
  // Identity covers both the owner and the video id, and the id is case-sensitive: the "other
  // video" row differs only in its last letter. An unusable cid is reported just like a part that
  // does not exist.
  const struct {
    const char* why;
    Value view;
    std::uint32_t part;
    std::string line;
  } cases[] = {
      {"owner missing", View(nullptr), 1, "bilibili operation=video-view stage=identity-mismatch"},
      {"other owner", View(Value{{"mid", 7390215847.0}}), 1, "bilibili operation=video-view stage=identity-mismatch"},
      {"owner without mid", View(Value::object()), 1, "bilibili operation=video-view stage=identity-mismatch"},
      {"other video", View(Value{{"mid", 7390215846.0}}, "BV1Zc8Lp3Xan"), 1,
       "bilibili operation=video-view stage=identity-mismatch"},
      {"no such part", View(), 5, "bilibili operation=video-view stage=missing-part part=5"},
      {"fractional cid", View(), 3, "bilibili operation=video-view stage=missing-part part=3"},
      {"cid above 2^53-1", View(), 4, "bilibili operation=video-view stage=missing-part part=4"},
  };
  for (const auto& c : cases) {
    Answer(c.view, PlayUrl());
    Server().ClearRequests();
    // A nonzero start shows that a refusal after an HTTP 200 still writes 0, so status is nonzero
    // only for a rejected answer.
    std::uint32_t status = 7;
    EXPECT_FALSE(FetchRemoteTracks(kBvid, c.part, u"", nullptr, 0, &status, 0)) << c.why;
    EXPECT_EQ(status, 0u) << c.why;
    const auto lines = test::TakeLogTexts();
    ASSERT_EQ(lines.size(), 2u) << c.why;  // the connection line first
    EXPECT_EQ(lines[1], c.line) << c.why;
    EXPECT_EQ(Server().RequestCount(), 1u) << c.why << ": no play-URL request";
  }
}

TEST_F(RemoteTracksTest, InvalidInputsMakeNoRequest) {
  const struct {
    // Parts outside the range are tried at 0 and 1001. The ids are one character short, one too
    // long, wrong in the case of the prefix, and of the right length but with a hyphen.
    const char* bvid;
    std::uint32_t part;
  } cases[] = {{kBvid, 0}, {kBvid, 1001}, {"BV1Zc8Lp3Xa", 1}, {"BV1Zc8Lp3XaN1", 1}, {"bv1Zc8Lp3XaN", 1}, {"BV1Zc8Lp3Xa-", 1}};
  for (const auto& c : cases) {
    std::uint32_t status = 5;
    EXPECT_FALSE(FetchRemoteTracks(c.bvid, c.part, u"", nullptr, 0, &status, 0));
    EXPECT_EQ(status, 0u);
  }
  EXPECT_EQ(Server().RequestCount(), 0u);
  EXPECT_TRUE(test::TakeLog().empty());
}

TEST_F(RemoteTracksTest, RejectedPlayUrlReportsItsStatus) {
  Answer(View(), PlayUrl(), 412);
  std::uint32_t status = 0;
  EXPECT_FALSE(FetchRemoteTracks(kBvid, 1, u"", nullptr, 0, &status, 0));
  EXPECT_EQ(status, 412u);
  const auto lines = test::TakeLogTexts();
  // One line belongs to the view and three to the play URL: its connection, the rejection with the
  // body's code, and the HTTP status stage.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "bilibili operation=play-url stage=rejected http=412 code=-352");
}

TEST_F(RemoteTracksTest, TransportRouteAndGeneration) {
  folio_browser::MediaTransport transport(folio_browser::SystemProxy);
  // Read before the fetch, because a call goes ahead only while its generation is still the
  // transport's current one.
  const std::uint64_t generation = transport.CurrentGeneration();
  // The route in the log follows the transport's proxy setting; calls with a null transport log
  // direct. The status pointer may be null.
  ASSERT_TRUE(FetchRemoteTracks(kBvid, 1, u"", &transport, generation, nullptr, 0));
  const auto lines = test::TakeLogTexts();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "bilibili operation=play-url stage=tracks-selected height=480 options=2 route=system-proxy");

  // Moves the transport to another generation, so the number saved above is out of date for the
  // next call.
  transport.CancelAll();
  Server().ClearRequests();
  std::uint32_t status = 3;
  EXPECT_FALSE(FetchRemoteTracks(kBvid, 1, u"", &transport, generation, &status, 0));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(Server().RequestCount(), 0u) << "a changed generation ends the request before any call";
  EXPECT_TRUE(test::TakeLog().empty());
  transport.Shutdown();
}

TEST_F(RemoteTracksTest, WrongTypeInTheViewEndsTheRequest) {
  Value view = View();
  // A string where a number belongs is not treated as a missing part: the JSON error leaves
  // FetchRemoteTracks as an exception, so callers must be ready for it.
  view["pages"][0]["page"] = "1";
  Answer(view, PlayUrl());
  EXPECT_THROW(FetchRemoteTracks(kBvid, 1, u"", nullptr, 0, nullptr, 0), json::Error);
}

}  // namespace
}  // namespace lumora
