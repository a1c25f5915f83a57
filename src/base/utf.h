// UTF-8 and UTF-16 conversions for text that crosses into paths, the platform and JSON limits.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// Strict: any invalid sequence (bad lead or continuation byte, overlong form, surrogate code
// point, value above U+10FFFF, truncated sequence) rejects the whole text.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace lumora
