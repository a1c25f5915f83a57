// The catalog store: publishes immutable snapshots and refreshes them on its worker.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "catalog/atomic_shared_pointer.h"
#include "catalog/catalog_client.h"
#include "catalog/catalog_model.h"
#include "catalog/catalog_refresh.h"
#include "platform/module.h"
#include "transport/media_transport.h"

namespace lumora {

// Starts the refresh worker (stopping a previous one first). It loads the cache, else the seed,
// and then refreshes from the catalog server. An empty cache path: the cache is neither read
// nor written.
void StartCatalogStore(const std::u16string& cachePath, platform::ResourceBytes seed);
// Stops the worker (cancelling its reads) and joins it; the snapshot is empty afterwards.
void StopCatalogStore();

// The newest snapshot, or null before the first one and after stop. One atomic load; keep the
// returned reference for as long as you draw from it.
std::shared_ptr<const CatalogSnapshot> CurrentSnapshot();
// True while a refresh pass runs (and from start until the first pass ends).
bool IsRefreshing();
// Starts the next pass at once (ends the pause between passes, or the next one).
void RequestRefresh();

// The preview's video check, run on the preview's worker with the playback transport: the
// guide's BV id when the catalog server lists `partNo` for it. Fails silently when the
// transport's generation moved away from `generationAtStart` (the preview was stopped) or the
// read was cancelled; logs other failures.
std::optional<std::string> VerifyGuidePart(folio_browser::MediaTransport& transport,
                                           std::uint64_t generationAtStart, std::string_view collectionId,
                                           std::string_view slug, std::uint32_t partNo);

// The window's detail read: a guide read on the catalog transport.
std::shared_ptr<CatalogRead> StartDetailRead(folio_browser::MediaTransport& transport,
                                             std::string_view collectionId, std::string_view slug);
// Call once for a detail read seen done: logs the failure line (operation "detail") unless the
// status is 200 or 410. True when the read brought a guide.
bool FinishDetailRead(const CatalogRead& read);

struct CatalogStoreOptions {
  CatalogRefreshTiming timing;
  CatalogRefreshClocks clocks = CatalogRefreshClocks::System();
  // Bounds each list read of the worker's own transport.
  std::chrono::milliseconds requestDeadline = folio_browser::kRequestDeadline;
};

// The store behind the functions above (one static instance in the addon); tests make their
// own with other timing.
class CatalogStore {
 public:
  CatalogStore() = default;
  ~CatalogStore();
  CatalogStore(const CatalogStore&) = delete;
  CatalogStore& operator=(const CatalogStore&) = delete;

  void Start(std::u16string cachePath, platform::ResourceBytes seed, CatalogStoreOptions options = {});
  void Stop();

  std::shared_ptr<const CatalogSnapshot> Current() const { return snapshot_.Load(); }
  bool IsRefreshing() const { return refreshing_.load(std::memory_order_acquire); }
  void RequestRefresh();
  // Passes that reached their pause since the last start (lets tests wait for a pass).
  std::uint64_t PassesCompleted() const { return passes_.load(std::memory_order_acquire); }

 private:
  void Run(std::stop_token stop, std::u16string cachePath, platform::ResourceBytes seed,
           CatalogStoreOptions options);
  void RunPasses(std::stop_token stop, CatalogRefresher& refresher, const CatalogStoreOptions& options);

  AtomicSharedPointer<const CatalogSnapshot> snapshot_;
  std::atomic<bool> refreshing_{false};
  std::atomic<std::uint64_t> passes_{0};
  std::mutex lock_;
  std::condition_variable_any wake_;
  bool refreshRequested_ = false;
  std::jthread worker_;
};

}  // namespace lumora
