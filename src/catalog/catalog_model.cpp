#include "catalog/catalog_model.h"

#include "lumora/build_config.h"

namespace lumora {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
char FoldAscii(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr std::string_view kCatalogRoot = "/catalog";

}  // namespace

bool operator==(const CatalogSnapshot& a, const CatalogSnapshot& b) {
  return a.categories == b.categories && a.entries == b.entries;
}

bool IsValidCollectionId(std::string_view id) {
  if (!id.starts_with(kCollectionIdPrefix)) return false;
  const std::string_view digits = id.substr(kCollectionIdPrefix.size());
  if (digits.empty() || digits.size() > 20) return false;
  for (char c : digits)
    if (!IsDigit(c)) return false;
  return true;
}

bool IsValidBvid(std::string_view bvid) {
  if (bvid.size() != kBvidLength || !bvid.starts_with("BV")) return false;
  for (char c : bvid.substr(2))
    if (!IsDigit(c) && !IsLower(c) && !IsUpper(c)) return false;
  return true;
}

bool IsValidSlug(std::string_view slug) {
  if (slug.size() != kSlugLength || !slug.starts_with(kSlugPrefix)) return false;
  for (char c : slug)
    if (!IsDigit(c) && !IsLower(c) && c != '-') return false;
  return true;
}

std::string SlugForBvid(std::string_view bvid) {
  std::string slug = "bilibili-";
  for (char c : bvid) slug.push_back(FoldAscii(c));
  return slug;
}

std::string CatalogPath(std::string_view collectionId, std::string_view slug) {
  std::string path(kCatalogRoot);
  if (!collectionId.empty()) path.append("/").append(collectionId);
  if (!slug.empty()) path.append("/").append(slug);
  return path;
}

CatalogPathKind IsValidCatalogPath(std::string_view path) {
  if (path == kCatalogRoot) return CatalogPathKind::CollectionList;
  if (!path.starts_with(kCatalogRoot) || path.size() <= kCatalogRoot.size() || path[kCatalogRoot.size()] != '/')
    return CatalogPathKind::Invalid;
  const std::string_view rest = path.substr(kCatalogRoot.size() + 1);
  const std::size_t split = rest.find('/');
  if (!IsValidCollectionId(rest.substr(0, split))) return CatalogPathKind::Invalid;
  if (split == std::string_view::npos) return CatalogPathKind::Collection;
  return IsValidSlug(rest.substr(split + 1)) ? CatalogPathKind::Guide : CatalogPathKind::Invalid;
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
