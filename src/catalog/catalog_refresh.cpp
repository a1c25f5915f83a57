/*
 * Keeps a working copy of the catalog in step with the server and decides when to publish and save
 * it. StartUp fills the copy from disk or the seed, then RunPass builds a separate `next` snapshot
 * and adopts it at the end, so leaving early changes no catalog data. SaveStep is a separate call
 * after a pass, and `needsSave_` carries unsaved work over to it.
 */
#include "catalog/catalog_refresh.h"

#include <exception>
#include <utility>

#include "catalog/catalog_cache.h"
#include "catalog/catalog_document.h"
#include "base/log.h"

namespace lumora {

CatalogRefreshClocks CatalogRefreshClocks::System() {
  return {&CatalogNow, [] { return std::chrono::steady_clock::now(); }};
}

CatalogRefresher::CatalogRefresher(std::u16string cachePath, CatalogRefreshTiming timing,
                                   CatalogRefreshClocks clocks, CatalogPublish publish)
    : cachePath_(std::move(cachePath)), timing_(timing), clocks_(std::move(clocks)), publish_(std::move(publish)) {}

// Publishes a copy, so later changes to `working_` cannot reach readers holding the shared
// snapshot.
void CatalogRefresher::Publish(const CatalogSnapshot& data) {
  publish_(std::make_shared<const CatalogSnapshot>(data));
  published_ = true;
}

void CatalogRefresher::StartUp(platform::ResourceBytes seed, const CatalogStopTest& stop) {
  CatalogStartup startup = LoadCatalogAtStartup(cachePath_, seed);
  working_ = std::move(startup.data);
  needsSave_ = startup.needsSave;
  if (startup.loaded) Publish(working_);
  SaveStep(stop);
}

CatalogRefresher::PassEnd CatalogRefresher::RunPass(const CatalogListFetch& fetch, const CatalogStopTest& stop) {
  CatalogListResult list = fetch(std::string());
  if (list.status != 200 || stop()) {
    if (stop()) return PassEnd::Stopped;
    LogPrint(kLogFailure, "catalog cache stage=refresh-failed status=%u http=%u winhttp=%u",
             static_cast<unsigned>(list.status), static_cast<unsigned>(list.httpStatus),
             static_cast<unsigned>(list.winhttpError));
    return PassEnd::ListFailed;
  }

  const std::int64_t now = clocks_.wallSeconds();
  const auto steadyNow = clocks_.steadyNow();
  // Both clocks must agree. A failed collection leaves checkedAt old, so age alone would make the
  // next pass full again; the spacing holds that back. With checkedAt 0 the age is the whole time
  // since 1970, so the age test passes.
  const bool full = now - working_.checkedAt >= timing_.fullAgeSeconds && steadyNow >= nextFullRefresh_;
  // Set before the fetches, so a full pass that fails or is stopped also uses up its slot.
  if (full) nextFullRefresh_ = steadyNow + timing_.fullSpacing;
  lastPassFull_ = full;

  CatalogSnapshot next;
  next.categories = std::move(list.items);
  next.checkedAt = working_.checkedAt;
  bool allOk = true;

  for (const CatalogItem& collection : next.categories) {
    if (stop()) return PassEnd::Stopped;
    const auto old = working_.entries.find(collection.id);
    const bool hasOld = old != working_.entries.end();
    // In a partial pass, 12 stored rows against an announced count of 12 are reused, while a count
    // of 13 causes a fetch. A changed title under an equal count waits for a full pass.
    if (!full && hasOld && old->second.size() == static_cast<std::size_t>(collection.count)) {
      next.entries.try_emplace(collection.id, old->second);
      continue;
    }
    CatalogListResult entries = fetch(collection.id);
    if (entries.status == 200) {
      next.entries.try_emplace(collection.id, std::move(entries.items));
    } else if (entries.status != 404) {
      // Any failure but "gone" keeps what the collection had.
      allOk = false;
      if (hasOld) next.entries.try_emplace(collection.id, old->second);
    }
  }
  if (stop()) return PassEnd::Stopped;

  if (full && allOk) next.checkedAt = now;
  // The first successful pass publishes even an empty catalog, so readers can tell it from having
  // no snapshot.
  const bool changed = !published_ || !(next == working_);
  if (changed) Publish(next);
  // A newer checkedAt alone is saved but not published.
  if (changed || next.checkedAt != working_.checkedAt) needsSave_ = true;
  working_ = std::move(next);
  return PassEnd::Done;
}

void CatalogRefresher::SaveStep(const CatalogStopTest& stop) {
  if (!needsSave_ || !published_ || stop()) return;
  try {
    SaveCatalogCache(cachePath_, working_);
    needsSave_ = false;
  } catch (...) {
    LogPrint(kLogFailure, "catalog cache stage=write-failed");
  }
}

}  // namespace lumora
