// ServiceGet on libcurl against the scripted server: every stage, the limits, the header block,
// the cookie jar and the connection lines.
#include <gtest/gtest.h>

#include <regex>

#include "service/connection_diagnostics.h"
#include "service/service_get.h"
#include "service_server.h"

namespace lumora {
namespace {

using test::TakeLogTexts;

// Calls ServiceGet directly on scripted endpoints and checks its result, the reported HTTP status,
// the captured cookies and the log lines. The endpoint path selects the behaviour, and the route
// argument selects direct (1) or system proxy (0). Stage lines end in a varying elapsed time,
// which StageLine removes before comparison. The log is read after each call so that lines from
// one case do not spill into the next.
const std::u16string kApi = u"api.bilibili.com";
const std::u16string kPassport = u"passport.bilibili.com";
const std::u16string kReferer = u"https://www.bilibili.com/";

// For ASCII paths only, since each byte becomes one unit.
std::u16string U(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The stage line with its elapsed time cut off.
std::string StageLine(const std::string& line) { return line.substr(0, line.find(" elapsed_ms=")); }

class ServiceGetTest : public test::ServiceServerTest {};

TEST_F(ServiceGetTest, StagesAndLimits) {
  // The status is passed on only when the HTTP status itself is the failure, as with 302, 412 and
  // 404. A body that is too long or is not a JSON object came with a 200 and leaves it at 0. A
  // body of exactly the limit is still accepted.
  const struct {
    const char* path;
    std::int32_t route;
    bool ok;
    std::string line;  // without elapsed_ms
    std::uint32_t status;
  } cases[] = {
      {"/service/ok", 1, true, "", 0},
      {"/service/exact-limit", 1, true, "", 0},
      {"/service/over-limit", 1, false, "bilibili operation=t stage=body-limit route=direct http=200 winhttp=0", 0},
      {"/service/empty", 0, false, "bilibili operation=t stage=invalid-json route=system-proxy http=200 winhttp=0", 0},
      {"/service/array", 1, false, "bilibili operation=t stage=invalid-json route=direct http=200 winhttp=0", 0},
      {"/service/truncated", 1, false, "bilibili operation=t stage=invalid-json route=direct http=200 winhttp=0", 0},
      {"/service/redirect", 1, false, "bilibili operation=t stage=http-status route=direct http=302 winhttp=0", 302},
      {"/service/rejected", 0, false, "bilibili operation=t stage=http-status route=system-proxy http=412 winhttp=0", 412},
      {"/service/missing", 1, false, "bilibili operation=t stage=http-status route=direct http=404 winhttp=0", 404},
  };
  for (const auto& c : cases) {
    std::uint32_t status = 0;
    const auto result = ServiceGet("t", kApi, U(c.path), kReferer, c.route, u"", nullptr, &status);
    EXPECT_EQ(result.has_value(), c.ok) << c.path;
    EXPECT_EQ(status, c.status) << c.path;
    const auto lines = TakeLogTexts();
    if (c.ok) {
      EXPECT_TRUE(lines.empty()) << c.path << ": " << (lines.empty() ? "" : lines[0]);
      EXPECT_TRUE(result->is_object());
    } else {
      // Stops the test here if the count is wrong, because the next lines index into the list.
      ASSERT_EQ(lines.size(), 1u) << c.path;
      EXPECT_EQ(StageLine(lines[0]), c.line) << c.path;
      EXPECT_TRUE(std::regex_match(lines[0], std::regex(".* elapsed_ms=[0-9]+"))) << lines[0];
    }
  }
  // The redirect row would add a request if it were followed, so equal counts prove that it was
  // not, and that failures are not retried.
  EXPECT_EQ(Server().RequestCount(), std::size(cases)) << "one request per call, nothing followed";
}

TEST_F(ServiceGetTest, InvalidUtf8BecomesReplacement) {
  const auto result = ServiceGet("t", kApi, u"/service/not-utf8", kReferer, 1, u"");
  ASSERT_TRUE(result);
  // The literal is split before the b because a hex escape takes in every hex digit that follows,
  // and b is one. The three bytes are U+FFFD in UTF-8.
  EXPECT_EQ((*result)["name"], "a\xEF\xBF\xBD" "b");
}

TEST_F(ServiceGetTest, HeaderBlockAndCookieOnlyToTheApiHost) {
  // No percent escapes here: the test server's HTTP library decodes them in header values.
  const std::u16string cookie = u"SESSDATA=abc.1; bili_jct=x";
  const auto api = ServiceGet("t", kApi, u"/service/echo", kReferer, 1, cookie);
  ASSERT_TRUE(api);
  EXPECT_EQ((*api)["accept"], "application/json") << "exactly one Accept line, ours";
  EXPECT_EQ((*api)["cache-control"], "no-cache");
  EXPECT_EQ((*api)["cookie"], "SESSDATA=abc.1; bili_jct=x");
  EXPECT_EQ((*api)["referer"], "https://www.bilibili.com/");
  EXPECT_EQ((*api)["user-agent"], "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                  "Chrome/131.0.0.0 Safari/537.36");
  EXPECT_EQ((*api)["host"], "api.bilibili.com");

  // The same cookie is passed in, but the passport host must not receive it; the other headers
  // stay as they were.
  const auto passport = ServiceGet("t", kPassport, u"/service/echo", kReferer, 1, cookie);
  ASSERT_TRUE(passport);
  EXPECT_FALSE(passport->contains("cookie"));
  EXPECT_EQ((*passport)["accept"], "application/json");

  // A cookie that would add header lines is refused before anything is sent.
  const std::size_t before = Server().RequestCount();
  EXPECT_FALSE(ServiceGet("t", kApi, u"/service/echo", kReferer, 1, u"SESSDATA=a\r\nX-Evil: 1"));
  EXPECT_EQ(Server().RequestCount(), before);
  const auto lines = TakeLogTexts();
  ASSERT_EQ(lines.size(), 1u);
  // The zero HTTP status fits a refusal before sending: no answer was ever received.
  EXPECT_EQ(StageLine(lines[0]), "bilibili operation=t stage=invalid-cookie route=direct http=0 winhttp=0");
}

TEST_F(ServiceGetTest, SetCookieCapture) {
  // Slots keep the order of the formatted header, with SESSDATA at 0 and bili_jct at 3. Empty
  // slots are left out when formatting, so no bare names or stray separators appear.
  CookieJar jar;
  ASSERT_TRUE(ServiceGet("login-poll", kPassport, u"/service/set-cookie", kReferer, 1, u"", &jar));
  EXPECT_EQ(jar.values[0], u"ab%2C12%2Ccd") << "the later SESSDATA replaces the earlier one";
  EXPECT_EQ(jar.values[1], u"") << "empty value skipped";
  EXPECT_EQ(jar.values[2], u"") << "value with a space skipped";
  EXPECT_EQ(jar.values[3], u"csrf0123");
  EXPECT_EQ(jar.FormatHeader(), u"SESSDATA=ab%2C12%2Ccd; bili_jct=csrf0123");

  // Capture stops after sixteen Set-Cookie headers, so a session in the seventeenth is lost
  // although the request itself succeeds.
  CookieJar many;
  ASSERT_TRUE(ServiceGet("login-poll", kPassport, u"/service/many-cookies", kReferer, 1, u"", &many));
  EXPECT_EQ(many.Session(), u"") << "the seventeenth header is not read";

  CookieJar longOne;
  // An oversized header ends the capture but does not undo it: the cookie read earlier stays, and
  // the request still succeeds.
  ASSERT_TRUE(ServiceGet("login-poll", kPassport, u"/service/long-cookie", kReferer, 1, u"", &longOne));
  EXPECT_EQ(longOne.values[3], u"before");
  EXPECT_EQ(longOne.Session(), u"") << "a header too long for the buffer ends the capture";

  // Cookies are not kept from an answer that is not accepted, so the jar stays empty.
  CookieJar notOk;
  EXPECT_FALSE(ServiceGet("login-poll", kPassport, u"/service/rejected", kReferer, 1, u"", &notOk));
  EXPECT_EQ(notOk.FormatHeader(), u"");
}

TEST_F(ServiceGetTest, ConnectionLines) {
  // The tag is calculated from the loopback address rather than written out. The buffer holds
  // eight hex digits and the terminator.
  const std::string tag = [] {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", PeerTag({127, 0, 0, 1}));
    return std::string(text);
  }();
  const std::string local = " protocol=1.1 local=ipv4-loopback peer=ipv4-loopback peer_tag=" + tag;
  // Which lines appear depends on the operation and the outcome. A successful video-view logs its
  // connection but a successful play-url does not; on a 412 both do, while login-qr logs only the
  // stage. The extra line with code=-352 appears for the plain rejected body, not for the chunked,
  // HTML or fractional one.
  const struct {
    const char* operation;
    const char* path;
    std::vector<std::string> lines;
  } cases[] = {
      {"video-view", "/service/ok", {"connection operation=video-view route=direct http=200" + local}},
      {"play-url", "/service/ok", {}},
      {"login-qr", "/service/rejected", {"bilibili operation=login-qr stage=http-status route=direct http=412 winhttp=0"}},
      {"play-url",
       "/service/rejected",
       {"connection operation=play-url route=direct http=412" + local,
        "bilibili operation=play-url stage=rejected http=412 code=-352",
        "bilibili operation=play-url stage=http-status route=direct http=412 winhttp=0"}},
      {"video-view",
       "/service/rejected",
       {"connection operation=video-view route=direct http=412" + local,
        "bilibili operation=video-view stage=rejected http=412 code=-352",
        "bilibili operation=video-view stage=http-status route=direct http=412 winhttp=0"}},
      {"play-url",
       "/service/rejected-chunked",
       {"connection operation=play-url route=direct http=412" + local,
        "bilibili operation=play-url stage=http-status route=direct http=412 winhttp=0"}},
      {"play-url",
       "/service/rejected-html",
       {"connection operation=play-url route=direct http=412" + local,
        "bilibili operation=play-url stage=http-status route=direct http=412 winhttp=0"}},
      {"play-url",
       "/service/rejected-fraction",
       {"connection operation=play-url route=direct http=412" + local,
        "bilibili operation=play-url stage=http-status route=direct http=412 winhttp=0"}},
  };
  for (const auto& c : cases) {
    ServiceGet(c.operation, kApi, U(c.path), kReferer, 1, u"");
    std::vector<std::string> lines;
    // Connection and rejection lines carry no elapsed time; the search then finds nothing and the
    // whole line is kept.
    for (const auto& line : TakeLogTexts()) lines.push_back(StageLine(line));
    EXPECT_EQ(lines, c.lines) << c.operation << " " << c.path;
  }
}

TEST_F(ServiceGetTest, ConnectionLineLevels) {
  ServiceGet("play-url", kApi, u"/service/rejected", kReferer, 1, u"");
  const auto lines = test::TakeLog();
  ASSERT_EQ(lines.size(), 3u);
  // The connection line comes first and has a different level from the two failure lines after it.
  EXPECT_EQ(lines[0].level, 3);
  EXPECT_EQ(lines[1].level, 2);
  EXPECT_EQ(lines[2].level, 2);
}

TEST_F(ServiceGetTest, SlowAnswers) {
  // The stage shows how far the answer got. Headers that never complete leave http=0, while both
  // body cases already have their 200. Where libcurl itself timed out, the winhttp field carries
  // its error 28; the deadline case has 0 there, as no libcurl error is reported.
  const struct {
    const char* path;
    std::string line;
  } cases[] = {
      {"/service/slow-body", "bilibili operation=t stage=deadline route=direct http=200 winhttp=0"},
      {"/service/stalled-body", "bilibili operation=t stage=read-body route=direct http=200 winhttp=28"},
      {"/service/slow-headers", "bilibili operation=t stage=receive-headers route=direct http=0 winhttp=28"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ServiceGet("t", kApi, U(c.path), kReferer, 1, u"")) << c.path;
    const auto lines = TakeLogTexts();
    ASSERT_EQ(lines.size(), 1u) << c.path;
    EXPECT_EQ(StageLine(lines[0]), c.line);
  }
}

TEST_F(ServiceGetTest, NoServer) {
  // Stopped before the call, so nothing is listening. The failure is logged at the send stage with
  // libcurl's error 7, could not connect, and no HTTP status.
  Server().Stop();
  EXPECT_FALSE(ServiceGet("t", kApi, u"/service/ok", kReferer, 1, u""));
  const auto lines = TakeLogTexts();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(StageLine(lines[0]), "bilibili operation=t stage=send route=direct http=0 winhttp=7");
}

}  // namespace
}  // namespace lumora
