// File system access for UTF-16 paths.
#pragma once

namespace lumora::platform {

#if defined(_WIN32)
inline constexpr char16_t kPathSeparator = u'\\';
#else
inline constexpr char16_t kPathSeparator = u'/';
#endif

}  // namespace lumora::platform
