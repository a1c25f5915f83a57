// pyx-network with the addon library over real pipes: the request checks, the frame limits,
// range reads against the scripted server, the log frame and the ways the loop ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "helper/wire_messages.h"
#include "integration/helper/helper_run.h"
#include "lumora/build_config.h"
#include "platform/sha256.h"
#include "support/media_pattern.h"
#include "support/scripted_server.h"

namespace lumora {
namespace {

using test::HelperRun;

// Drives a helper process over its standard input and output, one framed request at a time, and
// checks the log and response that come back. The plain tests cover request checking and the ways
// the process ends, HelperRangeTest adds a scripted media server, and FaultHelperTest runs a test
// executable with extra request kinds that log lines or raise an error. Small builders write
// payloads field by field, so they can carry values the helper must refuse. Exchanges within a
// test share one process, so a good reply after a bad request shows that the loop survived.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The prefix also serves as a complete referer: whole, it is accepted in
// OutcomesTravelAsTheTransportSetThem, and cut to 32 units it must be refused.
const std::u16string kRefererPrefix = Ascii(std::string(build_config::kWebOrigin) + "/video/BV");
const std::u16string kReferer = kRefererPrefix + u"1Zc8Lp3XaN/?p=1";
const std::u16string kMedia = Ascii(std::string("https://cn-test") + build_config::kMediaHostSuffix + "/media/");

// Just the two leading fields, with no check on either, so a case can pair a known kind with a bad
// route or the reverse.
WireBytes Header(std::uint32_t kind, std::uint32_t route) {
  WireWriter writer;
  writer.U32(kind);
  writer.U32(route);
  return writer.Take();
}

// Without a height the trailing field is left out altogether, which is a different request from
// one that carries height 0.
WireBytes Tracks(const std::string& id, std::u16string cookie, std::optional<std::uint32_t> height) {
  WireWriter writer;
  writer.U32(3);
  writer.U32(1);
  writer.Narrow(id);
  writer.U32(1);
  writer.Wide(cookie);
  if (height) writer.U32(*height);
  return writer.Take();
}

TEST(HelperProtocolTest, ReadyWithAnEmptyLogFrame) {
  HelperRun helper;
  ASSERT_TRUE(helper.Start());
  // The route belongs to the request, so one process must answer both.
  for (std::int32_t route : {folio_browser::Direct, folio_browser::SystemProxy}) {
    HelperReply reply;
    ASSERT_TRUE(helper.Exchange(EncodeReadyRequest(route), reply));
    EXPECT_TRUE(reply.log.empty());
    EXPECT_TRUE(DecodeReadyResponse(reply.response));
  }
  EXPECT_EQ(helper.CloseInputAndWait(), 0u);
}

TEST(HelperProtocolTest, RejectedRequestsGetTheEmptyResponseAndTheLoopGoesOn) {
  // A ready request is exact in length: one extra byte is enough for a refusal.
  WireBytes readyPlusByte = EncodeReadyRequest(1);
  readyPlusByte.push_back(0);
  const struct {
    const char* name;
    WireBytes payload;
  } cases[] = {
      {"empty payload", {}},
      {"ready with a trailing byte", readyPlusByte},
      {"route 2", Header(1, 2)},
      {"kind 5", Header(5, 1)},
      {"kind 0", Header(0, 1)},
      {"tracks with height 1081", Tracks("BV1Zc8Lp3XaN", u"", 1081)},
      {"tracks cookie with CR", Tracks("BV1Zc8Lp3XaN", u"a=b\r", 0)},
      {"tracks cookie with LF", Tracks("BV1Zc8Lp3XaN", u"a=b\nc=d", std::nullopt)},
      {"range last below first", EncodeRangeReadRequest(1, kMedia + u"ok", kReferer, 100, 99)},
      {"range of 1 MiB and a byte", EncodeRangeReadRequest(1, kMedia + u"ok", kReferer, 0, 1048576)},
      {"range referer of 32 units", EncodeRangeReadRequest(1, kMedia + u"ok", kRefererPrefix.substr(0, 32), 0, 9)},
      {"range referer with LF", EncodeRangeReadRequest(1, kMedia + u"ok", kReferer + u"\n", 0, 9)},
      {"range referer with CR", EncodeRangeReadRequest(1, kMedia + u"ok", kRefererPrefix + u"\rx", 0, 9)},
  };
  HelperRun helper;
  ASSERT_TRUE(helper.Start());
  for (const auto& c : cases) {
    HelperReply reply;
    // A refusal is still a complete exchange whose response happens to be empty. A failed exchange
    // here would mean that the helper ended or broke the framing.
    ASSERT_TRUE(helper.Exchange(c.payload, reply)) << c.name;
    EXPECT_TRUE(reply.response.empty()) << c.name;
    EXPECT_TRUE(reply.log.empty()) << c.name;
  }
  // The same process must still answer a good request after all the refusals.
  HelperReply reply;
  ASSERT_TRUE(helper.Exchange(EncodeReadyRequest(1), reply));
  EXPECT_TRUE(DecodeReadyResponse(reply.response));
}

TEST(HelperProtocolTest, LargestFrameIsReadAndOneByteMoreEndsTheLoop) {
  HelperRun helper;
  ASSERT_TRUE(helper.Start());
  // The largest request: a Ready header with trailing bytes, so the empty response.
  WireBytes largest = EncodeReadyRequest(1);
  // The limit itself is allowed. The frame is read whole and refused by the request check, so the
  // loop goes on; a frame over the limit ends it.
  largest.resize(kMaxFramePayload, 0x5a);
  HelperReply reply;
  ASSERT_TRUE(helper.Exchange(largest, reply));
  EXPECT_TRUE(reply.response.empty());

  // One byte more: the helper stops at the length, without waiting for a payload that never
  // comes, and ends in order.
  const std::uint32_t tooLong = kMaxFramePayload + 1;
  // The length goes out low byte first. The top byte is a literal 0, which is right as long as
  // kMaxFramePayload + 1 stays below 16777216.
  const std::uint8_t prefix[4] = {static_cast<std::uint8_t>(tooLong), static_cast<std::uint8_t>(tooLong >> 8),
                                  static_cast<std::uint8_t>(tooLong >> 16), 0};
  ASSERT_TRUE(helper.Send(prefix, sizeof prefix));
  // Standard input is still open here, so the exit has to come from the length and not from the
  // end of input.
  EXPECT_EQ(helper.WaitForExit(), 0u);
}

TEST(HelperProtocolTest, EndOfInputMidFrameEndsWithZero) {
  HelperRun helper;
  ASSERT_TRUE(helper.Start());
  // A length of 8, low byte first, followed by two of the eight payload bytes.
  const std::uint8_t partial[6] = {8, 0, 0, 0, 1, 0};
  ASSERT_TRUE(helper.Send(partial, sizeof partial));
  EXPECT_EQ(helper.CloseInputAndWait(), 0u);
}

TEST(HelperProtocolTest, ClosedReplyPipeEndsWithZero) {
  HelperRun helper;
  ASSERT_TRUE(helper.Start());
  platform::ClosePipe(helper.process().child.output);
  const WireBytes ready = EncodeReadyRequest(1);
  // The frame is written directly because Exchange would also try to read a reply from the pipe
  // just closed.
  ASSERT_TRUE(WriteFrame(helper.process().child.input, ready));
  EXPECT_EQ(helper.WaitForExit(), 0u) << "a failed write ends the loop in order, SIGPIPE does not kill it";
}

class HelperRangeTest : public ::testing::Test {
 protected:
  // Routes and server come before the helper, so the first range read finds them in place. A skip
  // leaves before either is started.
  void SetUp() override {
    std::string why;
    if (!test::ScriptedServer::InSandbox(&why)) GTEST_SKIP() << why;
    test::InstallStandardRoutes(server);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    ASSERT_TRUE(helper.Start());
  }
  // An empty result means a failed exchange, which is recorded as a test failure here, or a
  // response that does not decode, which the caller has to assert on.
  std::optional<folio_browser::MediaOutcome> Read(const std::u16string& path, std::uint64_t first,
                                                  std::uint64_t last, const std::u16string& referer = kReferer,
                                                  std::int32_t route = folio_browser::Direct) {
    HelperReply reply;
    if (!helper.Exchange(EncodeRangeReadRequest(route, kMedia + path, referer, first, last), reply)) {
      ADD_FAILURE() << "exchange failed";
      return std::nullopt;
    }
    return DecodeRangeReadResponse(reply.response);
  }
  test::ScriptedServer server;
  HelperRun helper;
};

TEST_F(HelperRangeTest, OneMebibyteRange) {
  // Both bounds are inclusive, so 0 to 1048575 is 1048576 bytes, the largest range accepted.
  // Ending at 1048576 makes it one byte too long, as in the rejected cases above.
  const auto outcome = Read(u"ok", 0, 1048575);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->status, 206u);
  EXPECT_EQ(outcome->httpStatus, 206u);
  EXPECT_EQ(outcome->winhttpError, 0u);
  EXPECT_EQ(outcome->received, 1048576u);
  EXPECT_EQ(outcome->total, 67108864u);
  EXPECT_EQ(outcome->contentRange, u"bytes 0-1048575/67108864");
  ASSERT_EQ(outcome->body.size(), 1048576u);
  // Size and totals would not show damaged or misplaced data, so the body is compared byte for
  // byte with the pattern from offset 0.
  const std::string expected = test::PatternBytes(0, 1048576);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reinterpret_cast<const char*>(outcome->body.data())));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].Header("Range"), "bytes=0-1048575");
  EXPECT_EQ(server.Requests()[0].Header("Referer"), std::string(kReferer.begin(), kReferer.end()));
}

TEST_F(HelperRangeTest, OutcomesTravelAsTheTransportSetThem) {
  // `status` is the transport's verdict and `http` is what the server answered. They differ when a
  // 206 turns out to be unusable: "wrong-start" and "truncate" give 502 with http 206, while a 403
  // is passed on as it is.
  const struct {
    const char* name;
    std::u16string path;
    std::int32_t route;
    std::uint32_t status, http;
  } cases[] = {
      {"bare referer prefix, other route", u"ok", folio_browser::SystemProxy, 206, 206},
      {"forbidden", u"status/403", folio_browser::Direct, 403, 403},
      {"range checks", u"wrong-start", folio_browser::Direct, 502, 206},
      {"truncated body", u"truncate", folio_browser::SystemProxy, 502, 206},
  };
  for (const auto& c : cases) {
    const auto outcome = Read(c.path, 0, 9, kRefererPrefix, c.route);
    ASSERT_TRUE(outcome) << c.name;
    EXPECT_EQ(outcome->status, c.status) << c.name;
    EXPECT_EQ(outcome->httpStatus, c.http) << c.name;
    // A failed read must hand over no bytes, even when the server answered 206.
    if (c.status != 206) {
      EXPECT_TRUE(outcome->body.empty()) << c.name;
    }
  }
  // A URL the transport's policy refuses never reaches the network.
  HelperReply reply;
  // Counted here because the cases above have already made requests.
  const std::size_t before = server.RequestCount();
  ASSERT_TRUE(helper.Exchange(EncodeRangeReadRequest(1, u"http://cn-test.bilivideo.com/media/ok", kReferer, 0, 9),
                              reply));
  const auto refused = DecodeRangeReadResponse(reply.response);
  // The refusal arrives as a decoded outcome with status 502, unlike a malformed request, which
  // gets the empty response. An httpStatus of 0 means that no HTTP answer was received.
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 502u);
  EXPECT_EQ(refused->httpStatus, 0u);
  EXPECT_EQ(server.RequestCount(), before);
}

class FaultHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable puts the test helper into a fault mode in which even a ready request can fail,
    // so it has to be cleared before the start.
    unsetenv("LUMORA_FAULT_HELPER");
    ASSERT_TRUE(helper.Start(LUMORA_FAULT_HELPER_PATH));
  }
  // Kind 100 takes the number of lines to log as a third field after the header.
  static WireBytes LogLines(std::uint32_t count) {
    WireBytes request = Header(100, 1);
    WireWriter writer;
    writer.U32(count);
    request.insert(request.end(), writer.bytes().begin(), writer.bytes().end());
    return request;
  }
  HelperRun helper;
};

TEST_F(FaultHelperTest, LogFrameCarriesTheNewest32Lines) {
  for (std::uint32_t count : {0u, 1u, 32u, 40u}) {
    HelperReply reply;
    ASSERT_TRUE(helper.Exchange(LogLines(count), reply)) << count;
    const auto lines = DecodeLogFrame(reply.log);
    const std::uint32_t kept = std::min(count, 32u);
    ASSERT_EQ(lines.size(), kept) << count;
    for (std::uint32_t i = 0; i < kept; ++i) {
      EXPECT_EQ(lines[i].text, "fault line " + std::to_string(count - kept + i));
      EXPECT_EQ(lines[i].level, 3u);
    }
    if (count == 0) {
      EXPECT_TRUE(reply.log.empty()) << "a request that logs nothing gets a log frame of length 0";
    }
    EXPECT_EQ(reply.response.size(), 4u);
  }
}

TEST_F(FaultHelperTest, ErrorEscapingARequestFailsTheExchangeAndExitsWithOne) {
  HelperReply reply;
  // A good exchange first, so the failure that follows can be put down to kind 101 and not to the
  // start.
  ASSERT_TRUE(helper.Exchange(EncodeReadyRequest(1), reply));
  EXPECT_FALSE(helper.Exchange(Header(101, 1), reply));
  EXPECT_EQ(helper.WaitForExit(), 1u);
}

}  // namespace
}  // namespace lumora
