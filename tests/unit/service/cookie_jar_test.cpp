/*
 * Checks which cookie values are accepted, how they are captured from Set-Cookie texts, and the
 * request header built from them. A capture row starts with a new jar and feeds its headers in
 * order, so rows with two headers show what a later one does to a stored value. The last test
 * fills one jar step by step, and its expectations depend on the Set calls before them.
 */
#include <gtest/gtest.h>

#include "service/service_get.h"

namespace lumora {
namespace {

// 4096 units is the longest value accepted and 4097 the first refused.
TEST(CookieValue, Rule) {
  const struct {
    std::u16string value;
    bool valid;
  } cases[] = {
      {u"abc123XYZ", true},
      {u"%._,:~+=/-", true},
      {u"a%2Cb", true},
      {std::u16string(4096, u'a'), true},
      {std::u16string(4097, u'a'), false},
      {u"", false},
      {u"a b", false},
      {u"a;b", false},
      {u"a\"b", false},
      {u"a\r\nb", false},
      {u"\u00e9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidCookieValue(c.value), c.valid) << c.value.size();
}

TEST(CookieJar, CaptureFromSetCookieTexts) {
  const struct {
    const char* why;
    std::vector<std::u16string> headers;
    std::u16string session;
    std::u16string csrf;
  } cases[] = {
      {"attributes after the first ';' are ignored",
       {u"SESSDATA=abc%2C123; Path=/; Domain=.example.com; HttpOnly"}, u"abc%2C123", u""},
      {"empty value leaves the slot empty", {u"SESSDATA=; Path=/"}, u"", u""},
      {"value with a space is skipped", {u"SESSDATA=a b"}, u"", u""},
      {"name differing in case is skipped", {u"sessdata=abc"}, u"", u""},
      {"no '=' is skipped", {u"SESSDATA"}, u"", u""},
      {"empty name is skipped", {u"=abc"}, u"", u""},
      {"a later header replaces an earlier one", {u"SESSDATA=one", u"SESSDATA=two"}, u"two", u""},
      {"an invalid later value keeps the earlier one", {u"SESSDATA=one", u"SESSDATA=t o"}, u"one", u""},
      {"other names are skipped", {u"buvid3=xyz", u"bili_jct=tok"}, u"", u"tok"},
      {"the value is split at the first '=' only", {u"SESSDATA=a=b"}, u"a=b", u""},
  };
  for (const auto& c : cases) {
    CookieJar jar;
    for (const auto& header : c.headers) CaptureSetCookie(jar, header);
    EXPECT_EQ(jar.Session(), c.session) << c.why;
    // Slot 3 belongs to bili_jct, the last name in the formatted header below.
    EXPECT_EQ(jar.values[3], c.csrf) << c.why;
  }
}

TEST(CookieJar, FormatsSlotsInOrderOnlyWithSession) {
  CookieJar jar;
  jar.Set(u"bili_jct", u"tok");
  jar.Set(u"DedeUserID", u"42");
  // Two slots are already filled, yet the result is empty rather than a header without a session.
  EXPECT_EQ(jar.FormatHeader(), u"") << "no SESSDATA";
  jar.Set(u"SESSDATA", u"s%2Cx");
  EXPECT_EQ(jar.FormatHeader(), u"SESSDATA=s%2Cx; DedeUserID=42; bili_jct=tok");
  jar.Set(u"DedeUserID__ckMd5", u"md5");
  // The checksum slot was set last but is written before bili_jct: slot order decides, not call
  // order.
  EXPECT_EQ(jar.FormatHeader(), u"SESSDATA=s%2Cx; DedeUserID=42; DedeUserID__ckMd5=md5; bili_jct=tok");
  jar.Set(u"Other", u"x");
  jar.Set(u"SESSDATA", u"bad value");
  // The refused value contains a space, so the earlier session stays in place.
  EXPECT_EQ(jar.Session(), u"s%2Cx");
}

}  // namespace
}  // namespace lumora
