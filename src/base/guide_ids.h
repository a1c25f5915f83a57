// The identity rules of the catalog: collection ids, BV ids, slugs, and the catalog paths
// built from them. Low in the layers so that the catalog and its URL policy share one copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumora {

inline constexpr std::string_view kCollectionIdPrefix = "bilibili-7390215846-c-";
inline constexpr std::size_t kMaxCollectionDigits = 20;
inline constexpr std::string_view kSlugPrefix = "bilibili-bv";
inline constexpr std::size_t kSlugLength = 21;
inline constexpr std::size_t kBvidLength = 12;

bool IsValidCollectionId(std::string_view id);
bool IsValidBvid(std::string_view bvid);
bool IsValidSlug(std::string_view slug);
// "bilibili-" and the BV id with A-Z lowered. The BV id's letter case cannot be recovered
// from a slug.
std::string SlugForBvid(std::string_view bvid);

enum class CatalogPathKind { Invalid, CollectionList, Collection, Guide };

inline constexpr std::string_view kCatalogRoot = "/catalog";

// "/catalog", "/catalog/<collection>" or "/catalog/<collection>/<slug>"; empty arguments are
// left out. Nothing is escaped: valid pieces need no escaping, and invalid ones make the path
// invalid.
std::string CatalogPath(std::string_view collectionId, std::string_view slug);
CatalogPathKind IsValidCatalogPath(std::string_view path);

}  // namespace lumora
