/*
 * Maps catalog paths to server URLs and checks URLs by running the same mapping backwards.
 * IsCatalogUrl extracts the path a URL would have come from, rebuilds the URL with
 * CatalogUrlForPath and demands an exact match, so the path rules live in one place and a new URL
 * form must be added to both functions.
 */
#include "transport/catalog_url.h"

#include <algorithm>

#include "base/guide_ids.h"
#include "lumora/build_config.h"

namespace lumora {

namespace {

// Catalog URLs are ASCII by construction.
std::u16string Widen(std::string_view text) { return std::u16string(text.begin(), text.end()); }

bool NarrowAscii(std::u16string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (char16_t c : text) {
    // Wider characters are refused, not cut down, because a truncated one could turn into a valid
    // ASCII character and pass the path check.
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
  // After "/catalog/": the collection id, or the collection id, '/' and the slug.
  const std::string_view rest = path.substr(std::min(path.size(), kCatalogRoot.size() + 1));
  // The kind decides the form: "/catalog/a" becomes "?category=a" and "/catalog/a/b" becomes
  // "/a/b", both after the base URL.
  switch (IsValidCatalogPath(path)) {
    case CatalogPathKind::CollectionList: return CatalogBaseUrl() + u"?topic=bilibili";
    case CatalogPathKind::Collection: return CatalogBaseUrl() + u"?category=" + Widen(rest);
    case CatalogPathKind::Guide: return CatalogBaseUrl() + u"/" + Widen(rest);
    case CatalogPathKind::Invalid: break;
  }
  return {};
}

bool IsCatalogUrl(std::u16string_view url) {
  const std::u16string base = CatalogBaseUrl();
  // The list URL continues with "?topic=", which neither branch below handles, so it is compared
  // whole.
  if (url == CatalogUrlForPath("/catalog")) return true;
  if (url.size() <= base.size() || url.substr(0, base.size()) != base) return false;
  const std::u16string_view rest = url.substr(base.size());
  std::string text;
  constexpr std::u16string_view kCategory = u"?category=";
  if (rest.substr(0, kCategory.size()) == kCategory) {
    if (!NarrowAscii(rest.substr(kCategory.size()), text)) return false;
    // Rebuilding also catches a mixed form: "?category=a/b" yields the path "/catalog/a/b", whose
    // URL ends in "/a/b" and so differs.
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
