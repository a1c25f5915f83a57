// Path text helpers for UTF-16 paths that come from the host or the platform.
#pragma once

#include <string>
#include <string_view>

namespace lumora {

bool IsPathSeparator(char16_t c);

// The directory part of a path: everything before its last component, without the separators
// in between. A root keeps its separator ("/x" gives "/", "C:\x" gives "C:\"), so that a name
// joined to the result stays where it was. Empty when the path has no separator.
std::u16string DirectoryOf(std::u16string_view path);
// Joins with the platform's separator unless the directory already ends in one.
std::u16string JoinPath(std::u16string_view directory, std::u16string_view name);

}  // namespace lumora
