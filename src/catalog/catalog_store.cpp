#include "catalog/catalog_store.h"

#include <atomic>

namespace lumora {
namespace {

std::atomic<std::shared_ptr<const CatalogSnapshot>> g_snapshot;
std::atomic<bool> g_refreshing{false};

}  // namespace

// The refresh worker follows in the next change; until then the store stays empty.
void StartCatalogStore(const std::u16string&, platform::ResourceBytes) {}
void StopCatalogStore() { g_snapshot.store(nullptr); }

std::shared_ptr<const CatalogSnapshot> CurrentSnapshot() { return g_snapshot.load(std::memory_order_acquire); }
bool IsRefreshing() { return g_refreshing.load(std::memory_order_acquire); }
void RequestRefresh() {}

std::optional<std::string> VerifyGuidePart(folio_browser::MediaTransport&, std::uint64_t, std::string_view,
                                           std::string_view, std::uint32_t) {
  return std::nullopt;
}

std::shared_ptr<CatalogRead> StartDetailRead(folio_browser::MediaTransport& transport, std::string_view collectionId,
                                             std::string_view slug) {
  return StartCatalogRead(transport, CatalogDocumentKind::Guide, collectionId, slug);
}

bool FinishDetailRead(const CatalogRead& read) {
  if (read.status == folio_browser::kStatusCatalogOk) return read.guide.has_value();
  if (read.status != folio_browser::kStatusCancelledInQueue) LogCatalogOperation("detail", read);
  return false;
}

}  // namespace lumora
