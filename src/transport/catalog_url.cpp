#include "transport/catalog_url.h"

#include "lumora/build_config.h"

namespace lumora {

namespace {

constexpr std::string_view kCollectionPrefix = "bilibili-7390215846-c-";
constexpr std::string_view kSlugPrefix = "bilibili-bv";
constexpr std::size_t kSlugLength = 21;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsValidCollectionId(std::string_view id) {
  if (id.substr(0, kCollectionPrefix.size()) != kCollectionPrefix) return false;
  const std::string_view digits = id.substr(kCollectionPrefix.size());
  if (digits.empty() || digits.size() > 20) return false;
  for (char c : digits)
    if (!IsDigit(c)) return false;
  return true;
}

bool IsValidSlug(std::string_view slug) {
  if (slug.size() != kSlugLength || slug.substr(0, kSlugPrefix.size()) != kSlugPrefix) return false;
  for (char c : slug)
    if (!(IsDigit(c) || (c >= 'a' && c <= 'z') || c == '-')) return false;
  return true;
}

// Catalog URLs are ASCII by construction.
std::u16string Widen(std::string_view text) { return std::u16string(text.begin(), text.end()); }

bool NarrowAscii(std::u16string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c == 0 || c > 0x7F) return false;
    out.push_back(static_cast<char>(c));
  }
  return true;
}

}  // namespace

std::u16string CatalogBaseUrl() {
  return Widen(build_config::kCatalogOrigin) + Widen(build_config::kCatalogPath);
}

std::u16string CatalogUrlForPath(std::string_view path) {
  constexpr std::string_view kRoot = "/catalog";
  constexpr std::string_view kPrefix = "/catalog/";
  if (path == kRoot) return CatalogBaseUrl() + u"?topic=bilibili";
  if (path.size() < kPrefix.size() || path.substr(0, kPrefix.size()) != kPrefix) return {};
  const std::string_view rest = path.substr(kPrefix.size());
  const std::size_t slash = rest.find('/');
  const std::string_view collection = rest.substr(0, slash);
  if (!IsValidCollectionId(collection)) return {};
  if (slash == std::string_view::npos) return CatalogBaseUrl() + u"?category=" + Widen(collection);
  const std::string_view slug = rest.substr(slash + 1);
  if (!IsValidSlug(slug)) return {};
  return CatalogBaseUrl() + u"/" + Widen(collection) + u"/" + Widen(slug);
}

bool IsCatalogUrl(std::u16string_view url) {
  const std::u16string base = CatalogBaseUrl();
  if (url == CatalogUrlForPath("/catalog")) return true;
  if (url.size() <= base.size() || url.substr(0, base.size()) != base) return false;
  const std::u16string_view rest = url.substr(base.size());
  std::string text;
  constexpr std::u16string_view kCategory = u"?category=";
  if (rest.substr(0, kCategory.size()) == kCategory) {
    if (!NarrowAscii(rest.substr(kCategory.size()), text)) return false;
    const std::u16string expected = CatalogUrlForPath("/catalog/" + text);
    return !expected.empty() && url == expected;
  }
  if (rest.front() == u'/') {
    if (!NarrowAscii(rest, text)) return false;
    const std::u16string expected = CatalogUrlForPath("/catalog" + text);
    return !expected.empty() && url == expected;
  }
  return false;
}

}  // namespace lumora
