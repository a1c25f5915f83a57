// The transport over real HTTPS, against the scripted server inside the network sandbox.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include <unistd.h>

#include "integration/transport/standard_server_test.h"
#include "lumora/build_config.h"
#include "support/process.h"
#include "support/scratch_dir.h"
#include "support/scripted_server.h"
#include "transport/catalog_url.h"
#include "transport/http_execute.h"
#include "transport/media_transport.h"

namespace {

using namespace folio_browser;
using namespace std::chrono_literals;
using lumora::test::PatternBytes;
using lumora::test::ScriptedRequest;
using lumora::test::ScriptedResponse;
using lumora::test::ScriptedServer;

// Drives MediaTransport through real requests and checks the outcome left in each MediaRead. Fetch
// fills a read, submits it and blocks until it has ended; tests that must act in between submit by
// hand. The path or collection number in the URL picks the server's scripted behaviour, and the
// test then checks the transport's status, the stage that ended the read, the HTTP status and the
// WinHTTP error. Where a read must send nothing, the server's request count proves it.
const std::string kMediaHost = std::string("cn-test") + lumora::build_config::kMediaHostSuffix;

// Widens char by char, and Text below narrows the same way, so both are right for ASCII only.
std::u16string U(const std::string& text) { return std::u16string(text.begin(), text.end()); }
std::u16string MediaUrl(const std::string& path) { return U("https://" + kMediaHost + path); }
// The number selects the scripted answer: 404 gives that status, 2097152 a body of that many
// bytes.
std::u16string CollectionUrl(int number) {
  return lumora::CatalogUrlForPath("/catalog/bilibili-7390215846-c-" + std::to_string(number));
}
std::string Text(const std::u16string& text) { return std::string(text.begin(), text.end()); }
std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Runs one read to its end and returns it with the outcome filled in. first and last are both
// included, so the defaults ask for the single byte 0-0; a catalog read sends no Range header.
// With no referer given, no Referer header is sent.
std::shared_ptr<MediaRead> Fetch(MediaTransport& transport, std::u16string url, std::uint64_t first = 0,
                               std::uint64_t last = 0, bool catalog = false, std::u16string referer = {}) {
  auto read = std::make_shared<MediaRead>();
  // A read stamped with a generation from before a CancelAll ends as cancelled without being sent.
  read->generation = transport.CurrentGeneration();
  read->url = std::move(url);
  read->first = first;
  read->last = last;
  read->catalog = catalog;
  read->referer = std::move(referer);
  EXPECT_TRUE(transport.Submit(read));
  read->Wait();
  return read;
}

using TransportHttp = lumora::test::StandardServerTest;

TEST_F(TransportHttp, RangeReadsSucceed) {
  MediaTransport transport(Direct);
  const struct {
    std::string path;
    std::uint64_t first, last;
    std::uint64_t expectedLast, total;
  } cases[] = {
      {"/media/ok", 0, 524287, 524287, 64ull << 20},
      {"/media/ok", 1000, 1000 + 1048575, 1000 + 1048575, 64ull << 20},  // exactly 1 MiB
      {"/media/ok", (64ull << 20) - 10, (64ull << 20) + 100, (64ull << 20) - 1, 64ull << 20},
      {"/media/short", 100, 299, 199, 1000},  // a shorter answer than asked
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.first));
    auto read = Fetch(transport, MediaUrl(c.path), c.first, c.last);
    EXPECT_EQ(read->status, 206u);
    EXPECT_STREQ(read->stage, "none");
    EXPECT_EQ(read->httpStatus, 206u);
    EXPECT_EQ(read->winhttpError, 0u);
    // Counted to the last byte served, not the last one asked for: the third case asks for 111
    // bytes starting 10 before the end and gets 10, and /media/short is asked for 200 and gives
    // 100.
    const std::uint64_t length = c.expectedLast - c.first + 1;
    EXPECT_EQ(read->received, length);
    EXPECT_EQ(read->total, c.total);
    EXPECT_EQ(Text(read->contentRange), "bytes " + std::to_string(c.first) + "-" + std::to_string(c.expectedLast) + "/" +
                                            std::to_string(c.total));
    ASSERT_EQ(read->body.size(), length);
    EXPECT_TRUE(Text(read->body) == PatternBytes(c.first, static_cast<std::size_t>(length)));
  }
}

// status is the transport's verdict, httpStatus what the server said: 401 and 403 both become 403,
// and the other failures become 502, even a 206 whose range is wrong. The first case asks for
// 1048577 bytes, one over the 1 MiB limit.
TEST_F(TransportHttp, RangeFailuresNameTheirStep) {
  MediaTransport transport(Direct);
  const struct {
    std::string path;
    std::uint64_t first, last;
    std::uint32_t status;
    const char* stage;
    std::uint32_t http;
    bool keepsContentRange;
    bool hasError;
  } cases[] = {
      {"/media/ok", 0, 1048576, 502, "body-limit", 206, true, false},
      {"/media/ignore-range", 0, 99, 502, "http-status", 200, false, false},
      {"/media/status/401", 0, 99, 403, "http-status", 401, false, false},
      {"/media/status/403", 0, 99, 403, "http-status", 403, false, false},
      {"/media/status/404", 0, 99, 502, "http-status", 404, false, false},
      {"/media/status/416", 0, 99, 502, "http-status", 416, false, false},
      {"/media/status/500", 0, 99, 502, "http-status", 500, false, false},
      {"/media/status/301", 0, 99, 502, "http-status", 301, false, false},
      {"/media/no-content-range", 0, 99, 502, "range-header", 206, false, true},
      {"/media/long-content-range", 0, 99, 502, "range-header", 206, false, true},
      {"/media/wrong-start", 100, 299, 502, "range-validation", 206, true, false},
      {"/media/past-end", 100, 299, 502, "range-validation", 206, true, false},
      {"/media/total-not-above-last", 100, 299, 502, "range-validation", 206, true, false},
      {"/media/star", 100, 299, 502, "range-validation", 206, true, false},
      {"/media/long-total", 100, 299, 502, "range-validation", 206, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto read = Fetch(transport, MediaUrl(c.path), c.first, c.last);
    EXPECT_EQ(read->status, c.status);
    EXPECT_STREQ(read->stage, c.stage);
    EXPECT_EQ(read->httpStatus, c.http);
    // Reads that got past the header step keep the Content-Range text, so those ending in
    // body-limit or range-validation have it, while those ending in http-status or range-header
    // don't.
    EXPECT_EQ(read->contentRange.empty(), !c.keepsContentRange);
    EXPECT_EQ(read->winhttpError != 0, c.hasError);
    EXPECT_TRUE(read->body.empty());
    EXPECT_EQ(read->received, 0u);
  }
  // The redirect was judged, not followed.
  std::size_t redirects = 0;
  for (const auto& request : server.Requests()) redirects += request.path == "/media/status/301";
  EXPECT_EQ(redirects, 1u);
}

TEST_F(TransportHttp, EarlyCloseIsATruncatedBody) {
  MediaTransport transport(Direct);
  auto read = Fetch(transport, MediaUrl("/media/truncate"), 0, 1048575);
  EXPECT_EQ(read->status, 502u);
  EXPECT_STREQ(read->stage, "truncated-body");
  // Half of the 1048576 bytes arrived. The count is still reported although the partial body is
  // thrown away.
  EXPECT_EQ(read->received, 524288u);
  EXPECT_EQ(Text(read->contentRange), "bytes 0-1048575/67108864");
  EXPECT_TRUE(read->body.empty());
}

TEST_F(TransportHttp, SlowHeadersHitTheReceiveTimeout) {
  MediaTransport transport(Direct);
  auto read = Fetch(transport, MediaUrl("/media/slow-headers"), 0, 99);
  EXPECT_EQ(read->status, 502u);
  EXPECT_STREQ(read->stage, "receive-headers");
  // The WinHTTP error sets this timeout apart from the transport's own deadline, which leaves it
  // at 0.
  EXPECT_NE(read->winhttpError, 0u);
  EXPECT_GE(read->elapsedMs, 4900u);
}

TEST_F(TransportHttp, SlowBodyHitsTheDeadline) {
  // The third argument is the deadline for a whole read, set to 1 s here so that the slow body
  // overruns it.
  MediaTransport transport(Direct, nullptr, 1000ms);
  auto read = Fetch(transport, MediaUrl("/media/slow-body"), 0, 1048575);
  EXPECT_EQ(read->status, 502u);
  EXPECT_STREQ(read->stage, "deadline");
  EXPECT_EQ(read->winhttpError, 0u);
  EXPECT_GE(read->elapsedMs, 1000u);
  EXPECT_LT(read->elapsedMs, 6000u);
  EXPECT_GT(read->received, 0u);
  EXPECT_LT(read->received, 1048576u);
  EXPECT_TRUE(read->body.empty());

  auto catalog = Fetch(transport, CollectionUrl(7), 0, 0, true);
  EXPECT_STREQ(catalog->stage, "deadline");
}

TEST_F(TransportHttp, CancelStopsARequestInFlight) {
  MediaTransport transport(Direct);
  // Built by hand because Fetch returns only once the read has ended, which leaves no moment to
  // cancel it.
  auto read = std::make_shared<MediaRead>();
  read->generation = transport.CurrentGeneration();
  read->url = MediaUrl("/media/slow-body");
  read->last = 1048575;
  ASSERT_TRUE(transport.Submit(read));
  // Gives the request time to go out. Cancelled sooner, the read could end in the same stage
  // without ever having been in flight.
  std::this_thread::sleep_for(600ms);
  transport.CancelAll();
  read->Wait();
  EXPECT_EQ(read->status, 502u);
  EXPECT_STREQ(read->stage, "cancelled");
  EXPECT_LT(read->elapsedMs, 5000u);
  EXPECT_TRUE(read->body.empty());
}

TEST_F(TransportHttp, OldGenerationSendsNothing) {
  MediaTransport transport(Direct);
  transport.CancelAll();
  auto read = std::make_shared<MediaRead>();
  // Generation 1 is out of date after the CancelAll above. Submit still accepts the read, which is
  // then completed as cancelled, so Wait returns.
  read->generation = 1;
  read->url = MediaUrl("/media/ok");
  read->last = 99;
  ASSERT_TRUE(transport.Submit(read));
  read->Wait();
  EXPECT_STREQ(read->stage, "cancelled");
  EXPECT_LT(read->elapsedMs, 100u);
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(TransportHttp, UrlPolicyRefusesWithoutTraffic) {
  MediaTransport transport(Direct);
  // In order: an explicit port, plain http, user info, a fragment, excess length, the bare domain
  // without a host label, and a host outside the media domain.
  const std::u16string refused[] = {
      U("https://" + kMediaHost + ":8443/media/ok"),
      U("http://" + kMediaHost + "/media/ok"),
      U("https://user@" + kMediaHost + "/media/ok"),
      U("https://" + kMediaHost + "/media/ok#x"),
      U("https://" + kMediaHost + "/" + std::string(8200, 'a')),
      U("https://" + std::string(lumora::build_config::kMediaHostSuffix).substr(1) + "/media/ok"),
      U("https://guides.lumora.example/media/ok"),
  };
  for (const auto& url : refused) {
    auto read = Fetch(transport, url, 0, 99);
    EXPECT_STREQ(read->stage, "url-policy") << Text(url).substr(0, 80);
    EXPECT_EQ(read->status, 502u);
  }
  // A range read may use this URL, but a catalog read may not: the policy depends on the kind of
  // read.
  auto catalog = Fetch(transport, MediaUrl("/media/ok"), 0, 99, true);
  EXPECT_STREQ(catalog->stage, "url-policy");
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(TransportHttp, RequestsCarryExactlyTheirHeaders) {
  // Added while the server is already running, but before the path is first requested. The answer
  // sets a cookie for the whole media domain, so the second fetch would send it back if the
  // session kept cookies.
  server.Route("/media/cookie", [](const ScriptedRequest& request) {
    ScriptedResponse response = lumora::test::RangeResponse(request, 1000);
    response.headers.push_back({"Set-Cookie", "SESSDATA=abc; Path=/; Domain=.bilivideo.com"});
    return response;
  });
  MediaTransport transport(SystemProxy);
  Fetch(transport, MediaUrl("/media/cookie"), 5, 9, false, u"https://www.bilibili.com/video/BV1ab411c7de?p=1");
  Fetch(transport, MediaUrl("/media/cookie"), 0, 0);
  Fetch(transport, lumora::CatalogUrlForPath("/catalog"), 0, 0, true);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Header("Range"), "bytes=5-9");
  EXPECT_EQ(requests[0].Header("Referer"), "https://www.bilibili.com/video/BV1ab411c7de?p=1");
  EXPECT_EQ(requests[0].Header("User-Agent"), "LumoraGuide/2.0");
  EXPECT_EQ(requests[0].host, kMediaHost);
  EXPECT_FALSE(requests[0].HasHeader("Accept"));
  EXPECT_FALSE(requests[1].HasHeader("Cookie"));
  EXPECT_FALSE(requests[1].HasHeader("Referer"));
  EXPECT_EQ(requests[2].Header("Accept"), "application/json");
  EXPECT_EQ(requests[2].Header("Cache-Control"), "no-cache");
  EXPECT_FALSE(requests[2].HasHeader("Range"));
  EXPECT_FALSE(requests[2].HasHeader("Cookie"));
  EXPECT_EQ(requests[2].path, lumora::build_config::kCatalogPath);
  EXPECT_EQ(requests[2].query, "topic=bilibili");
}

TEST_F(TransportHttp, WorkersReuseTheirConnections) {
  MediaTransport transport(Direct);
  for (int i = 0; i < 8; ++i) {
    auto read = Fetch(transport, MediaUrl("/media/ok"), i * 1000, i * 1000 + 999);
    EXPECT_EQ(read->status, 206u);
  }
  // A new connection normally comes from a new client port, so distinct ports count connections;
  // one per request would give 8.
  std::set<int> ports;
  for (const auto& request : server.Requests()) ports.insert(request.remotePort);
  EXPECT_LE(ports.size(), 2u);  // one connection per worker
}

// Catalog reads map statuses their own way: 404 passes through, while 401 and 403 become 502, not
// the 403 of a range read. The limit is 2 MiB: 2097152 bytes are accepted, 2097153 end in
// body-limit. The content type is matched by case, so APPLICATION/JSON is refused.
TEST_F(TransportHttp, CatalogRules) {
  MediaTransport transport(SystemProxy);
  const struct {
    std::u16string url;
    std::uint32_t status;
    const char* stage;
    std::uint32_t http;
    std::size_t bodySize;
  } cases[] = {
      {lumora::CatalogUrlForPath("/catalog"), 200, "none", 200, 17},
      {CollectionUrl(1), 200, "none", 200, 14},  // no charset
      {lumora::CatalogUrlForPath("/catalog/bilibili-7390215846-c-9/bilibili-bv1ab411c7de"), 200, "none", 200, 12},
      {CollectionUrl(2), 502, "content-type", 200, 0},  // text/json
      {CollectionUrl(3), 502, "content-type", 200, 0},  // APPLICATION/JSON
      {CollectionUrl(4), 502, "content-type", 200, 0},  // none
      {CollectionUrl(5), 502, "content-type", 200, 0},  // too long for the buffer
      {CollectionUrl(404), 404, "http-status", 404, 0},
      {CollectionUrl(500), 502, "http-status", 500, 0},
      {CollectionUrl(301), 502, "http-status", 301, 0},
      {CollectionUrl(401), 502, "http-status", 401, 0},
      {CollectionUrl(403), 502, "http-status", 403, 0},
      {CollectionUrl(2097152), 200, "none", 200, 2097152},
      {CollectionUrl(2097153), 502, "body-limit", 200, 0},
      {CollectionUrl(8), 502, "read-body", 200, 0},  // closed early: no document
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Text(c.url));
    auto read = Fetch(transport, c.url, 0, 0, true);
    EXPECT_EQ(read->status, c.status);
    EXPECT_STREQ(read->stage, c.stage);
    EXPECT_EQ(read->httpStatus, c.http);
    EXPECT_EQ(read->body.size(), c.bodySize);
    // received and total stay 0 for catalog reads even on success; the size shows only in body.
    EXPECT_EQ(read->received, 0u);
    EXPECT_EQ(read->total, 0u);
    // A successful catalog read leaves elapsedMs at 0, so that value doesn't mean an instant
    // answer.
    if (c.status == 200) {
      EXPECT_EQ(read->elapsedMs, 0u);
    }
  }
}

TEST_F(TransportHttp, CatalogSlowHeadersHitTheReceiveTimeout) {
  MediaTransport transport(SystemProxy);
  auto read = Fetch(transport, CollectionUrl(6), 0, 0, true);
  EXPECT_STREQ(read->stage, "receive-headers");
  EXPECT_NE(read->winhttpError, 0u);
}

// Resolving and connecting have no stage of their own: a failure in either is reported as send,
// with a WinHTTP error set.
TEST_F(TransportHttp, ConnectionFailuresEndInSend) {
  MediaTransport transport(Direct);
  // A media host the sandbox cannot resolve.
  auto unresolved = Fetch(transport, U("https://nowhere" + std::string(lumora::build_config::kMediaHostSuffix) + "/media/ok"), 0, 9);
  EXPECT_STREQ(unresolved->stage, "send");
  EXPECT_NE(unresolved->winhttpError, 0u);
  // Nobody listening.
  server.Stop();
  auto refused = Fetch(transport, MediaUrl("/media/ok"), 0, 9);
  EXPECT_STREQ(refused->stage, "send");
  EXPECT_NE(refused->winhttpError, 0u);
}

TEST_F(TransportHttp, UntrustedCertificateEndsInSend) {
  // The media URL names no port, so the server started below has to answer in this one's place.
  server.Stop();
  const lumora::test::ScratchDir dir("untrusted");
  const std::string cert = dir.File("cert.pem"), key = dir.File("key.pem");
  // Self-signed, but with the media host as its subject and alternative name, so the name matches
  // and only the unknown issuer is left as a reason to refuse it. The handshake then fails before
  // a request is sent, which is why the count below stays 0.
  const lumora::test::ProcessResult made = lumora::test::RunProcess(
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1",
       "-subj", "/CN=" + kMediaHost, "-addext", "subjectAltName=DNS:" + kMediaHost, "-keyout", key, "-out", cert});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  ScriptedServer untrusted;
  lumora::test::InstallStandardRoutes(untrusted);
  std::string error;
  ASSERT_TRUE(untrusted.Start(cert, key, &error)) << error;
  MediaTransport transport(Direct);
  auto read = Fetch(transport, MediaUrl("/media/ok"), 0, 9);
  EXPECT_STREQ(read->stage, "send");
  EXPECT_NE(read->winhttpError, 0u);
  EXPECT_EQ(untrusted.RequestCount(), 0u);
  untrusted.Stop();
}

// The system-proxy session honours the machine's proxy settings; the direct one never does.
TEST_F(TransportHttp, RoutesChooseTheSession) {
  ::setenv("https_proxy", "http://127.0.0.1:9", 1);  // nothing listens there
  {
    // Both transports are built after https_proxy is set and destroyed at the end of this block,
    // before it is unset, so the setting holds for their whole lives.
    MediaTransport direct(Direct);
    MediaTransport proxied(SystemProxy);
    EXPECT_EQ(Fetch(direct, MediaUrl("/media/ok"), 0, 9)->status, 206u);
    // The proxy address has no listener, so ending in send shows that this read did go to the
    // proxy, while the direct one above ignored it.
    EXPECT_STREQ(Fetch(proxied, MediaUrl("/media/ok"), 0, 9)->stage, "send");
    // Catalog requests always take the system-proxy session.
    EXPECT_STREQ(Fetch(direct, lumora::CatalogUrlForPath("/catalog"), 0, 0, true)->stage, "send");
  }
  ::unsetenv("https_proxy");
}

}  // namespace
