/*
 * Runs tables of accepted and refused input through the two checks around a media request.
 * IsAllowedMediaUrl judges the address by scheme, host, port and characters before it is used.
 * ValidateContentRange compares the server's Content-Range answer with the requested byte range,
 * and ParseContentRange reads the same header without a request to compare. Host cases are built
 * from the configured suffix, so they follow the build's setting.
 */
#include <gtest/gtest.h>

#include <string>

#include "lumora/build_config.h"
#include "transport/http_execute.h"

namespace {

using folio_browser::IsAllowedMediaUrl;
using folio_browser::ParseContentRange;
using folio_browser::ValidateContentRange;

// Widens each char to one UTF-16 unit without decoding, so it is right for ASCII text only.
std::u16string U(const std::string& text) { return std::u16string(text.begin(), text.end()); }

TEST(MediaUrlPolicy, Table) {
  // The suffix begins with a dot, so suffix.substr(1) in the table is the bare domain. Both that
  // and a host made of the suffix alone are refused: a label has to stand in front of the dot.
  const std::string suffix = lumora::build_config::kMediaHostSuffix;  // ".bilivideo.com"
  const std::string host = "upos-sz-mirrorcos" + suffix;
  const std::string path = "/upgcxcode/12/34/1234-1-30080.m4s?e=ig8euxZM&deadline=1700000000&os=cosbv";
  const struct {
    std::string url;
    bool allowed;
  } cases[] = {
      {"https://" + host + path, true},
      {"https://" + host + ":443" + path, true},
      {"https://CN-TEST" + suffix + "/x", true},
      {"HTTPS://" + host + "/x", true},
      {"https://a.b" + suffix + "/x", true},
      {"https://" + host + ":8443" + path, false},
      {"http://" + host + path, false},
      {"http://" + host + ":443" + path, false},
      {"https://user@" + host + path, false},
      {"https://user:secret@" + host + path, false},
      {"https://" + host + path + "#frag", false},
      {"https://" + host + "/a\\b", false},
      {"https://" + host + "/a\r\nHost: evil", false},
      {"https://" + host + "/a\nb", false},
      {"https://" + suffix.substr(1) + "/x", false},
      {"https://" + suffix + "/x", false},
      {"https://evil.example/" + host, false},
      {"https://" + host + ".evil.example/x", false},
      {"https://evilbilivideo.com/x", false},
      {"ftp://" + host + "/x", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAllowedMediaUrl(U(c.url)), c.allowed) << c.url;
}

// WinHTTP checks the counted URL but connects to a NUL-terminated host name: a NUL after a
// foreign host would pass the suffix test and connect to that host. No control character passes.
TEST(MediaUrlPolicy, ControlCharactersAreRefused) {
  const std::string suffix = lumora::build_config::kMediaHostSuffix;
  const std::u16string good = U("https://cn-test" + suffix + "/a");
  // The plain address has to pass first, so that the refusals below can only come from the added
  // character.
  ASSERT_TRUE(IsAllowedMediaUrl(good));
  for (char16_t c = 0; c < 0x20; ++c) {
    // Built by count because c starts at 0, and a NUL in a C string would end it there.
    const std::u16string control(1, c);
    // The whole text still ends its host with the allowed suffix, so a check of the ending alone
    // would accept it.
    EXPECT_FALSE(IsAllowedMediaUrl(U("https://evil.example") + control + U("cn-test" + suffix + "/a")))
        << "host, character " << static_cast<int>(c);
    EXPECT_FALSE(IsAllowedMediaUrl(good + control + u"b")) << "path, character " << static_cast<int>(c);
    EXPECT_FALSE(IsAllowedMediaUrl(good + control)) << "end, character " << static_cast<int>(c);
  }
  EXPECT_TRUE(IsAllowedMediaUrl(good + u"%00b"));  // escaped, the character is text of the path
}

TEST(MediaUrlPolicy, LengthLimitIs8192Characters) {
  const std::string head = std::string("https://cn-test") + lumora::build_config::kMediaHostSuffix + "/";
  // The padding makes the total exactly 8192, whatever the length of the configured suffix; the
  // next line has one character more.
  EXPECT_TRUE(IsAllowedMediaUrl(U(head + std::string(8192 - head.size(), 'a'))));
  EXPECT_FALSE(IsAllowedMediaUrl(U(head + std::string(8193 - head.size(), 'a'))));
}

TEST(ContentRange, ParseAndValidate) {
  // Both ends of a range are inclusive. For a request of 100 to 299, "100-199/1000" passes because
  // it starts at 100, 199 is not past 299 and 199 is below 1000. The largest total accepted is
  // 9007199254740991. In refused rows total is a filler that is not compared.
  const struct {
    std::u16string value;
    std::uint64_t first, last;  // the request
    bool valid;
    std::uint64_t total;
  } cases[] = {
      {u"bytes 0-524287/73400320", 0, 524287, true, 73400320},
      {u"bytes 100-199/1000", 100, 299, true, 1000},     // shorter answer
      {u"bytes 100-299/250", 100, 299, false, 0},        // last not below total
      {u"bytes 101-199/1000", 100, 299, false, 0},       // wrong start
      {u"bytes 100-300/1000", 100, 299, false, 0},       // past the requested end
      {u"bytes 100-99/1000", 100, 299, false, 0},        // last before first
      {u"bytes */1000", 100, 299, false, 0},
      {u"bytes 100-199/*", 100, 299, false, 0},
      {u"bytes 100-199/12345678901234567", 100, 299, false, 0},  // 17 digits
      {u"bytes 100-199/9007199254740991", 100, 299, true, 9007199254740991},
      {u"bytes 100-199/9007199254740992", 100, 299, false, 0},   // 2^53
      {u"bytes  100-199/1000", 100, 299, false, 0},
      {u"bytes +100-199/1000", 100, 299, false, 0},
      {u"bytes 100-199/1000 ", 100, 299, false, 0},
      {u"bytes -199/1000", 0, 299, false, 0},
      {u"bytes 100-/1000", 100, 299, false, 0},
      {u"Bytes 100-199/1000", 100, 299, false, 0},
      {u"bytes=100-199/1000", 100, 299, false, 0},
      {u"bytes 100/199-1000", 100, 299, false, 0},
      {u"bytes 100-199", 100, 299, false, 0},
      {u"", 0, 0, false, 0},
  };
  for (const auto& c : cases) {
    const auto range = ValidateContentRange(c.value, c.first, c.last);
    EXPECT_EQ(range.has_value(), c.valid) << std::string(c.value.begin(), c.value.end());
    // A wrong verdict is already reported above; this guard keeps an empty result from being read.
    if (range && c.valid) {
      EXPECT_EQ(range->total, c.total);
    }
  }
  // Byte 9 is the last one of a total of 10, the highest end such a total permits.
  const auto parsed = ParseContentRange(u"bytes 5-9/10");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->first, 5u);
  EXPECT_EQ(parsed->last, 9u);
  EXPECT_EQ(parsed->total, 10u);
}

}  // namespace
