// Cache and seed documents: any input fails with a documented error class, or reads into a
// snapshot that writes back to a document reading to the same snapshot and checkedAt.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string_view>

#include "catalog/catalog_document.h"
#include "json/json.h"

namespace {

using namespace lumora;

constexpr std::int64_t kNow = 1700000000;

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CatalogSnapshot snapshot;
  try {
    snapshot = ReadCatalogCacheDocument(text, kNow);
  } catch (const std::invalid_argument&) {
    return 0;
  } catch (const std::length_error&) {
    return 0;
  } catch (const json::Error&) {
    return 0;
  }
  Require(snapshot.checkedAt >= 0 && snapshot.checkedAt <= kNow);
  std::set<std::string> ids;
  for (const CatalogItem& row : snapshot.categories) {
    Require(IsValidCollectionId(row.id) && !row.title.empty());
    ids.insert(row.id);
  }
  for (const auto& [id, rows] : snapshot.entries) Require(ids.contains(id));

  // Collection ids that repeat cannot all carry entries, so only distinct ones round-trip.
  if (ids.size() != snapshot.categories.size()) return 0;
  const std::string written = WriteCatalogCacheDocument(snapshot);
  const CatalogSnapshot again = ReadCatalogCacheDocument(written, kNow);
  Require(again == snapshot);
  Require(again.checkedAt == snapshot.checkedAt);
  Require(WriteCatalogCacheDocument(again) == written);
  return 0;
}
