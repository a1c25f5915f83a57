// The refresh worker's passes, apart from its thread: start-up from the cache or the seed, full
// and partial passes over the catalog server's lists, publishing on change and saving the cache.
// Lists are fetched through a callback and time comes from injectable clocks, so the rules can
// be run without a network or real waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_model.h"
#include "platform/module.h"

namespace lumora {

struct CatalogRefreshTiming {
  // Pause between passes, cut short by a refresh request or stop.
  std::chrono::steady_clock::duration pause = std::chrono::seconds(300);
  // Age of checkedAt (wall clock, seconds) from which a pass fetches every collection.
  std::int64_t fullAgeSeconds = 21600;
  // Least time from the start of one full pass to the start of the next.
  std::chrono::steady_clock::duration fullSpacing = std::chrono::seconds(1800);
};

struct CatalogRefreshClocks {
  std::function<std::int64_t()> wallSeconds;  // seconds since 1970
  std::function<std::chrono::steady_clock::time_point()> steadyNow;

  static CatalogRefreshClocks System();
};

// The part of a finished list read that the worker uses.
struct CatalogListResult {
  std::uint32_t status = 502;
  std::uint32_t httpStatus = 0;
  std::uint32_t winhttpError = 0;
  std::vector<CatalogItem> items;
};

// Fetches the collection list (empty category) or one collection's entries; blocks until done.
using CatalogListFetch = std::function<CatalogListResult(const std::string& category)>;
using CatalogStopTest = std::function<bool()>;
using CatalogPublish = std::function<void(std::shared_ptr<const CatalogSnapshot>)>;

class CatalogRefresher {
 public:
  enum class PassEnd { Done, ListFailed, Stopped };

  CatalogRefresher(std::u16string cachePath, CatalogRefreshTiming timing, CatalogRefreshClocks clocks,
                   CatalogPublish publish);

  // Loads the cache, else the seed, else nothing; publishes what was loaded and saves it when
  // the cache file does not hold it yet.
  void StartUp(platform::ResourceBytes seed, const CatalogStopTest& stop);

  // One pass: the collection list, then the entries that are due. Publishes only on change.
  // Stopped: nothing of the pass was adopted, published or saved.
  PassEnd RunPass(const CatalogListFetch& fetch, const CatalogStopTest& stop);

  // Writes the cache when it lags behind and a snapshot exists; a failure is logged and retried
  // at the next save.
  void SaveStep(const CatalogStopTest& stop);

  const CatalogSnapshot& Working() const { return working_; }
  bool NeedsSave() const { return needsSave_; }
  bool HasPublished() const { return published_; }
  bool LastPassFull() const { return lastPassFull_; }

 private:
  void Publish(const CatalogSnapshot& data);

  const std::u16string cachePath_;
  const CatalogRefreshTiming timing_;
  const CatalogRefreshClocks clocks_;
  const CatalogPublish publish_;

  CatalogSnapshot working_;
  bool needsSave_ = false;
  bool published_ = false;
  bool lastPassFull_ = false;
  std::chrono::steady_clock::time_point nextFullRefresh_ = std::chrono::steady_clock::time_point::min();
};

}  // namespace lumora
