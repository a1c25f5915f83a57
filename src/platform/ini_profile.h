// Values in INI files, with the rules of the Windows private-profile functions: section and
// key names compared without regard to case, blanks around a value trimmed, and a write that
// creates the file, the section or the key as needed and keeps every other line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumora::platform {

// The read buffer in characters, terminator included: longer values are cut to one less.
inline constexpr std::size_t kProfileValueBuffer = 32;

// The value of the key, cut to kProfileValueBuffer - 1 characters; empty when the file, the
// section or the key is missing, or the value is empty.
std::u16string ReadIniValue(std::u16string_view path, std::u16string_view section, std::u16string_view key);

// False when the file cannot be created or written (a missing directory is not created).
bool WriteIniValue(std::u16string_view path, std::u16string_view section, std::u16string_view key,
                        std::u16string_view value);

}  // namespace lumora::platform
