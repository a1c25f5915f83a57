#include "base/paths.h"

#include "lumora/build_config.h"

namespace lumora {

std::u16string DirectoryOf(std::u16string_view path) {
  const std::size_t cut = path.find_last_of(u"\\/");
  if (cut == std::u16string_view::npos) return {};
  return std::u16string(path.substr(0, cut));
}

std::u16string JoinPath(std::u16string_view directory, std::u16string_view name) {
  std::u16string joined(directory);
  if (!joined.empty() && joined.back() != u'\\' && joined.back() != u'/')
    joined.push_back(build_config::kPathSeparator);
  joined.append(name);
  return joined;
}

}  // namespace lumora
