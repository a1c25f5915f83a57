#include "catalog/catalog_model.h"

#include "lumora/build_config.h"

namespace lumora {
namespace {

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool operator==(const CatalogSnapshot& a, const CatalogSnapshot& b) {
  return a.categories == b.categories && a.entries == b.entries;
}

bool TitleMatches(std::string_view title, std::string_view query) {
  const std::size_t first = query.find_first_not_of(' ');
  if (first == std::string_view::npos) return true;
  query = query.substr(first, query.find_last_not_of(' ') - first + 1);
  if (query.size() > title.size()) return false;
  for (std::size_t start = 0; start + query.size() <= title.size(); ++start) {
    std::size_t k = 0;
    while (k < query.size() && FoldAscii(title[start + k]) == FoldAscii(query[k])) ++k;
    if (k == query.size()) return true;
  }
  return false;
}

std::u16string VideoPageUrl(std::string_view bvid, std::int64_t partNo) {
  if (!IsValidBvid(bvid) || partNo < 1 || partNo > kMaxPartNo) return {};
  std::string url(build_config::kWebOrigin);
  url.append("/video/").append(bvid).append("?p=").append(std::to_string(partNo));
  // The origin is a build setting and the rest is ASCII, so a byte-wise widening is exact
  // for ASCII; anything else is not an address this function hands out.
  std::u16string wide;
  wide.reserve(url.size());
  for (char c : url) {
    if (static_cast<unsigned char>(c) >= 0x80) return {};
    wide.push_back(static_cast<char16_t>(c));
  }
  return wide;
}

}  // namespace lumora
