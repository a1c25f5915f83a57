/*
 * Keeps the detail read and the preview in step with the guide window. StartVisit runs on opening
 * and EndVisit after closing, with visitActive set in between, while CompleteDetailRead is polled
 * and moves a finished answer into the shared state.
 */
#include "ui/guide_visit.h"

#include "catalog/catalog_store.h"
#include "playback/preview.h"
#include "shell/catalog_transport.h"
#include "ui/account.h"

namespace lumora {

void RequestGuide(std::string_view categoryId, std::string_view slug) {
  GuideState& guide = Guide();
  // Dropped first, so that no old read stays pending when there is no transport.
  guide.pendingDetail.reset();
  if (folio_browser::MediaTransport* transport = CatalogTransport())
    guide.pendingDetail = StartDetailRead(*transport, categoryId, slug);
}

void StartVisit(GuideState& guide) {
  guide.visitActive = true;
  if (guide.videoDetail) {
    if (!guide.videoDetail->parts.empty()) Preview().openRequested = true;
  } else if (!guide.selectedVideo.empty() && guide.detailStatus == 0) {
    // Status 0 means no read has finished yet, so a read that ended with another status is not
    // repeated here.
    RequestGuide(guide.selectedCategory, guide.selectedVideo);
  }
}

void EndVisit(GuideState& guide) {
  if (folio_browser::MediaTransport* transport = CatalogTransport()) transport->CancelAll();
  guide.pendingDetail.reset();
  guide.visitActive = false;
  guide.passthrough = false;
  guide.inWindowFullscreen = false;
  PreviewState& preview = Preview();
  preview.openRequested = false;
  // Taken before StopPreview, while there is still a playback to ask, and stored after it, so that
  // stopping cannot overwrite it.
  const RestorePoint position = guide.videoDetail ? PlaybackPosition() : RestorePoint{};
  StopPreview();
  preview.restorePoint = position;
  // The account popup closes with the window; a code nobody can see is not polled on.
  EndSignInOnClose();
}

bool CompleteDetailRead(GuideState& guide) {
  if (!guide.pendingDetail || !guide.pendingDetail->done.load(std::memory_order_acquire)) return false;
  // Moving the read out empties the pending slot, so each answer is applied once.
  const std::shared_ptr<CatalogRead> read = std::move(guide.pendingDetail);
  guide.pendingDetail.reset();
  guide.detailStatus = static_cast<std::int32_t>(read->status);
  // Logs every failure except a cancel; a failed read leaves the earlier detail in place.
  FinishDetailRead(*read);
  if (read->status != folio_browser::kStatusCatalogOk) return false;
  guide.videoDetail = read->guide;
  return guide.videoDetail.has_value();
}

}  // namespace lumora
