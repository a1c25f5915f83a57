// The preview worker: the open of one preview on a background task. It touches only its
// request (captured by value), the transport, the new playback and its result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "playback/preview.h"
#include "playback/preview_services.h"
#include "transport/media_transport.h"

namespace lumora {

struct PreviewRequest {
  std::string category;
  std::string slug;
  std::uint32_t part = 0;
  // Empty: confirm the video with the catalog server first.
  std::string bvid;
  std::u16string cookie;
  std::shared_ptr<folio_browser::MediaTransport> transport;
  // The transport's generation when the request was made; a change ends the work quietly.
  std::uint64_t generation = 0;
  std::uint32_t desiredHeight = 0;
  PreviewServices services;
};

// Confirms the video when needed, asks for its tracks and opens a playback on them.
RemoteOpenResult RunPreviewWorker(const PreviewRequest& request);

}  // namespace lumora
