// The request checks of the helper end and the reply decoders of the addon end.
#include <gtest/gtest.h>

#include <string>

#include "helper/wire_messages.h"
#include "lumora/build_config.h"

namespace lumora {
namespace {

// Widens byte by byte, one UTF-16 unit for each char, so it fits ASCII text only.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The rejected case that cuts this to 32 units needs the prefix to be longer than that; with a
// shorter web origin the cut would change nothing and the case would be accepted. kReferer is
// built from this constant, so the two must keep their order.
const std::u16string kRefererPrefix = Ascii(std::string(build_config::kWebOrigin) + "/video/BV");
const std::u16string kReferer = kRefererPrefix + u"1Zc8Lp3XaN/?p=1";
const std::u16string kUrl = u"https://cn-test.bilivideo.com/media/ok";

// The eight-byte header alone, with no check on either number, so a test can build kinds and
// routes that the real encoders would not be asked for.
WireBytes Raw(std::uint32_t kind, std::uint32_t route) {
  WireWriter writer;
  writer.U32(kind);
  writer.U32(route);
  return writer.Take();
}

// Takes the payload by value, so the appended bytes go to a copy and the caller's bytes stay as
// they were.
WireBytes Plus(WireBytes bytes, std::initializer_list<std::uint8_t> more) {
  bytes.insert(bytes.end(), more);
  return bytes;
}

// Written field by field rather than through an encoder, so that over-long ids and cookies reach
// the decoder. A height of nullopt writes nothing, while 0 writes four zero bytes; the decoder has
// to accept both forms.
WireBytes Tracks(std::uint32_t route, const std::string& id, std::uint32_t part, std::u16string cookie,
                 std::optional<std::uint32_t> height) {
  WireWriter writer;
  writer.U32(3);
  writer.U32(route);
  writer.Narrow(id);
  writer.U32(part);
  writer.Wide(cookie);
  if (height) writer.U32(*height);
  return writer.Take();
}

// Kind 2 on route 1 with a counted key. An empty key still writes its count of 0, which is what
// sets it apart from the bare header in "sign-in without its key".
WireBytes SignIn(std::u16string key) {
  WireWriter writer;
  writer.U32(2);
  writer.U32(1);
  writer.Wide(key);
  return writer.Take();
}

// Many of these payloads sit one step past a limit that AcceptedRequests meets exactly: key 129
// against 128, height 1081 against 1080, cookie 4097 against 4096. Trailing bytes are refused too,
// so a decoder has to end exactly at the end of the payload. When a limit changes, both tests
// change together.
TEST(HelperRequestTest, RejectedRequests) {
  // Range ends are inclusive: 0 to 1048576 is 1048577 bytes, one over 1 MiB. For 0 to 2^64-1 the
  // length last - first + 1 wraps to 0, so a check on that sum would let it through. "Height cut
  // short" leaves two bytes after the cookie: the height counts as left out only when nothing
  // follows, and a partial one is an error.
  const struct {
    const char* name;
    WireBytes payload;
  } cases[] = {
      {"empty payload", {}},
      {"header cut short", Plus({}, {1, 0, 0, 0, 1, 0, 0})},
      {"route 2", Raw(1, 2)},
      {"route 0xFFFFFFFF", Raw(1, 0xFFFFFFFF)},
      {"kind 0", Raw(0, 1)},
      {"kind 5", Raw(5, 1)},
      {"ready with a trailing byte", Plus(Raw(1, 1), {0})},
      {"sign-in without its key", Raw(2, 1)},
      {"sign-in key of 129 units", SignIn(std::u16string(129, u'k'))},
      {"sign-in with a trailing byte", Plus(SignIn(u"key"), {0})},
      {"tracks video id of 13 bytes", Tracks(1, "BV1234567890A", 1, u"", 0)},
      {"tracks height 1081", Tracks(1, "BV1Zc8Lp3XaN", 1, u"", 1081)},
      {"tracks cookie with CR", Tracks(1, "BV1Zc8Lp3XaN", 1, u"SESSDATA=a\rb", 0)},
      {"tracks cookie with LF", Tracks(1, "BV1Zc8Lp3XaN", 1, u"SESSDATA=a\nb", std::nullopt)},
      {"tracks cookie of 4097 units", Tracks(1, "BV1Zc8Lp3XaN", 1, std::u16string(4097, u'c'), 0)},
      {"tracks part cut short", Plus(Raw(3, 1), {0, 0, 0, 0, 1, 0})},
      {"tracks height then a byte more", Plus(Tracks(1, "BV1Zc8Lp3XaN", 1, u"", 480), {0})},
      {"tracks height cut short", Plus(Tracks(1, "BV1Zc8Lp3XaN", 1, u"", std::nullopt), {1, 0})},
      {"range last below first", EncodeRangeReadRequest(1, kUrl, kReferer, 10, 9)},
      {"range of 1 MiB and a byte", EncodeRangeReadRequest(1, kUrl, kReferer, 0, 1048576)},
      {"range span near 2^64", EncodeRangeReadRequest(1, kUrl, kReferer, 0, ~0ull)},
      {"range referer one unit short", EncodeRangeReadRequest(1, kUrl, kRefererPrefix.substr(0, 32), 0, 9)},
      {"range referer on another origin",
       EncodeRangeReadRequest(1, kUrl, u"https://www.example.com/video/BV1Zc8Lp3XaN/", 0, 9)},
      {"range referer with CR", EncodeRangeReadRequest(1, kUrl, kReferer + u"\r", 0, 9)},
      {"range referer with LF", EncodeRangeReadRequest(1, kUrl, kRefererPrefix + u"\nX", 0, 9)},
      {"range referer of 129 units", EncodeRangeReadRequest(1, kUrl, kReferer + std::u16string(129, u'x'), 0, 9)},
      {"range URL of 8193 units", EncodeRangeReadRequest(1, std::u16string(8193, u'u'), kReferer, 0, 9)},
      {"range with a trailing byte", Plus(EncodeRangeReadRequest(1, kUrl, kReferer, 0, 9), {0})},
  };
  // EXPECT rather than ASSERT, so one wrongly accepted payload does not hide the cases after it.
  for (const auto& c : cases) EXPECT_FALSE(DecodeHelperRequest(c.payload).has_value()) << c.name;
}

// The accepting side of the limits. The ASSERT before each group of field checks matters, because
// reading through an empty optional is undefined.
TEST(HelperRequestTest, AcceptedRequests) {
  auto ready = DecodeHelperRequest(EncodeReadyRequest(0));
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->kind, HelperRequestKind::Ready);
  EXPECT_EQ(ready->route, 0);

  // An empty key is a valid sign-in request; the count must be there, the text may be empty.
  auto signIn = DecodeHelperRequest(SignIn(u""));
  ASSERT_TRUE(signIn);
  EXPECT_EQ(signIn->kind, HelperRequestKind::SignIn);
  EXPECT_EQ(signIn->qrKey, u"");
  // 128 units is accepted and 129 is refused above, so the limit is inclusive.
  signIn = DecodeHelperRequest(SignIn(std::u16string(128, u'k')));
  ASSERT_TRUE(signIn);
  EXPECT_EQ(signIn->qrKey.size(), 128u);

  // With the height left out, the decoder reports 0, the same value as a height sent as 0.
  auto tracks = DecodeHelperRequest(Tracks(1, "BV1Zc8Lp3XaN", 7, u"SESSDATA=x", std::nullopt));
  ASSERT_TRUE(tracks) << "the height field may be left out";
  EXPECT_EQ(tracks->kind, HelperRequestKind::Tracks);
  EXPECT_EQ(tracks->videoId, "BV1Zc8Lp3XaN");
  EXPECT_EQ(tracks->part, 7u);
  EXPECT_EQ(tracks->cookie, u"SESSDATA=x");
  EXPECT_EQ(tracks->preferredHeight, 0u);
  // Cookie and height both stand at their largest accepted values, and the request uses route 0
  // where the one before used route 1.
  tracks = DecodeHelperRequest(Tracks(0, "BV1Zc8Lp3XaN", 1, std::u16string(4096, u'c'), 1080));
  ASSERT_TRUE(tracks);
  EXPECT_EQ(tracks->preferredHeight, 1080u);
  EXPECT_EQ(tracks->route, 0);

  // 0 to 1048575 is exactly 1048576 bytes, and 5 to 5 is one byte. The high range has the same
  // length as the first but ends at 2^64-1, so the size check must work on the difference and not
  // on last + 1. The bare prefix shows that nothing has to follow "BV".
  const struct {
    const char* name;
    std::u16string referer;
    std::uint64_t first, last;
  } ranges[] = {
      {"1 MiB exactly", kReferer, 0, 1048575},
      {"one byte", kReferer, 5, 5},
      {"bare referer prefix", kRefererPrefix, 0, 9},
      {"high offsets", kReferer, ~0ull - 1048575, ~0ull},
  };
  for (const auto& c : ranges) {
    auto range = DecodeHelperRequest(EncodeRangeReadRequest(1, kUrl, c.referer, c.first, c.last));
    ASSERT_TRUE(range) << c.name;
    EXPECT_EQ(range->kind, HelperRequestKind::RangeRead);
    EXPECT_EQ(range->url, kUrl);
    EXPECT_EQ(range->referer, c.referer);
    EXPECT_EQ(range->first, c.first);
    EXPECT_EQ(range->last, c.last);
  }
}

// The reply is the number 1 in four little-endian bytes and nothing else: another value, three
// bytes, five bytes and an empty reply are all refused.
TEST(HelperReplyTest, ReadyIsExactlyOne) {
  EXPECT_TRUE(DecodeReadyResponse(EncodeReadyResponse()));
  EXPECT_FALSE(DecodeReadyResponse({}));
  EXPECT_FALSE(DecodeReadyResponse(Plus({}, {2, 0, 0, 0})));
  EXPECT_FALSE(DecodeReadyResponse(Plus(EncodeReadyResponse(), {0})));
  EXPECT_FALSE(DecodeReadyResponse(Plus({}, {1, 0, 0})));
}

// The values agree with one another: three body bytes, received 3 and a content range of 0-2.
TEST(HelperReplyTest, RangeReadRecordRoundTrips) {
  folio_browser::MediaRead read;
  read.status = 206;
  read.winhttpError = 12002;
  read.httpStatus = 206;
  read.received = 3;
  read.total = 67108864;
  read.contentRange = u"bytes 0-2/67108864";
  read.body = {9, 8, 7};
  // Stage and elapsed time get values other than their defaults, so the checks on "none" and 0
  // below prove that the encoder leaves them out.
  read.stage = "http-status";
  read.elapsedMs = 55;
  const auto outcome = DecodeRangeReadResponse(EncodeRangeReadResponse(read));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->status, 206u);
  EXPECT_EQ(outcome->winhttpError, 12002u);
  EXPECT_EQ(outcome->httpStatus, 206u);
  EXPECT_EQ(outcome->received, 3u);
  EXPECT_EQ(outcome->total, 67108864u);
  EXPECT_EQ(outcome->contentRange, u"bytes 0-2/67108864");
  EXPECT_EQ(outcome->body, (std::vector<std::uint8_t>{9, 8, 7}));
  // Compares the characters; EXPECT_EQ on C strings would compare the pointers.
  EXPECT_STREQ(outcome->stage, "none") << "stage and elapsed time do not travel";
  EXPECT_EQ(outcome->elapsedMs, 0u);
}

// One record is changed from step to step, so the order counts: each refusal must have a single
// cause.
TEST(HelperReplyTest, RangeReadRecordLimits) {
  folio_browser::MediaRead read;
  read.status = 206;
  read.body.assign(1048576, 1);
  EXPECT_TRUE(DecodeRangeReadResponse(EncodeRangeReadResponse(read))) << "1 MiB body";
  read.body.push_back(1);
  EXPECT_FALSE(DecodeRangeReadResponse(EncodeRangeReadResponse(read))) << "1 MiB and a byte";
  // The body is over its limit at this point. Without clearing it, the next refusal could come
  // from the body and not from the content range.
  read.body.clear();
  read.contentRange.assign(129, u'b');
  EXPECT_FALSE(DecodeRangeReadResponse(EncodeRangeReadResponse(read))) << "content range of 129 units";
  EXPECT_FALSE(DecodeRangeReadResponse({})) << "empty response";
  // Twelve bytes hold three 32-bit numbers, less than a whole record.
  EXPECT_FALSE(DecodeRangeReadResponse(Plus({}, {206, 0, 0, 0, 0, 0, 0, 0, 206, 0, 0, 0}))) << "cut short";
}

// Of 40 entries the first 32 come back and the last eight are dropped. Even entries have level 2
// and odd ones level 7, so entry 31 must show 7.
TEST(HelperLogFrameTest, EntriesInOrderUpTo32) {
  WireBytes frame;
  for (int i = 0; i < 40; ++i) AppendLogEntry(frame, i % 2 == 0 ? 2 : 7, "line " + std::to_string(i));
  const auto lines = DecodeLogFrame(frame);
  ASSERT_EQ(lines.size(), 32u);
  EXPECT_EQ(lines[0].text, "line 0");
  EXPECT_EQ(lines[0].level, 2u);
  EXPECT_EQ(lines[31].text, "line 31");
  EXPECT_EQ(lines[31].level, 7u);
}

// A text of 255 bytes passes and one of 256 ends the decoding. The decoder does not skip to the
// next entry: "after" is lost as well, which is why the count falls from 3 to 1.
TEST(HelperLogFrameTest, DecodingStopsAtABadEntry) {
  const struct {
    const char* name;
    std::size_t textBytes;
    std::size_t expected;
  } cases[] = {{"255 bytes", 255, 3}, {"256 bytes", 256, 1}, {"300 bytes", 300, 1}};
  for (const auto& c : cases) {
    WireBytes frame;
    AppendLogEntry(frame, 3, "before");
    AppendLogEntry(frame, 3, std::string(c.textBytes, 'x'));
    AppendLogEntry(frame, 3, "after");
    EXPECT_EQ(DecodeLogFrame(frame).size(), c.expected) << c.name;
  }
  // Removing the frame's last byte leaves the second entry incomplete. It is dropped whole, and
  // the entry before it is still returned.
  WireBytes cut;
  AppendLogEntry(cut, 3, "whole");
  AppendLogEntry(cut, 3, "cut");
  cut.pop_back();
  const auto lines = DecodeLogFrame(cut);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "whole");
  EXPECT_TRUE(DecodeLogFrame({}).empty());
}

}  // namespace
}  // namespace lumora
