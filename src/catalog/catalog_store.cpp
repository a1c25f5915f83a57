/*
 * Runs the catalog's background worker and gives the rest of the program its current snapshot,
 * along with guide reads made on a caller's transport. Start launches a thread that loads stored
 * data first and then repeats refresh passes, pausing between them until the time is up, a refresh
 * is requested or a stop arrives. Snapshots reach readers through `snapshot_`, while `lock_`
 * guards the refresh request. The free functions at the end forward to one global store or perform
 * guide reads, which do not touch that store.
 */
#include "catalog/catalog_store.h"

#include <exception>
#include <utility>

#include "base/log.h"

namespace lumora {
namespace {

CatalogStore g_store;

// Blocks the worker until the read ends. A stop during the wait is handled by the cancel callback
// in RunPasses; the test passed here covers a stop that came just before the read was queued.
CatalogListResult FetchList(folio_browser::MediaTransport& transport, const std::stop_token& stop,
                            const std::string& category) {
  const CatalogDocumentKind kind = category.empty() ? CatalogDocumentKind::Categories : CatalogDocumentKind::Entries;
  std::shared_ptr<CatalogRead> read =
      StartStoppableCatalogRead(transport, kind, category, {}, [&stop] { return stop.stop_requested(); });
  read->Wait();
  return {read->status, read->httpStatus, read->winhttpError, std::move(read->items)};
}

}  // namespace

CatalogStore::~CatalogStore() { Stop(); }

// Stops an earlier worker first, so two never publish into the same store. `refreshing_` is set
// before the thread exists, so a caller asking right after Start already sees a refresh under way.
// `worker_` itself has no lock, so calls to Start and Stop must not overlap.
void CatalogStore::Start(std::u16string cachePath, platform::ResourceBytes seed, CatalogStoreOptions options) {
  Stop();
  passes_.store(0, std::memory_order_release);
  refreshing_.store(true, std::memory_order_release);
  worker_ = std::jthread([this, path = std::move(cachePath), seed, opts = std::move(options)](
                             std::stop_token stop) mutable { Run(std::move(stop), std::move(path), seed, std::move(opts)); });
}

void CatalogStore::Stop() {
  if (worker_.joinable()) {
    // The stop request both wakes the pause and cancels a blocked read, which keeps the join
    // short.
    worker_.request_stop();
    worker_.join();
  }
  worker_ = std::jthread();
  // Cleared after the join, since a worker still running could publish again. Dropping the pending
  // request keeps it from shortening the first pause of a later Start.
  snapshot_.Store(nullptr);
  std::lock_guard<std::mutex> guard(lock_);
  refreshRequested_ = false;
}

void CatalogStore::RequestRefresh() {
  {
    // Changing the flag under the lock prevents a lost wake-up between the worker's test and its
    // sleep. Several requests before the worker looks merge into one pass.
    std::lock_guard<std::mutex> guard(lock_);
    refreshRequested_ = true;
  }
  wake_.notify_all();
}

void CatalogStore::Run(std::stop_token stop, std::u16string cachePath, platform::ResourceBytes seed,
                       CatalogStoreOptions options) {
  try {
    // The JSON reader needs no Windows Runtime apartment, so the thread sets none up.
    CatalogRefresher refresher(std::move(cachePath), options.timing, options.clocks,
                               [this](std::shared_ptr<const CatalogSnapshot> snapshot) {
                                 snapshot_.Store(std::move(snapshot));
                               });
    // Stored data is published before the transport is created, so readers need not wait for the
    // network.
    refresher.StartUp(seed, [&stop] { return stop.stop_requested(); });
    RunPasses(stop, refresher, options);
  } catch (...) {
    // An exception ends the passes until the next Start, but the last published snapshot stays
    // available until Stop.
    LogPrint(kLogFailure, "catalog cache stage=worker-error");
  }
  // Also covers a stopped pass, which leaves the loop with the flag still true.
  refreshing_.store(false, std::memory_order_release);
}

void CatalogStore::RunPasses(std::stop_token stop, CatalogRefresher& refresher, const CatalogStoreOptions& options) {
  folio_browser::MediaTransport transport(folio_browser::SystemProxy, nullptr, options.requestDeadline);
  {
    // Stopping cancels the worker's reads, so a read it blocks on ends promptly.
    std::stop_callback cancelReads(stop, [&transport] { transport.CancelAll(); });
    const CatalogStopTest stopTest = [&stop] { return stop.stop_requested(); };
    const CatalogListFetch fetch = [&](const std::string& category) { return FetchList(transport, stop, category); };
    while (!stop.stop_requested()) {
      refreshing_.store(true, std::memory_order_release);
      if (refresher.RunPass(fetch, stopTest) == CatalogRefresher::PassEnd::Stopped) break;
      // Runs after a failed list too, which gives an earlier failed cache write another try.
      refresher.SaveStep(stopTest);
      refreshing_.store(false, std::memory_order_release);
      passes_.fetch_add(1, std::memory_order_acq_rel);

      std::unique_lock<std::mutex> guard(lock_);
      wake_.wait_for(guard, stop, options.timing.pause, [this] { return refreshRequested_; });
      // Cleared before the next pass begins, so a request made during that pass stays set and
      // skips the following pause.
      refreshRequested_ = false;
    }
  }
  transport.Shutdown();
}

void StartCatalogStore(const std::u16string& cachePath, platform::ResourceBytes seed) {
  g_store.Start(cachePath, seed);
}
void StopCatalogStore() { g_store.Stop(); }
std::shared_ptr<const CatalogSnapshot> CurrentSnapshot() { return g_store.Current(); }
bool IsRefreshing() { return g_store.IsRefreshing(); }
void RequestRefresh() { g_store.RequestRefresh(); }

std::optional<std::string> VerifyGuidePart(folio_browser::MediaTransport& transport, std::uint64_t generationAtStart,
                                           std::string_view collectionId, std::string_view slug,
                                           std::uint32_t partNo) {
  // A changed generation means the caller's operation was cancelled. It is tested before the read
  // and again after the wait, so a result that arrives late is dropped without a log line.
  auto stopped = [&transport, generationAtStart] { return transport.CurrentGeneration() != generationAtStart; };
  if (stopped()) return std::nullopt;
  std::shared_ptr<CatalogRead> read =
      StartStoppableCatalogRead(transport, CatalogDocumentKind::Guide, collectionId, slug, stopped);
  read->Wait();
  if (transport.CurrentGeneration() != generationAtStart) return std::nullopt;
  if (read->status == folio_browser::kStatusCatalogOk) {
    if (read->guide) {
      // Returns the id as the server spelled it, because the slug holds a lower-cased form from
      // which the original letters cannot be recovered.
      for (const GuidePart& part : read->guide->parts)
        if (part.partNo == partNo) return read->guide->bvid;
    }
    LogPrint(kLogFailure, "catalog operation=verify-video stage=missing-part part=%u", static_cast<unsigned>(partNo));
    return std::nullopt;
  }
  if (read->status == folio_browser::kStatusCancelledInQueue) return std::nullopt;
  LogCatalogOperation("verify-video", *read);
  return std::nullopt;
}

std::shared_ptr<CatalogRead> StartDetailRead(folio_browser::MediaTransport& transport, std::string_view collectionId,
                                             std::string_view slug) {
  return StartCatalogRead(transport, CatalogDocumentKind::Guide, collectionId, slug);
}

// Expects a finished read. Cancellation returns false quietly, while other failures are logged.
bool FinishDetailRead(const CatalogRead& read) {
  if (read.status == folio_browser::kStatusCatalogOk) return read.guide.has_value();
  if (read.status != folio_browser::kStatusCancelledInQueue) LogCatalogOperation("detail", read);
  return false;
}

}  // namespace lumora
