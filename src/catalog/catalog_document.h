// The catalog server's three documents, and the cache document that the cache file and the
// built-in seed share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_model.h"

namespace lumora {

// Limits of the documents. String lengths count UTF-16 code units.
inline constexpr std::size_t kMaxTextUnits = 300;
inline constexpr std::size_t kMaxDescriptionUnits = 2000;
inline constexpr std::size_t kMaxCollections = 500;
inline constexpr std::size_t kMaxEntries = 5000;
inline constexpr std::size_t kMaxParts = 1000;
inline constexpr std::int32_t kMaxCount = 100000;
inline constexpr std::string_view kGuideSourceType = "bilibili-authorized";
inline constexpr int kCacheVersion = 1;

struct CatalogDocument {
  std::vector<CatalogItem> items;    // Categories and Entries
  std::optional<GuideRecord> guide;  // Guide
};

// Validates a server document. `expectedCategory` is used by Entries and Guide, `expectedSlug`
// by Guide. Throws std::invalid_argument for identity and part errors, std::length_error for
// size limits, and json::Error for text that is not JSON or lacks a required member. Invalid
// rows of the lists are skipped.
CatalogDocument ParseCatalogDocument(std::string_view text, CatalogDocumentKind kind,
                                     std::string_view expectedCategory, std::string_view expectedSlug);

// Reads a cache or seed document. Unlike the server lists it may not contain an invalid row.
// `checkedAt` is kept only when it lies in (0, now]. Throws like ParseCatalogDocument.
CatalogSnapshot ReadCatalogCacheDocument(std::string_view text, std::int64_t now);
CatalogSnapshot ReadCatalogCacheDocument(std::string_view text);  // now: the system clock

// The cache document of a snapshot as compact JSON (no trailing line feed).
std::string WriteCatalogCacheDocument(const CatalogSnapshot& snapshot);

// Seconds since 1970 by the system clock.
std::int64_t CatalogNow();

}  // namespace lumora
