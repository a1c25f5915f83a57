#include "playback/preview_services.h"

#include "catalog/catalog_store.h"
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

// The tracks request and the range hook are the network helper's; until its supervisor is
// there they stay empty and every open ends as a failed one (the player offers a retry).
PreviewServices RealPreviewServices() {
  PreviewServices services;
  services.verifyPart = &VerifyGuidePart;
  services.openPlayback = &OpenRemotePlayback;
  return services;
}

PreviewServices& PreviewServicesInUse() {
  static PreviewServices services = RealPreviewServices();
  return services;
}

}  // namespace lumora
