// Small catalogs for the store's tests, and the server documents and cache text that carry them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog/catalog_model.h"

namespace lumora::test {

// Every id, row key and map key in these fixtures is built here, so the rows in `categories` and
// the keys in `entries` agree: CollectionId(1) is "bilibili-7390215846-c-1" wherever it appears.
inline std::string CollectionId(int n) { return "bilibili-7390215846-c-" + std::to_string(n); }

// A valid slug for entry `i` of collection `n`.
inline std::string EntrySlug(int n, int i) {
  // Four digits, six digits and the terminator need 11 bytes. The remainders in the call below
  // keep any argument within the 16.
  char tail[16];
  std::snprintf(tail, sizeof tail, "%04d%06d", n % 10000, i % 1000000);
  // EntrySlug(1, 2) gives "bilibili-bv0001000002". Slugs repeat for collections 10000 apart and
  // for entries 1000000 apart.
  return std::string("bilibili-bv") + tail;
}

// The slugs depend only on `n` and `i`, so a different `titlePrefix` gives the same entries under
// new titles. Entry rows carry a count of 0; only collection rows use that field.
inline std::vector<CatalogItem> Entries(int n, int count, const std::string& titlePrefix = "Video") {
  std::vector<CatalogItem> rows;
  for (int i = 0; i < count; ++i) rows.push_back({EntrySlug(n, i), titlePrefix + " " + std::to_string(i), 0});
  return rows;
}

// Collections 1..counts.size() with counts[i] entries each, all loaded.
inline CatalogSnapshot MakeCatalog(const std::vector<int>& counts, std::int64_t checkedAt = 0) {
  CatalogSnapshot catalog;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    catalog.categories.push_back({CollectionId(n), "Collection " + std::to_string(n), counts[i]});
    // A count of 0 still creates the key with an empty list, which snapshot equality tells apart
    // from a missing key.
    catalog.entries[CollectionId(n)] = Entries(n, counts[i]);
  }
  catalog.checkedAt = checkedAt;
  return catalog;
}

inline std::string CategoriesDocument(const std::vector<CatalogItem>& rows) {
  // Starting from array() keeps an empty `rows` as [] in the text; a default json value would be
  // written as null.
  nlohmann::json list = nlohmann::json::array();
  for (const CatalogItem& row : rows) list.push_back({{"category", row.id}, {"title", row.title}, {"count", row.count}});
  return nlohmann::json{{"categories", list}}.dump();
}

inline std::string EntriesDocument(const std::string& collection, const std::vector<CatalogItem>& rows) {
  nlohmann::json list = nlohmann::json::array();
  // The collection id is repeated in each row, and the row's count is left out.
  for (const CatalogItem& row : rows) list.push_back({{"category", collection}, {"slug", row.id}, {"title", row.title}});
  return nlohmann::json{{"entries", list}}.dump();
}

// A guide document; the BV id is the slug's tail with "BV" in front.
inline std::string GuideDocument(const std::string& collection, const std::string& slug,
                                 const std::vector<std::uint32_t>& parts) {
  nlohmann::json partList = nlohmann::json::array();
  for (std::uint32_t part : parts) partList.push_back({{"partNo", part}, {"partTitle", "P" + std::to_string(part)}});
  // substr(11) skips "bilibili-bv", nine characters plus two, so "bilibili-bv0001000002" yields
  // the id "BV0001000002". A slug shorter than 11 characters makes substr throw std::out_of_range.
  return nlohmann::json{{"category", collection},
                        {"slug", slug},
                        {"sourceType", "bilibili-authorized"},
                        {"title", "Guide " + slug},
                        {"description", ""},
                        {"bilibili",
                         {{"bvid", "BV" + slug.substr(11)},
                          {"creatorName", "Creator"},
                          {"publicationTime", "2024-01-01"},
                          {"parts", partList}}}}
      .dump();
}

}  // namespace lumora::test
