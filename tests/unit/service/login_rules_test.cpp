/*
 * Checks the text rules of the QR login: the key, the address to be scanned, the parameters read
 * out of a URL, form decoding and the account name. The functions take strings and return a
 * verdict or a new string, so the tests need no network or shared state. Lengths are counted in
 * UTF-16 units, and many rows sit exactly on a limit or one unit past it.
 */
#include <gtest/gtest.h>

#include <string>

#include "service/bilibili_login.h"

namespace lumora {
namespace {

const std::u16string kKey = u"0123456789abcdefABCDEF-_01234567";  // 32 units
const std::u16string kAccountScan = u"https://account.bilibili.com/h5/account-h5/auth/scan-web?";
const std::u16string kPassportScan = u"https://passport.bilibili.com/h5-app/passport/login/scan?";

// Lengths 20 to 100 are accepted. The rows with '.', ' ' and '%' are 22 units long, so the
// character alone makes them fail.
TEST(QrKey, Rule) {
  const struct {
    std::u16string key;
    bool valid;
  } cases[] = {
      {std::u16string(20, u'a'), true},   {std::u16string(19, u'a'), false},
      {std::u16string(100, u'Z'), true},  {std::u16string(101, u'Z'), false},
      {kKey, true},                       {u"abcdefghij.klmnopqrstu", false},
      {u"abcdefghij klmnopqrstu", false}, {u"abcdefghij%klmnopqrstu", false},
      {u"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidQrKey(c.key), c.valid) << c.key.size();
}

TEST(ScanUrl, Rule) {
  // The padding below subtracts 57, so a changed prefix has to fail here first.
  EXPECT_EQ(kAccountScan.size(), 57u);
  EXPECT_EQ(kPassportScan.size(), 57u);
  const std::u16string query = u"qrcode_key=" + kKey;
  // The query is 11 + 32 = 43 units and "&x=" is 3, which leaves 271 - 57 - 43 - 3 = 168 units of
  // padding. The limit equals the 271 bytes that the QR encoder tests use as their longest text.
  const std::u16string padding271 = u"&x=" + std::u16string(271 - 57 - query.size() - 3, u'p');
  const struct {
    const char* why;
    std::u16string url;
    bool valid;
  } cases[] = {
      {"account page", kAccountScan + query, true},
      {"passport page", kPassportScan + u"navigation=1&" + query + u"&from=", true},
      {"exactly 271 units", kAccountScan + query + padding271, true},
      {"272 units", kAccountScan + query + padding271 + u"p", false},
      {"key differs in letter case", kAccountScan + u"qrcode_key=" + u"0123456789ABCDEFABCDEF-_01234567", false},
      {"key is only a prefix", kAccountScan + query + u"x", false},
      {"no key parameter", kAccountScan + u"other=" + kKey, false},
      {"first matching pair decides", kAccountScan + u"qrcode_key=zzz&" + query, false},
      {"space inside", kAccountScan + query + u"&a=b c", false},
      {"non-ASCII inside", kAccountScan + query + u"&a=\u00e9", false},
      {"other host", u"https://evil.example.com/h5/account-h5/auth/scan-web?" + query, false},
      {"plain http", u"http://account.bilibili.com/h5/account-h5/auth/scan-web?" + query, false},
      {"prefix without the query mark", u"https://account.bilibili.com/h5/account-h5/auth/scan-web/" + query, false},
  };
  // The key must match the whole parameter value, letter case included, and a wrong first
  // qrcode_key is not rescued by a correct second one.
  for (const auto& c : cases) EXPECT_EQ(IsValidScanUrl(c.url, kKey), c.valid) << c.why;
}

TEST(QueryParameter, RawValueOfFirstExactPair) {
  const struct {
    std::u16string url;
    std::u16string name;
    std::u16string value;
  } cases[] = {
      {u"https://a/b?x=1&y=2", u"y", u"2"},
      {u"https://a/b?x=1&x=2", u"x", u"1"},
      {u"https://a/b?X=1&x=2", u"x", u"2"},
      {u"https://a/b?x=a%2Cb+c", u"x", u"a%2Cb+c"},
      {u"https://a/b?x", u"x", u""},
      {u"https://a/b?x=", u"x", u""},
      {u"https://a/b?xx=1", u"x", u""},
      {u"https://a/b?x=1=2", u"x", u"1=2"},
      {u"https://a/b", u"x", u""},
      {u"https://a/b?y=1?x=2", u"x", u""},
      {u"https://a/b?&&x=3", u"x", u"3"},
  };
  // Values come back undecoded, and a missing name looks the same as an empty value. In "y=1?x=2"
  // the second '?' is part of y's value, so there is no x.
  for (const auto& c : cases) EXPECT_EQ(QueryParameter(c.url, c.name), c.value);
}

TEST(FormDecode, Cases) {
  const struct {
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {u"a+b", u"a b"},
      {u"a%2Cb", u"a,b"},
      {u"a%2cb", u"a,b"},
      {u"%e9", u"\u00e9"},
      {u"%E4%B8%AD", u"\u00e4\u00b8\u00ad"},  // bytes are not combined
      {u"%", u""},
      {u"abc%2", u""},
      {u"%zz", u""},
      {u"%%41", u""},
      {u"plain", u"plain"},
      {u"", u""},
      {std::u16string(8192, u'a'), std::u16string(8192, u'a')},
      {std::u16string(8193, u'a'), u""},
  };
  // One malformed escape discards the whole text: "abc%2" gives an empty result, not "abc". A text
  // above 8192 units is dropped the same way, so empty output does not prove empty input.
  for (const auto& c : cases) EXPECT_EQ(FormDecode(c.in), c.out) << c.in.size();
}

TEST(AccountName, CutAndCleaned) {
  EXPECT_EQ(AccountName(std::u16string(150, u'n')), std::string(100, 'n'));
  // Cutting at 100 units would leave half of the pair, so that half is dropped too and 99 units
  // remain.
  std::u16string surrogate(99, u'n');
  surrogate += u"\U0001F600";  // the high surrogate is unit 100
  EXPECT_EQ(AccountName(surrogate), std::string(99, 'n'));
  // 98 units plus a pair make exactly 100, so the pair stays and the x goes. The result is 102
  // bytes of UTF-8: the limit counts units, not bytes.
  std::u16string pairInside(98, u'n');
  pairInside += u"\U0001F600x";
  EXPECT_EQ(AccountName(pairInside), std::string(98, 'n') + "\xF0\x9F\x98\x80");
  // Tab, 0x7F and 0x01 each become one space. The literal is split because "\x7fc" would be read
  // as a single escape.
  EXPECT_EQ(AccountName(u"a\tb\x7f" u"c\x01"), "a b c ");
  EXPECT_EQ(AccountName(u"\u4e2d\u6587"), "\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(AccountName(u""), "");
}

}  // namespace
}  // namespace lumora
