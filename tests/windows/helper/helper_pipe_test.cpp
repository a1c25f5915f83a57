// PyxNetwork.exe with LumoraGuide.dll over real anonymous pipes, started the way the addon
// starts it (explicit handle list, the null device as standard error). The range read needs the
// scripted server (see tests/windows/transport/winhttp_transport_test.cpp); it skips otherwise.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "../../support/media_pattern.h"
#include "helper/helper_channel.h"
#include "helper/wire_messages.h"
#include "lumora/build_config.h"
#include "support/test_paths.h"

namespace lumora::wintest {
namespace {

// Runs the real helper process and talks to it in frames: a request is encoded, ExchangeFrames
// sends it and collects the reply, and a decoder reads the response. The fixture starts one helper
// per test and ends it afterwards, so a test may break the pipe without disturbing the next. The
// tests cover the ready question, requests the helper refuses, a clean exit at end of input, and a
// range read whose bytes are compared with a known pattern.
std::u16string U16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }
// Widens one char at a time, which is right only for characters below 128; anything above would
// need real UTF-8 decoding.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class HelperPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::uint32_t error = 0;
    ASSERT_TRUE(StartHelperProcess(U16(HelperPath()), U16(AddonPath()), helper, error)) << "error " << error;
  }
  void TearDown() override { EndHelperProcess(helper); }
  HelperProcess helper;
};

TEST_F(HelperPipeTest, ReadyAndAMalformedRequest) {
  HelperReply reply;
  ASSERT_EQ(ExchangeFrames(helper, EncodeReadyRequest(1), reply), ExchangeFailure::None);
  EXPECT_TRUE(reply.log.empty());
  EXPECT_TRUE(DecodeReadyResponse(reply.response));

  WireBytes malformed = EncodeReadyRequest(1);
  // One surplus byte after a valid request. The exchange itself still succeeds, and the refusal
  // shows as an empty response, so a bad request can be told apart from a broken pipe.
  malformed.push_back(0);
  ASSERT_EQ(ExchangeFrames(helper, malformed, reply), ExchangeFailure::None);
  EXPECT_TRUE(reply.response.empty());

  // Same shape as the valid request, but with a value the helper turns down; 0 and 1 are accepted
  // in this test.
  WireBytes routeTwo = EncodeReadyRequest(2);
  ASSERT_EQ(ExchangeFrames(helper, routeTwo, reply), ExchangeFailure::None);
  EXPECT_TRUE(reply.response.empty());

  ASSERT_EQ(ExchangeFrames(helper, EncodeReadyRequest(0), reply), ExchangeFailure::None);
  EXPECT_TRUE(DecodeReadyResponse(reply.response)) << "the helper keeps serving";
}

TEST_F(HelperPipeTest, EndOfInputEndsWithZero) {
  HelperReply reply;
  // One answered request first, so the helper is known to be up and reading before its input goes
  // away.
  ASSERT_EQ(ExchangeFrames(helper, EncodeReadyRequest(1), reply), ExchangeFailure::None);
  // The child sees end of input only once the last write handle is closed. If another process had
  // inherited a copy, the wait below would time out.
  platform::ClosePipe(helper.child.input);
  // Starts at a value other than 0, so the expected code has to come from the process.
  std::uint32_t code = 99;
  ASSERT_TRUE(platform::WaitForChildExit(helper.child.process, 10000, &code));
  EXPECT_EQ(code, 0u);
}

TEST_F(HelperPipeTest, RangeReadAgainstTheScriptedServer) {
  const char* server = std::getenv("LUMORA_SCRIPTED_SERVER");
  if (!server || std::string(server) != "1") GTEST_SKIP() << "no scripted server";
  const std::u16string url = Ascii(std::string("https://cn-test") + build_config::kMediaHostSuffix + "/media/ok");
  const std::u16string referer = Ascii(std::string(build_config::kWebOrigin) + "/video/BV1Zc8Lp3XaN/?p=1");
  HelperReply reply;
  // Both ends of the range are inclusive: 525287 - 1000 + 1 = 524288 bytes, which is the count
  // expected below.
  ASSERT_EQ(ExchangeFrames(helper, EncodeRangeReadRequest(1, url, referer, 1000, 525287), reply), ExchangeFailure::None);
  const auto outcome = DecodeRangeReadResponse(reply.response);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->status, 206u);
  EXPECT_EQ(outcome->httpStatus, 206u);
  EXPECT_EQ(outcome->received, 524288u);
  EXPECT_EQ(outcome->contentRange, u"bytes 1000-525287/67108864");
  ASSERT_EQ(outcome->body.size(), 524288u);
  // The pattern is taken from the range's first byte, so the body is checked for its position as
  // well as its length.
  const std::string expected = test::PatternBytes(1000, 524288);
  EXPECT_EQ(std::string(outcome->body.begin(), outcome->body.end()), expected);
}

}  // namespace
}  // namespace lumora::wintest
