// The catalog store: publishes immutable snapshots and refreshes them on its worker.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/catalog_client.h"
#include "catalog/catalog_model.h"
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

}  // namespace lumora
