// Decimal numbers from headers, INI values and command lines.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/numbers.h"

namespace lumora {
namespace {

TEST(Numbers, DigitsOnly) {
  struct Case {
    std::u16string text;
    std::uint64_t max;
    std::size_t maxDigits;
    std::optional<std::uint64_t> value;
  };
  // The maximum is inclusive. With a limit of 16 digits, 2^53 - 1 passes because it has exactly
  // 16, while the 17-digit text fails although its value is 1.
  const Case cases[] = {
      {u"0", 10, kAnyDigitCount, 0},
      {u"4294967295", 0xFFFFFFFF, kAnyDigitCount, 4294967295u},
      {u"4294967296", 0xFFFFFFFF, kAnyDigitCount, std::nullopt},
      {u"0000000000000000000000042", 100, kAnyDigitCount, 42},  // no digit limit: leading zeros pass
      {u"18446744073709551615", UINT64_MAX, kAnyDigitCount, UINT64_MAX},
      {u"18446744073709551616", UINT64_MAX, kAnyDigitCount, std::nullopt},  // no wrap-around
      {u"99999999999999999999999", UINT64_MAX, kAnyDigitCount, std::nullopt},
      {u"9007199254740991", (1ull << 53) - 1, 16, (1ull << 53) - 1},
      {u"9007199254740992", (1ull << 53) - 1, 16, std::nullopt},
      {u"00000000000000001", (1ull << 53) - 1, 16, std::nullopt},  // 17 digits
      {u"", 10, kAnyDigitCount, std::nullopt},
      {u"+1", 10, kAnyDigitCount, std::nullopt},
      {u"-1", 10, kAnyDigitCount, std::nullopt},
      {u" 1", 10, kAnyDigitCount, std::nullopt},
      {u"1 ", 10, kAnyDigitCount, std::nullopt},
      {u"*", 10, kAnyDigitCount, std::nullopt},
      {u"\uFF11", 10, kAnyDigitCount, std::nullopt},  // a full-width digit is no digit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDigits(c.text, c.max, c.maxDigits), c.value);
    // The narrow form follows the same rules for ASCII text.
    bool ascii = true;
    // The cast keeps the low byte, so U+FF11 would turn into 0x11. The ascii flag keeps such a
    // text out of the narrow comparison.
    std::string narrow;
    for (char16_t ch : c.text) {
      ascii = ascii && ch < 0x80;
      narrow.push_back(static_cast<char>(ch));
    }
    if (ascii) {
      EXPECT_EQ(ParseDigits(narrow, c.max, c.maxDigits), c.value) << narrow;
    }
  }
}

TEST(Numbers, LeadingIntegerLikeWcstol) {
  struct Case {
    std::u16string text;
    std::int64_t value;
    std::size_t end;
  };
  // The value is clamped to the signed 32-bit range, and end is the index after the last digit,
  // counting blanks and sign: two spaces, a tab, '+' and "42" give 6. Without a digit both are 0,
  // even if blanks or a sign came first. Digits beyond the range are still consumed, hence 27 for
  // the long negative number.
  const Case cases[] = {
      {u"42", 42, 2},
      {u"  \t+42xyz", 42, 6},
      {u"\n\v\f\r-7", -7, 6},
      {u"-", 0, 0},
      {u"  ", 0, 0},
      {u"x1", 0, 0},
      {u"+ 1", 0, 0},
      {u"2147483647", 2147483647, 10},
      {u"2147483648", 2147483647, 10},                   // saturates
      {u"-2147483648", -2147483648LL, 11},
      {u"-99999999999999999999999999", -2147483648LL, 27},  // saturates, never overflows
      {u"00012", 12, 5},
  };
  for (const Case& c : cases) {
    // No case expects 99, so a call that leaves end unset fails the check, including where 0 is
    // expected.
    std::size_t end = 99;
    EXPECT_EQ(ParseLeadingInteger(c.text, end), c.value);
    EXPECT_EQ(end, c.end);
  }
}

}  // namespace
}  // namespace lumora
