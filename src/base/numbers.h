// Decimal numbers in text that comes from headers, INI files, URLs and command lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace lumora {

inline constexpr std::size_t kAnyDigitCount = std::numeric_limits<std::size_t>::max();

// Text made of 1 to `maxDigits` ASCII digits and nothing else (no sign, no space), whose value
// is at most `max`; nothing otherwise.
std::optional<std::uint64_t> ParseDigits(std::u16string_view text, std::uint64_t max,
                                         std::size_t maxDigits = kAnyDigitCount);
std::optional<std::uint64_t> ParseDigits(std::string_view text, std::uint64_t max,
                                         std::size_t maxDigits = kAnyDigitCount);

// A base-10 integer at the start of the text, read as wcstol reads one on Windows: white space
// (space, TAB to CR) is skipped, then an optional sign and the digits; the value saturates at
// the limits of a 32-bit long. `end` is the index after the last digit, or 0 when there is no
// digit (nothing was consumed).
std::int64_t ParseLeadingInteger(std::u16string_view text, std::size_t& end);

}  // namespace lumora
