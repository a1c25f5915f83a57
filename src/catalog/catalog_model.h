// The catalog's records and the helpers over them. The identity rules and catalog paths live
// in base/guide_ids.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/guide_ids.h"

namespace lumora {

// One row of a list. In a collection list `id` is the collection id and `count` the number of
// entries the server announces; in an entry list `id` is the guide's slug and `count` is 0.
struct CatalogItem {
  std::string id;
  std::string title;
  std::int32_t count = 0;

  friend bool operator==(const CatalogItem&, const CatalogItem&) = default;
};

// One state of the whole catalog. Published snapshots are never modified.
struct CatalogSnapshot {
  std::vector<CatalogItem> categories;
  // Keyed by collection id (byte-wise order). A collection without a key has no entries loaded.
  std::map<std::string, std::vector<CatalogItem>> entries;
  // Seconds since 1970 of the last full refresh that succeeded for every collection; 0: never.
  std::int64_t checkedAt = 0;
};

// Same collections and entries; `checkedAt` is not compared, so a refresh that only advanced
// it counts as no change.
bool operator==(const CatalogSnapshot& a, const CatalogSnapshot& b);

struct GuidePart {
  std::uint32_t partNo = 0;
  std::string partTitle;

  friend bool operator==(const GuidePart&, const GuidePart&) = default;
};

struct GuideRecord {
  std::string title;
  std::string description;
  std::string bvid;  // as the server sent it; its lower-cased form matches the guide's slug
  std::string creatorName;
  std::string publicationTime;
  std::vector<GuidePart> parts;  // strictly increasing partNo

  friend bool operator==(const GuideRecord&, const GuideRecord&) = default;
};

// The values travel in catalog reads.
enum class CatalogDocumentKind : std::uint32_t { Categories = 0, Entries = 1, Guide = 2 };

inline constexpr std::uint32_t kMaxPartNo = 1000;

// The search match of the catalog browser: the query without leading and trailing spaces
// occurs in the title, ASCII letters compared without case and every other byte exactly.
bool TitleMatches(std::string_view title, std::string_view query);

// The video's page on the video service for part `partNo`; empty when either is invalid.
std::u16string VideoPageUrl(std::string_view bvid, std::int64_t partNo);

}  // namespace lumora
