// QR generation and poll against scripted passport and account answers.
#include <gtest/gtest.h>

#include "json/json.h"
#include "service/bilibili_login.h"
#include "service_server.h"

namespace lumora {
namespace {

using json::Value;

// Runs GenerateLoginQr and PollLoginQr against scripted HTTP answers and compares the returned
// state, the requests that arrived and the log texts. Tests install answers with Generate, Poll or
// Nav before calling, and installing one again changes what the next call sees. A poll whose inner
// code is 0 leads on to the account endpoint, so a completed login needs both the poll and the nav
// answer. Reading the log also empties it, which is why loops read it on each pass and can compare
// against exact lists.
const std::string kKey = "8f4c7d2e1a9b3c5d6e7f8a9b0c1d2e3f";
const std::string kScan = "https://account.bilibili.com/h5/account-h5/auth/scan-web?navigation=login&qrcode_key=";

// Widens byte by byte, so it is right only for ASCII such as the hex keys; a multi-byte UTF-8
// character would turn into several wrong units.
std::u16string U(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class LoginTest : public test::ServiceServerTest {
 protected:
  // The handler captures by value because it runs after this method has returned and its arguments
  // may be gone.
  void Generate(const std::string& key, const std::string& url) {
    Server().Route("/x/passport-login/web/qrcode/generate", [=](const test::ScriptedRequest&) {
      return Json(200, Value{{"code", 0}, {"data", {{"url", url}, {"qrcode_key", key}}}}.dump());
    });
  }
  // A poll answer with these Set-Cookie headers.
  void Poll(Value data, std::vector<std::string> cookies = {}) {
    // Two codes are nested here: the outer 0 is the envelope's, while the login state travels as
    // "code" inside data. A test for an expired or failed login therefore changes only the inner
    // one.
    Server().Route("/x/passport-login/web/qrcode/poll", [=](const test::ScriptedRequest&) {
      test::ScriptedResponse response = Json(200, Value{{"code", 0}, {"data", data}}.dump());
      // Each cookie becomes a header line of its own, as Set-Cookie values must not be joined into
      // one.
      for (const auto& cookie : cookies) response.headers.push_back({"Set-Cookie", cookie});
      return response;
    });
  }
  void Nav(Value data) {
    Server().Route("/x/web-interface/nav", [=](const test::ScriptedRequest&) {
      return Json(200, Value{{"code", 0}, {"data", data}}.dump());
    });
  }
  // Compares the path without the query, which is a separate field, and returns copies in arrival
  // order, so they outlive a later ClearRequests.
  std::vector<test::ScriptedRequest> RequestsTo(const std::string& path) {
    std::vector<test::ScriptedRequest> found;
    for (auto& request : Server().Requests())
      if (request.path == path) found.push_back(request);
    return found;
  }
};

TEST_F(LoginTest, Generation) {
  Generate(kKey, kScan + kKey + "&from=");
  const BilibiliLogin login = GenerateLoginQr(1);
  EXPECT_EQ(login.state, BilibiliLogin::WaitingForScan);
  EXPECT_EQ(login.qrUrl, kScan + kKey + "&from=");
  EXPECT_EQ(login.qrKey, U(kKey));
  EXPECT_TRUE(login.cookieHeader.empty());
  const auto requests = RequestsTo("/x/passport-login/web/qrcode/generate");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].host, "passport.bilibili.com");
  EXPECT_EQ(requests[0].Header("Referer"), "https://www.bilibili.com/");
  EXPECT_TRUE(test::TakeLog().empty());

  // Apart from the missing URL, each row breaks one thing. The 19-unit key matches its URL, so
  // only its length is wrong; the dotted key has 21 units, so length cannot be the cause. The key
  // comparison is case-sensitive, and a URL holding the right key is still refused on another
  // page.
  const struct {
    const char* why;
    std::string key;
    std::string url;
  } refused[] = {
      {"19-unit key", kKey.substr(0, 19), kScan + kKey.substr(0, 19)},
      {"key with a dot", "8f4c7d2e1a9b3c5d.e7f8", kScan + "8f4c7d2e1a9b3c5d.e7f8"},
      {"URL key in another case", kKey, kScan + "8F4C7D2E1A9B3C5D6E7F8A9B0C1D2E3F"},
      {"other page", kKey, "https://www.bilibili.com/scan?qrcode_key=" + kKey + std::string(30, 'x')},
      {"missing URL", kKey, ""},
  };
  for (const auto& c : refused) {
    Generate(c.key, c.url);
    EXPECT_EQ(GenerateLoginQr(1).state, BilibiliLogin::Failed) << c.why;
    EXPECT_EQ(test::TakeLogTexts(), std::vector<std::string>{"bilibili operation=login-qr stage=invalid-qr"}) << c.why;
  }
}

TEST_F(LoginTest, PollStates) {
  const struct {
    // The code is a double because that is how the JSON number is built; an unknown code such as
    // -2 ends in Failed and is the only row that logs.
    double code;
    std::int32_t state;
    std::vector<std::string> lines;
  } cases[] = {
      {86101, BilibiliLogin::WaitingForScan, {}},
      {86090, BilibiliLogin::Scanned, {}},
      {86038, BilibiliLogin::Expired, {}},
      {-2, BilibiliLogin::Failed, {"bilibili operation=login-poll stage=api-code code=-2"}},
  };
  for (const auto& c : cases) {
    Poll(Value{{"code", c.code}, {"url", ""}});
    const BilibiliLogin login = PollLoginQr(U(kKey), 1);
    EXPECT_EQ(login.state, c.state) << c.code;
    EXPECT_EQ(test::TakeLogTexts(), c.lines) << c.code;
  }
  // With no inner code at all the poll must not pass for a confirmation (0); it fails and is
  // logged as -1.
  Poll(Value{{"url", ""}});
  EXPECT_EQ(PollLoginQr(U(kKey), 1).state, BilibiliLogin::Failed);
  EXPECT_EQ(test::TakeLogTexts(), std::vector<std::string>{"bilibili operation=login-poll stage=api-code code=-1"});
  // Has to run before ClearRequests below, or it would hold trivially.
  EXPECT_TRUE(RequestsTo("/x/web-interface/nav").empty()) << "no account request before a confirmation";

  const auto polls = RequestsTo("/x/passport-login/web/qrcode/poll");
  ASSERT_FALSE(polls.empty());
  EXPECT_EQ(polls[0].query, "qrcode_key=" + kKey);
  EXPECT_FALSE(polls[0].HasHeader("Cookie"));

  // Starts the count afresh, so the zero further down proves that the two malformed keys were
  // refused without a request. One is too short, the other is the valid key plus a dot.
  Server().ClearRequests();
  EXPECT_EQ(PollLoginQr(u"short", 1).state, BilibiliLogin::Failed);
  EXPECT_EQ(PollLoginQr(U(kKey + "."), 1).state, BilibiliLogin::Failed);
  EXPECT_EQ(Server().RequestCount(), 0u);
  EXPECT_TRUE(test::TakeLog().empty());
}

TEST_F(LoginTest, ConfirmedWithSetCookie) {
  // The URL would fail the origin check; with the session in the headers it is not consulted.
  Poll(Value{{"code", 0}, {"url", "https://evil.example.com/?SESSDATA=url"}},
       {"SESSDATA=sess%2C1; Path=/; HttpOnly", "bili_jct=csrf", "DedeUserID=77", "DedeUserID__ckMd5=md5", "sid=x"});
  // The tab in the name must come back as a space, while the non-ASCII characters stay intact.
  Nav(Value{{"isLogin", true}, {"mid", 77}, {"uname", "玩家\tA"}});
  const BilibiliLogin login = PollLoginQr(U(kKey), 0);
  EXPECT_EQ(login.state, BilibiliLogin::SignedIn);
  // The header has a fixed order, not that of the answer: bili_jct arrived second and goes last.
  // Attributes after the first semicolon are cut, the unlisted sid is dropped, and %2C stays
  // escaped because header values are not decoded.
  EXPECT_EQ(login.cookieHeader, u"SESSDATA=sess%2C1; DedeUserID=77; DedeUserID__ckMd5=md5; bili_jct=csrf");
  EXPECT_EQ(login.userId, 77u);
  EXPECT_EQ(login.userName, "玩家 A");
  EXPECT_TRUE(login.qrUrl.empty());
  EXPECT_TRUE(login.qrKey.empty());
  const auto nav = RequestsTo("/x/web-interface/nav");
  ASSERT_EQ(nav.size(), 1u);
  EXPECT_EQ(nav[0].host, "api.bilibili.com");
  // As the test server's HTTP library hands it over: percent escapes decoded.
  EXPECT_EQ(nav[0].Header("Cookie"), "SESSDATA=sess,1; DedeUserID=77; DedeUserID__ckMd5=md5; bili_jct=csrf");
  // Looks for the start of the session value in the log. Stage names such as missing-session
  // contain the same letters, so a line with one of them would fail here too.
  for (const auto& line : test::TakeLogTexts()) EXPECT_EQ(line.find("sess"), std::string::npos) << line;
}

TEST_F(LoginTest, ConfirmedThroughTheUrl) {
  const std::string base = "https://passport.biligame.com/x/passport-login/web/crossDomain?";
  // Without Set-Cookie headers the session is taken from the URL's query. Here the values are
  // decoded, with hex digits in either case, so a%2Cb%2cc becomes a,b,c; Expires and gourl are
  // left out of the cookie header.
  Poll(Value{{"code", 0},
             {"url", base + "DedeUserID=9&DedeUserID__ckMd5=m5&Expires=1&SESSDATA=a%2Cb%2cc&bili_jct=j&gourl=x"}});
  Nav(Value{{"isLogin", true}, {"mid", 9}, {"uname", "n"}});
  const BilibiliLogin login = PollLoginQr(U(kKey), 1);
  EXPECT_EQ(login.state, BilibiliLogin::SignedIn);
  EXPECT_EQ(login.cookieHeader, u"SESSDATA=a,b,c; DedeUserID=9; DedeUserID__ckMd5=m5; bili_jct=j");

  // The stage tells how far the check got. A wrong or empty origin gives invalid-confirmation; an
  // accepted origin without a usable SESSDATA gives missing-session. In the last row the plus
  // decodes to a space, which a cookie value may not hold.
  const struct {
    const char* why;
    std::string url;
    std::string line;
  } refused[] = {
      {"other origin", "https://evil.example.com/?SESSDATA=a", "bilibili operation=login-poll stage=invalid-confirmation"},
      {"host as a prefix only", "https://passport.bilibili.com.evil.example/?SESSDATA=a",
       "bilibili operation=login-poll stage=invalid-confirmation"},
      {"no URL", "", "bilibili operation=login-poll stage=invalid-confirmation"},
      {"no session in it", base + "bili_jct=j", "bilibili operation=login-poll stage=missing-session"},
      {"session with a bad escape", base + "SESSDATA=a%2", "bilibili operation=login-poll stage=missing-session"},
      {"session with a space", base + "SESSDATA=a+b", "bilibili operation=login-poll stage=missing-session"},
  };
  for (const auto& c : refused) {
    // The nav answer from above is still in place, so a confirmation accepted by mistake would end
    // in SignedIn rather than fail for another reason.
    Poll(Value{{"code", 0}, {"url", c.url}});
    EXPECT_EQ(PollLoginQr(U(kKey), 1).state, BilibiliLogin::Failed) << c.why;
    EXPECT_EQ(test::TakeLogTexts(), std::vector<std::string>{c.line}) << c.why;
  }
}

TEST_F(LoginTest, AccountCheck) {
  // SESSDATA alone is enough to reach the account check; the other cookies are optional.
  Poll(Value{{"code", 0}, {"url", ""}}, {"SESSDATA=s"});
  // A false or absent isLogin is logged as a rejected session, whereas an unusable mid fails with
  // no line at all. The last row is 2^53, one above the largest accepted id.
  const struct {
    const char* why;
    Value nav;
    std::vector<std::string> lines;
  } cases[] = {
      {"not logged in", Value{{"isLogin", false}, {"mid", 5}},
       {"bilibili operation=login-account stage=session-rejected"}},
      {"no isLogin", Value{{"mid", 5}}, {"bilibili operation=login-account stage=session-rejected"}},
      {"no mid", Value{{"isLogin", true}}, {}},
      {"fractional mid", Value{{"isLogin", true}, {"mid", 5.5}}, {}},
      {"mid above 2^53-1", Value{{"isLogin", true}, {"mid", 9007199254740992.0}}, {}},
  };
  for (const auto& c : cases) {
    Nav(c.nav);
    EXPECT_EQ(PollLoginQr(U(kKey), 1).state, BilibiliLogin::Failed) << c.why;
    EXPECT_EQ(test::TakeLogTexts(), c.lines) << c.why;
  }
  // The upper bound itself, 2^53-1, is accepted and survives the trip through a double exactly.
  // The name is cut from 150 to 100 characters.
  Nav(Value{{"isLogin", true}, {"mid", 9007199254740991.0}, {"uname", std::string(150, 'n')}});
  const BilibiliLogin login = PollLoginQr(U(kKey), 1);
  EXPECT_EQ(login.userId, 9007199254740991u);
  EXPECT_EQ(login.userName, std::string(100, 'n'));
}

}  // namespace
}  // namespace lumora
