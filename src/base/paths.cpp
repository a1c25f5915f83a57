/*
 * Splits and joins paths purely as text, without touching the file system, and accepts both slash
 * kinds on every platform.
 */
#include "base/paths.h"

#include "lumora/build_config.h"

namespace lumora {

bool IsPathSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

std::u16string DirectoryOf(std::u16string_view path) {
  std::size_t cut = path.size();
  while (cut > 0 && !IsPathSeparator(path[cut - 1])) --cut;
  // A trailing separator ends an empty last component, so "/a/b/" gives "/a/b".
  if (cut == 0) return {};
  const std::size_t separator = cut - 1;
  while (cut > 0 && IsPathSeparator(path[cut - 1])) --cut;
  if (cut == 0) return std::u16string(1, path[separator]);  // "/name"
  std::u16string directory(path.substr(0, cut));
  if (directory.back() == u':') directory.push_back(path[cut]);  // "C:\name": the drive's root
  return directory;
}

std::u16string JoinPath(std::u16string_view directory, std::u16string_view name) {
  std::u16string joined(directory);
  // An empty directory adds no separator, so the name stays relative.
  if (!joined.empty() && !IsPathSeparator(joined.back())) joined.push_back(build_config::kPathSeparator);
  joined.append(name);
  return joined;
}

}  // namespace lumora
