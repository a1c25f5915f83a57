// Sign-in and tracks requests through a real helper process against scripted video service
// answers: what the helper sends back and what the addon side makes of it.
#include <gtest/gtest.h>

#include <string>

#include "helper/wire_messages.h"
#include "integration/helper/helper_run.h"
#include "support/scripted_server.h"

namespace lumora {
namespace {

using test::HelperRun;
using test::ScriptedRequest;
using test::ScriptedResponse;

// Sends sign-in and tracks requests down the helper's pipe, lets the helper fetch scripted JSON
// over HTTP, and compares the decoded reply with values that follow from that JSON. The fixture
// installs good view and play answers before each test, and a test replaces a route when it needs
// a refusal or malformed data. Server, helper and the last decoded log are fixture members, so the
// requests within a test go to one process and can be counted on one server.
constexpr const char* kBvid = "BV1Zc8Lp3XaN";

ScriptedResponse Json(int status, std::string body) {
  ScriptedResponse response;
  response.status = status;
  response.headers.push_back({"Content-Type", "application/json; charset=utf-8"});
  response.body = std::move(body);
  return response;
}

// The height is part of the address, so each track has its own: 720 gives a path ending in
// v720.m4s.
std::string Track(int height, int width, int bandwidth) {
  return "{\"height\":" + std::to_string(height) + ",\"width\":" + std::to_string(width) +
         ",\"bandwidth\":" + std::to_string(bandwidth) +
         ",\"codecs\":\"avc1.64001F\",\"baseUrl\":\"https://upos-dev.bilivideo.com/media/v" + std::to_string(height) +
         ".m4s\"}";
}

const std::string kView = std::string(R"({"code":0,"data":{"bvid":")") + kBvid +
                          R"(","owner":{"mid":7390215846},"pages":[{"page":1,"cid":1001}]}})";
// Offers four heights, 1080, 720, 480 and 360, with one audio track. The 120000 ms of timelength
// and the 120 s of duration describe the same length, which the tests expect as durationMs 120000.
const std::string kPlay = R"({"code":0,"data":{"timelength":120000,"dash":{"duration":120,"video":[)" +
                          Track(1080, 1920, 3000) + "," + Track(720, 1280, 2000) + "," + Track(480, 852, 1000) +
                          "," + Track(360, 640, 500) +
                          R"(],"audio":[{"bandwidth":132000,"codecs":"mp4a.40.2","baseUrl":"https://upos-dev.bilivideo.com/media/a.m4s"}]}}})";

class HelperServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!test::ScriptedServer::InSandbox(&why)) GTEST_SKIP() << why;
    server.Route("/x/web-interface/view", [](const ScriptedRequest&) { return Json(200, kView); });
    server.Route("/x/player/playurl", [](const ScriptedRequest&) { return Json(200, kPlay); });
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    ASSERT_TRUE(helper.Start());
  }

  // `status` is reported even when no tracks come back, so a caller can read the reason for an
  // empty result. `log` is replaced on each completed exchange and describes just the latest
  // request.
  std::optional<RemoteTracks> Tracks(const WireBytes& request, std::uint32_t& status) {
    HelperReply reply;
    if (!helper.Exchange(request, reply)) {
      ADD_FAILURE() << "exchange failed";
      return std::nullopt;
    }
    log = DecodeLogFrame(reply.log);
    return DecodeTracksResponse(reply.response, status);
  }

  test::ScriptedServer server;
  HelperRun helper;
  std::vector<HelperLogLine> log;
};

TEST_F(HelperServiceTest, TracksWithAndWithoutTheHeightField) {
  // Without the trailing height field: preferred height 0, the highest offered height.
  WireWriter writer;
  // Written field by field to end at the cookie, since the encoder calls below pass a height.
  writer.U32(3);
  writer.U32(1);
  writer.Narrow(kBvid);
  writer.U32(1);
  writer.Wide(u"SESSDATA=x");
  // Starts at a value that success must overwrite with 0.
  std::uint32_t status = 99;
  auto tracks = Tracks(writer.Take(), status);
  ASSERT_TRUE(tracks);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(tracks->height, 1080u);
  EXPECT_EQ(tracks->heights, (std::vector<std::uint32_t>{1080, 720, 480, 360}));
  EXPECT_EQ(tracks->durationMs, 120000u);
  EXPECT_EQ(tracks->audioUrl, u"https://upos-dev.bilivideo.com/media/a.m4s");
  EXPECT_FALSE(log.empty()) << "the service client's lines travel in the log frame";

  tracks = Tracks(EncodeTracksRequest(1, kBvid, 1, u"SESSDATA=x", 720), status);
  ASSERT_TRUE(tracks);
  EXPECT_EQ(tracks->height, 720u);

  // Signed out: capped at 480 by the service client.
  tracks = Tracks(EncodeTracksRequest(0, kBvid, 1, u"", 0), status);
  ASSERT_TRUE(tracks);
  EXPECT_EQ(tracks->height, 480u);
  // The cap shortens the offered list as well as the choice: 1080 and 720 are gone although the
  // play answer is the same as before.
  EXPECT_EQ(tracks->heights, (std::vector<std::uint32_t>{480, 360}));
}

TEST_F(HelperServiceTest, RefusedPlayUrlReportsItsStatusWithoutTracks) {
  // Replaces the good answer from SetUp while the server is running. The status reported is the
  // HTTP 412, not the -352 inside the body.
  server.Route("/x/player/playurl", [](const ScriptedRequest&) { return Json(412, R"({"code":-352})"); });
  std::uint32_t status = 0;
  EXPECT_FALSE(Tracks(EncodeTracksRequest(1, kBvid, 1, u"", 0), status));
  EXPECT_EQ(status, 412u);
  bool sawRejection = false;
  // One level 2 line that mentions 412 is enough, so the rest of its wording is free to change.
  for (const HelperLogLine& line : log) sawRejection |= line.level == 2 && line.text.find("412") != std::string::npos;
  EXPECT_TRUE(sawRejection);
}

TEST_F(HelperServiceTest, UnexpectedJsonEndsTheHelperWithOne) {
  // "pages" as a string: the service client raises an error that nothing in the loop handles.
  server.Route("/x/web-interface/view", [](const ScriptedRequest&) {
    return Json(200, std::string(R"({"code":0,"data":{"bvid":")") + kBvid +
                         R"(","owner":{"mid":7390215846},"pages":"one"}})");
  });
  HelperReply reply;
  EXPECT_FALSE(helper.Exchange(EncodeTracksRequest(1, kBvid, 1, u"", 0), reply));
  // Exit code 1 marks an error that escaped, where an orderly end of the loop gives 0.
  EXPECT_EQ(helper.WaitForExit(), 1u);
}

TEST_F(HelperServiceTest, SignInGenerationAndPoll) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  // The handler stays with the server, which outlives this test's local string, so the key is
  // captured by value.
  server.Route("/x/passport-login/web/qrcode/generate", [key](const ScriptedRequest&) {
    return Json(200, R"({"code":0,"data":{"url":"https://account.bilibili.com/h5/account-h5/auth/scan-web?navigation=login&qrcode_key=)" +
                         key + R"(","qrcode_key":")" + key + R"("}})");
  });
  server.Route("/x/passport-login/web/qrcode/poll", [](const ScriptedRequest&) {
    // The outer code 0 says that the call worked; the inner 86090 is the state of the scan, which
    // must come out as Scanned.
    return Json(200, R"({"code":0,"data":{"code":86090,"message":"scanned"}})");
  });
  HelperReply reply;
  // An empty key asks for a new QR code. A key that is already known turns the same request into a
  // poll, as the next exchange does with the key returned here.
  ASSERT_TRUE(helper.Exchange(EncodeSignInRequest(1, u""), reply));
  BilibiliLogin login = DecodeSignInResponse(reply.response);
  EXPECT_EQ(login.state, BilibiliLogin::WaitingForScan);
  EXPECT_EQ(login.qrKey, std::u16string(key.begin(), key.end()));
  EXPECT_NE(login.qrUrl.find(key), std::string::npos);

  ASSERT_TRUE(helper.Exchange(EncodeSignInRequest(0, login.qrKey), reply));
  login = DecodeSignInResponse(reply.response);
  EXPECT_EQ(login.state, BilibiliLogin::Scanned);
  EXPECT_TRUE(login.qrUrl.empty());

  // A key the QR key rule refuses fails without a request.
  const std::size_t before = server.RequestCount();
  ASSERT_TRUE(helper.Exchange(EncodeSignInRequest(1, u"bad.key"), reply));
  EXPECT_EQ(DecodeSignInResponse(reply.response).state, BilibiliLogin::Failed);
  EXPECT_EQ(server.RequestCount(), before);
}

}  // namespace
}  // namespace lumora
