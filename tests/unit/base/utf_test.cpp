// The one UTF-8 decoder and the conversions built on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf.h"

namespace lumora {
namespace {

// Rows with length 0 leave the code point unused. A three-byte row adds up from its payload bits:
// E6 88 98 gives 6, 8 and 0x18, so 0x6000 + 0x200 + 0x18 = 0x6218.
TEST(Utf8, DecodesByTheRangesOfRfc3629) {
  struct Case {
    std::string bytes;
    std::uint32_t codePoint;
    std::size_t length;  // 0: invalid
  };
  const std::vector<Case> cases = {
      {"A", 0x41, 1},
      {"\xC2\x80", 0x80, 2},
      {"\xE6\x88\x98", 0x6218, 3},
      {"\xEF\xBF\xBD", 0xFFFD, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xC0\xAF", 0, 0},          // overlong
      {"\xC1\xBF", 0, 0},          // overlong
      {"\xE0\x80\xAF", 0, 0},      // overlong
      {"\xF0\x80\x80\xAF", 0, 0},  // overlong
      {"\xED\xA0\x80", 0, 0},      // surrogate
      {"\xED\xBF\xBF", 0, 0},      // surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xE4\xB8", 0, 0},          // truncated
      {"\x80", 0, 0},              // lone continuation byte
      {"\xE4\x41\x80", 0, 0},      // bad continuation byte
      {"\xFF", 0, 0},
  };
  for (const Case& c : cases) {
    const Utf8Char decoded = DecodeUtf8(c.bytes, 0);
    EXPECT_EQ(decoded.length, c.length) << testing::PrintToString(c.bytes);
    if (c.length != 0) {
      EXPECT_EQ(decoded.codePoint, c.codePoint) << testing::PrintToString(c.bytes);
    }
    // Each row holds a single sequence, so the whole string is valid exactly when the decoded
    // length covers it. An invalid row decodes to length 0, which cannot equal the size of a
    // non-empty string.
    EXPECT_EQ(IsValidUtf8(c.bytes), c.length == c.bytes.size()) << testing::PrintToString(c.bytes);
  }
  // The explicit length keeps the NUL and the "b" in the string; without it the constructor would
  // stop at the NUL.
  EXPECT_TRUE(IsValidUtf8(std::string("a\0b", 3)));
  EXPECT_TRUE(IsValidUtf8("青岚宝典"));
}

TEST(Utf8, SurrogateFormsOnlyWhenAllowed) {
  EXPECT_EQ(DecodeUtf8("\xED\xA0\x80", 0, true).codePoint, 0xD800u);
  EXPECT_EQ(DecodeUtf8("\xED\xBF\xBF", 0, true).codePoint, 0xDFFFu);
  EXPECT_EQ(DecodeUtf8("\xED\xA0\x80", 0, true).length, 3u);
  EXPECT_EQ(DecodeUtf8("\xE0\x80\xAF", 0, true).length, 0u);  // still no overlong forms
  std::string out;
  // The writer takes a lone surrogate without any flag and uses the three-byte form: 0xDBFF splits
  // into D, 2F and 3F, giving ED AF BF.
  AppendUtf8(out, 0xDBFF);
  EXPECT_EQ(out, "\xED\xAF\xBF");
}

TEST(Utf16, RoundTripsAndReplacesUnpairedSurrogates) {
  const std::string text = "a\xE6\x88\x98\xF0\x9F\x98\x80";
  EXPECT_EQ(Utf8ToUtf16(text), std::u16string(u"a\u6218\U0001F600"));
  EXPECT_EQ(Utf16ToUtf8(*Utf8ToUtf16(text)), text);
  EXPECT_EQ(Utf8ToUtf16("a\xFF"), std::nullopt);
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), std::nullopt);
  // The closing 0 only ends the string for the conversion and is not part of the expected text.
  const char16_t lone[] = {u'x', 0xD800, u'y', 0xDC00, 0};
  EXPECT_EQ(Utf16ToUtf8(lone), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}

}  // namespace
}  // namespace lumora
