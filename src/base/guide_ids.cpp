/*
 * Checks and builds the catalog's identifiers and paths as plain ASCII text, independent of
 * locale. The builders do no checking; IsValidCatalogPath splits a path and passes its pieces to
 * the collection and slug checks.
 */
#include "base/guide_ids.h"

namespace lumora {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

bool IsValidCollectionId(std::string_view id) {
  if (!id.starts_with(kCollectionIdPrefix)) return false;
  const std::string_view digits = id.substr(kCollectionIdPrefix.size());
  if (digits.empty() || digits.size() > kMaxCollectionDigits) return false;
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
  // The 21 characters are the 9 of "bilibili-" plus the 12 of a BV id, so SlugForBvid turns a
  // valid BV id into a valid slug. The loop covers the prefix too, hence the dash.
  if (slug.size() != kSlugLength || !slug.starts_with(kSlugPrefix)) return false;
  for (char c : slug)
    if (!IsDigit(c) && !IsLower(c) && c != '-') return false;
  return true;
}

std::string SlugForBvid(std::string_view bvid) {
  std::string slug = "bilibili-";
  for (char c : bvid) slug.push_back(IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c);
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
  // The separator test rejects names that merely begin like the root, such as "/catalogs".
  if (!path.starts_with(kCatalogRoot) || path.size() <= kCatalogRoot.size() || path[kCatalogRoot.size()] != '/')
    return CatalogPathKind::Invalid;
  const std::string_view rest = path.substr(kCatalogRoot.size() + 1);
  const std::size_t split = rest.find('/');
  // Without a second slash, split is npos and substr takes the whole rest. "/catalog/" leaves an
  // empty id, which is invalid.
  if (!IsValidCollectionId(rest.substr(0, split))) return CatalogPathKind::Invalid;
  if (split == std::string_view::npos) return CatalogPathKind::Collection;
  // A further slash stays in the slug part and fails there, as does the empty slug after a
  // trailing slash.
  return IsValidSlug(rest.substr(split + 1)) ? CatalogPathKind::Guide : CatalogPathKind::Invalid;
}

}  // namespace lumora
