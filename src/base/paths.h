// Path text helpers for UTF-16 paths that come from the host or the platform.
#pragma once

#include <string>
#include <string_view>

namespace lumora {

// Everything before the last separator ('\\' or '/'); empty when there is none.
std::u16string DirectoryOf(std::u16string_view path);
// Joins with the platform's separator unless the directory already ends in one.
std::u16string JoinPath(std::u16string_view directory, std::u16string_view name);

}  // namespace lumora
