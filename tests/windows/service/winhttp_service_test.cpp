// The service GET on WinHTTP against the scripted server's service routes. The server is a
// Linux process beside Wine in the same network sandbox: run these cases as
//   scripts/test-windows WINBUILD --gtest_filter='WinHttpService*'
// which starts it and sets LUMORA_SCRIPTED_SERVER=1; otherwise they skip.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/log.h"
#include "service/connection_diagnostics.h"
#include "service/service_call.h"
#include "service/service_get.h"

namespace lumora {
namespace {

const std::u16string kApi = u"api.bilibili.com";
const std::u16string kPassport = u"passport.bilibili.com";
const std::u16string kReferer = u"https://www.bilibili.com/";

std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}

// Lines since the last call, each without its elapsed time.
std::vector<std::string> TakeLines() {
  Lines().clear();
  FlushLog([](int, const char*, const char* text) {
    std::string line = text;
    Lines().push_back(line.substr(0, line.find(" elapsed_ms=")));
  });
  return Lines();
}

class WinHttpService : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* server = std::getenv("LUMORA_SCRIPTED_SERVER");
    if (!server || std::string(server) != "1")
      GTEST_SKIP() << "no scripted server: run under scripts/test-windows inside the sandbox";
    TakeLines();
  }
};

TEST_F(WinHttpService, StagesAndLimits) {
  const struct {
    const char* path;
    bool ok;
    std::string line;
    std::uint32_t status;
  } cases[] = {
      {"/service/ok", true, "", 0},
      {"/service/exact-limit", true, "", 0},
      {"/service/over-limit", false, "bilibili operation=t stage=body-limit route=direct http=200 winhttp=0", 0},
      {"/service/empty", false, "bilibili operation=t stage=invalid-json route=direct http=200 winhttp=0", 0},
      {"/service/redirect", false, "bilibili operation=t stage=http-status route=direct http=302 winhttp=0", 302},
      {"/service/truncated", false, "bilibili operation=t stage=invalid-json route=direct http=200 winhttp=0", 0},
  };
  for (const auto& c : cases) {
    std::uint32_t status = 0;
    const std::string path = c.path;
    const auto result = ServiceGet("t", kApi, std::u16string(path.begin(), path.end()), kReferer, 1, u"", nullptr, &status);
    EXPECT_EQ(result.has_value(), c.ok) << c.path;
    EXPECT_EQ(status, c.status) << c.path;
    const auto lines = TakeLines();
    if (c.ok) {
      EXPECT_TRUE(lines.empty()) << c.path << ": " << (lines.empty() ? "" : lines[0]);
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.path;
      EXPECT_EQ(lines[0], c.line) << c.path;
    }
  }
}

TEST_F(WinHttpService, SetCookieHeadersAreCaptured) {
  CookieJar jar;
  ASSERT_TRUE(ServiceGet("login-poll", kPassport, u"/service/set-cookie", kReferer, 1, u"", &jar));
  EXPECT_EQ(jar.FormatHeader(), u"SESSDATA=ab%2C12%2Ccd; bili_jct=csrf0123");
  CookieJar many;
  ASSERT_TRUE(ServiceGet("login-poll", kPassport, u"/service/many-cookies", kReferer, 1, u"", &many));
  EXPECT_EQ(many.Session(), u"") << "the seventeenth header is not read";
  CookieJar longOne;
  ASSERT_TRUE(ServiceGet("login-poll", kPassport, u"/service/long-cookie", kReferer, 1, u"", &longOne));
  // Wine drops a header line this long before it can be queried, so the end of the capture
  // at the too-long header is checked on libcurl only; what came before it is kept here too.
  EXPECT_EQ(longOne.values[3], u"before");
}

TEST_F(WinHttpService, HeaderBlockAndCookieOnlyToTheApiHost) {
  const auto api = ServiceGet("t", kApi, u"/service/echo", kReferer, 1, u"SESSDATA=abc.1");
  ASSERT_TRUE(api);
  auto header = [&](const char* name) { return api->value(name, std::string("<missing>")); };
  const std::string all = api->dump();
  EXPECT_EQ(header("accept"), "application/json") << all;
  EXPECT_EQ(header("cache-control"), "no-cache") << all;
  EXPECT_EQ(header("cookie"), "SESSDATA=abc.1") << all;
  // No Referer check here: Wine's WinHTTP leaves out the referrer handed to
  // WinHttpOpenRequest (Windows sends it; the Linux suite checks it on libcurl).
  const auto passport = ServiceGet("t", kPassport, u"/service/echo", kReferer, 0, u"SESSDATA=abc.1");
  ASSERT_TRUE(passport);
  EXPECT_FALSE(passport->contains("cookie"));
}

TEST_F(WinHttpService, ConnectionLineAndRejectionCode) {
  char tag[9];
  std::snprintf(tag, sizeof tag, "%08x", PeerTag({127, 0, 0, 1}));
  const std::string connection =
      " protocol=1.1 local=ipv4-loopback peer=ipv4-loopback peer_tag=" + std::string(tag);

  ASSERT_TRUE(ServiceGet("video-view", kApi, u"/service/ok", kReferer, 1, u""));
  EXPECT_EQ(TakeLines(), std::vector<std::string>{"connection operation=video-view route=direct http=200" + connection});

  std::uint32_t status = 0;
  EXPECT_FALSE(ServiceGet("play-url", kApi, u"/service/rejected", kReferer, 0, u"", nullptr, &status));
  EXPECT_EQ(status, 412u);
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{
                             "connection operation=play-url route=system-proxy http=412" + connection,
                             "bilibili operation=play-url stage=rejected http=412 code=-352",
                             "bilibili operation=play-url stage=http-status route=system-proxy http=412 winhttp=0"}));

  EXPECT_FALSE(ServiceGet("play-url", kApi, u"/service/rejected-chunked", kReferer, 1, u""));
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{
                             "connection operation=play-url route=direct http=412" + connection,
                             "bilibili operation=play-url stage=http-status route=direct http=412 winhttp=0"}));

  ASSERT_TRUE(ServiceGet("play-url", kApi, u"/service/ok", kReferer, 1, u""));
  EXPECT_TRUE(TakeLines().empty()) << "a play-url answered 200 writes no connection line";
}

TEST_F(WinHttpService, EnvelopeOnTop) {
  const auto data = ServiceCall("t", kApi, u"/service/ok", kReferer, 1, u"");
  ASSERT_TRUE(data);
  EXPECT_EQ((*data)["ok"], true);
}

}  // namespace
}  // namespace lumora
