/*
 * Binds the preview's service table to the functions that do the work, and wraps the member call
 * that opens a playback in a plain function the table can point to.
 */
#include "playback/preview_services.h"

#include "catalog/catalog_store.h"
#include "helper/helper_supervisor.h"
#include "playback/playback.h"

namespace lumora {
namespace {

HResult OpenRemotePlayback(const RemoteTracks& tracks, const std::shared_ptr<folio_browser::MediaTransport>& transport,
                           std::unique_ptr<Playback>* out) {
  auto playback = std::make_unique<Playback>();
  const HResult opened = playback->OpenRemote(tracks, transport);
  if (Succeeded(opened)) *out = std::move(playback);
  return opened;
}

}  // namespace

PreviewServices RealPreviewServices() {
  PreviewServices services;
  services.rangeHook = &HelperRangeRead;
  services.verifyPart = &VerifyGuidePart;
  services.requestTracks = &RequestHelperTracks;
  services.helperState = &NetworkHelperState;
  services.openPlayback = &OpenRemotePlayback;
  return services;
}

// Built on the first call and returned by reference, so an entry replaced here is seen by later
// callers.
PreviewServices& PreviewServicesInUse() {
  static PreviewServices services = RealPreviewServices();
  return services;
}

}  // namespace lumora
