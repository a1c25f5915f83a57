// The full path of the addon library's own file.
#pragma once

#include <string>

namespace lumora::platform {

// Longest module path accepted, in UTF-16 units (the Windows extended path limit).
inline constexpr std::size_t kMaxModulePath = 32767;

// Empty when the path cannot be found or is longer than kMaxModulePath.
std::u16string ModuleFileName();

}  // namespace lumora::platform
