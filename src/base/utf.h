// UTF-8 and UTF-16: the one decoder of UTF-8 sequences, and the conversions for text that
// crosses into paths, the platform and the JSON limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

struct Utf8Char {
  std::uint32_t codePoint = 0;
  std::size_t length = 0;  // bytes; 0 when the bytes are no valid sequence
};

// The sequence at text[at] by the ranges of RFC 3629: no overlong forms, nothing above
// U+10FFFF, and no surrogate code points unless `surrogates` allows their three-byte forms
// (the generalised UTF-8 in which the JSON reader keeps unpaired surrogate escapes).
Utf8Char DecodeUtf8(std::string_view text, std::size_t at, bool surrogates = false);

// True when the whole text is strict UTF-8.
bool IsValidUtf8(std::string_view text);

// Appends the UTF-8 form of a code point up to U+10FFFF (a surrogate gets its three-byte form).
void AppendUtf8(std::string& out, std::uint32_t codePoint);

inline constexpr std::uint32_t kReplacementCharacter = 0xFFFD;
inline bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Strict: any invalid sequence (bad lead or continuation byte, overlong form, surrogate code
// point, value above U+10FFFF, truncated sequence) rejects the whole text.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace lumora
