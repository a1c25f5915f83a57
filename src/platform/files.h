// File system access for UTF-16 paths.
#pragma once

#include <string>
#include <string_view>

namespace lumora::platform {

#if defined(_WIN32)
inline constexpr char16_t kPathSeparator = u'\\';
#else
inline constexpr char16_t kPathSeparator = u'/';
#endif

// Creates the directory and every missing parent; true when it exists afterwards.
bool CreateDirectories(std::u16string_view path);

}  // namespace lumora::platform
