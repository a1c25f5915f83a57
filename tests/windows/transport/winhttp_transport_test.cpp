// The transport on WinHTTP against the standard scripted routes. The server is a Linux process
// beside Wine in the same network sandbox: run these cases as
//   scripts/netns BUILD/tests/lumora-scripted-server -- scripts/test-windows WINBUILD --gtest_filter='WinHttp*'
// which sets LUMORA_SCRIPTED_SERVER=1 for them; otherwise they skip.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "../../support/media_pattern.h"
#include "lumora/build_config.h"
#include "transport/catalog_url.h"
#include "transport/http_execute.h"
#include "transport/media_transport.h"

namespace {

using namespace folio_browser;
using namespace std::chrono_literals;

const std::string kMediaHost = std::string("cn-test") + lumora::build_config::kMediaHostSuffix;

// Copies char by char, which is correct for ASCII text only.
std::u16string U(const std::string& text) { return std::u16string(text.begin(), text.end()); }
std::u16string MediaUrl(const std::string& path) { return U("https://" + kMediaHost + path); }
// The number ends up last in the path, and the cases below use it to choose the answer: 404
// requests a path ending in "-c-404" and expects HTTP status 404.
std::u16string CollectionUrl(int number) {
  return lumora::CatalogUrlForPath("/catalog/bilibili-7390215846-c-" + std::to_string(number));
}

// Submits one read and blocks until it has finished, so callers can inspect the result at once.
// The range is inclusive at both ends.
std::shared_ptr<MediaRead> Fetch(MediaTransport& transport, std::u16string url, std::uint64_t first = 0,
                                 std::uint64_t last = 0, bool catalog = false) {
  auto read = std::make_shared<MediaRead>();
  read->generation = transport.CurrentGeneration();
  read->url = std::move(url);
  read->first = first;
  read->last = last;
  read->catalog = catalog;
  EXPECT_TRUE(transport.Submit(read));
  read->Wait();
  return read;
}

// A skip in SetUp keeps the test body from running, so without the server these cases count as
// skipped, not failed.
class WinHttpTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* server = std::getenv("LUMORA_SCRIPTED_SERVER");
    if (!server || std::string(server) != "1")
      GTEST_SKIP() << "no scripted server: run under scripts/netns lumora-scripted-server -- scripts/test-windows";
  }
};

// Ranges are inclusive, so 0 to 524287 is 524288 bytes. The last case asks for 100 to 299 but
// expects the data to stop at 199, which makes 199 - 100 + 1 = 100 bytes and still counts as
// success.
TEST_F(WinHttpTransport, RangeReadsSucceed) {
  MediaTransport transport(Direct);
  const struct {
    std::string path;
    std::uint64_t first, last, expectedLast, total;
  } cases[] = {
      {"/media/ok", 0, 524287, 524287, 64ull << 20},
      {"/media/ok", 1000, 1000 + 1048575, 1000 + 1048575, 64ull << 20},
      {"/media/short", 100, 299, 199, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto read = Fetch(transport, MediaUrl(c.path), c.first, c.last);
    EXPECT_EQ(read->status, 206u);
    EXPECT_STREQ(read->stage, "none");
    EXPECT_EQ(read->winhttpError, 0u);
    const std::uint64_t length = c.expectedLast - c.first + 1;
    EXPECT_EQ(read->received, length);
    EXPECT_EQ(read->total, c.total);
    ASSERT_EQ(read->body.size(), length);
    // The pattern is generated for the same starting offset as the read. Comparing inside
    // EXPECT_TRUE keeps a mismatch from printing up to a mebibyte of data.
    EXPECT_TRUE(std::string(read->body.begin(), read->body.end()) ==
                lumora::test::PatternBytes(c.first, static_cast<std::size_t>(length)));
  }
}

// Each row pairs the status the transport reports with the one the server sent, and the two may
// differ: 401 is reported as 403, and 416 as 502. A refused URL has 0 as its server status. The
// first row asks for 0 to 1048576, which is 1048577 bytes, one more than the largest read that
// succeeds in the test above.
TEST_F(WinHttpTransport, FailuresNameTheirStep) {
  MediaTransport media(Direct);
  MediaTransport catalog(SystemProxy);
  const struct {
    std::u16string url;
    bool isCatalog;
    std::uint64_t first, last;
    std::uint32_t status;
    const char* stage;
    std::uint32_t http;
  } cases[] = {
      {MediaUrl("/media/ok"), false, 0, 1048576, 502, "body-limit", 206},
      {MediaUrl("/media/ignore-range"), false, 0, 99, 502, "http-status", 200},
      {MediaUrl("/media/status/401"), false, 0, 99, 403, "http-status", 401},
      {MediaUrl("/media/status/403"), false, 0, 99, 403, "http-status", 403},
      {MediaUrl("/media/status/416"), false, 0, 99, 502, "http-status", 416},
      {MediaUrl("/media/status/301"), false, 0, 99, 502, "http-status", 301},
      {MediaUrl("/media/no-content-range"), false, 0, 99, 502, "range-header", 206},
      {MediaUrl("/media/long-content-range"), false, 0, 99, 502, "range-header", 206},
      {MediaUrl("/media/wrong-start"), false, 100, 299, 502, "range-validation", 206},
      {MediaUrl("/media/star"), false, 100, 299, 502, "range-validation", 206},
      {MediaUrl("/media/long-total"), false, 100, 299, 502, "range-validation", 206},
      {MediaUrl("/media/truncate"), false, 0, 1048575, 502, "truncated-body", 206},
      {U("http://" + kMediaHost + "/media/ok"), false, 0, 99, 502, "url-policy", 0},
      {lumora::CatalogUrlForPath("/catalog"), true, 0, 0, 200, "none", 200},
      {CollectionUrl(1), true, 0, 0, 200, "none", 200},
      {CollectionUrl(2), true, 0, 0, 502, "content-type", 200},
      {CollectionUrl(3), true, 0, 0, 502, "content-type", 200},
      {CollectionUrl(5), true, 0, 0, 502, "content-type", 200},
      {CollectionUrl(404), true, 0, 0, 404, "http-status", 404},
      {CollectionUrl(500), true, 0, 0, 502, "http-status", 500},
      {CollectionUrl(301), true, 0, 0, 502, "http-status", 301},
      {CollectionUrl(2097152), true, 0, 0, 200, "none", 200},
      {CollectionUrl(2097153), true, 0, 0, 502, "body-limit", 200},
      {CollectionUrl(8), true, 0, 0, 502, "read-body", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url.begin(), c.url.end()));
    // The same two transports serve all rows, so a failed read must also leave its transport
    // usable for the next one.
    auto read = Fetch(c.isCatalog ? catalog : media, c.url, c.first, c.last, c.isCatalog);
    EXPECT_EQ(read->status, c.status);
    EXPECT_STREQ(read->stage, c.stage);
    EXPECT_EQ(read->httpStatus, c.http);
    // In this table 200 is the only successful status. A failed read must hand out no partial
    // data, even when part of the body had arrived, as with a truncated one.
    if (c.status != 200) {
      EXPECT_TRUE(read->body.empty());
    }
  }
}

// Covers three ways a slow read can end: a timeout while waiting for headers, the transport's
// overall deadline, and a cancel from another thread.
TEST_F(WinHttpTransport, TimeoutsDeadlineAndCancel) {
  MediaTransport normal(Direct);
  auto slowHeaders = Fetch(normal, MediaUrl("/media/slow-headers"), 0, 99);
  // Wine's WinHTTP (8.0) does not apply the receive timeout while waiting for headers.
  if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
    EXPECT_STREQ(slowHeaders->stage, "receive-headers");
    EXPECT_NE(slowHeaders->winhttpError, 0u);
  }

  // The one-second limit is what the slow body runs into. The 6000 ms bound below is deliberately
  // loose and only shows that the read did not drag on.
  MediaTransport transport(Direct, nullptr, 1000ms);
  auto slowBody = Fetch(transport, MediaUrl("/media/slow-body"), 0, 1048575);
  EXPECT_STREQ(slowBody->stage, "deadline");
  EXPECT_LT(slowBody->elapsedMs, 6000u);

  MediaTransport longer(Direct);
  // Built by hand because Fetch would block until the read was over, leaving no moment to cancel
  // it.
  auto read = std::make_shared<MediaRead>();
  read->generation = longer.CurrentGeneration();
  read->url = MediaUrl("/media/slow-body");
  read->last = 1048575;
  ASSERT_TRUE(longer.Submit(read));
  // Gives the read time to get under way. The test relies on the slow body still being unfinished
  // after 600 ms; a read that had already ended would not report "cancelled".
  std::this_thread::sleep_for(600ms);
  longer.CancelAll();
  // The result is inspected only after the read has finished, since CancelAll is called while it
  // may still be running.
  read->Wait();
  EXPECT_STREQ(read->stage, "cancelled");
  EXPECT_LT(read->elapsedMs, 6000u);
}

}  // namespace
