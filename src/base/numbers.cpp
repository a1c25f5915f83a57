/*
 * Reads decimal numbers from narrow or UTF-16 text. Both ParseDigits overloads share one template
 * that wants digits throughout, while ParseLeadingInteger takes a prefix and reports where it
 * ended.
 */
#include "base/numbers.h"

#include <algorithm>

namespace lumora {
namespace {

template <typename Char>
std::optional<std::uint64_t> Digits(std::basic_string_view<Char> text, std::uint64_t max, std::size_t maxDigits) {
  // Leading zeros count towards maxDigits, so "007" fails with a limit of 2.
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  std::uint64_t value = 0;
  for (Char c : text) {
    if (c < Char('0') || c > Char('9')) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - Char('0'));
    if (value > (max - digit) / 10) return std::nullopt;  // value * 10 + digit > max
    value = value * 10 + digit;
  }
  return value;
}

bool IsLeadingSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

std::optional<std::uint64_t> ParseDigits(std::u16string_view text, std::uint64_t max, std::size_t maxDigits) {
  return Digits(text, max, maxDigits);
}

std::optional<std::uint64_t> ParseDigits(std::string_view text, std::uint64_t max, std::size_t maxDigits) {
  return Digits(text, max, maxDigits);
}

std::int64_t ParseLeadingInteger(std::u16string_view text, std::size_t& end) {
  constexpr std::int64_t kLongMax = 2147483647;
  constexpr std::int64_t kLongMin = -kLongMax - 1;
  std::size_t i = 0;
  while (i < text.size() && IsLeadingSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  const std::size_t digitsBegin = i;
  std::int64_t value = 0;
  // The cap is one above kLongMax so that -2147483648 can still be reached. Digits past the cap
  // are still consumed, which puts the end index after the whole number.
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    value = std::min<std::int64_t>(value * 10 + (text[i] - u'0'), kLongMax + 1);  // saturates, never overflows
  // Skipped spaces and a lone sign do not count as consumed: " +x" gives 0 with end 0.
  if (i == digitsBegin) {
    end = 0;
    return 0;
  }
  end = i;
  return negative ? std::max(-value, kLongMin) : std::min(value, kLongMax);
}

}  // namespace lumora
