// What the preview asks of other subsystems: the catalog check of a video, the network
// helper's tracks request, range read and state, and the making of an opened playback. The
// addon runs the real ones; a test build of the addon puts doubles in their place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "helper/supervisor.h"
#include "platform/hresult.h"
#include "service/remote_tracks.h"
#include "transport/media_transport.h"

namespace lumora {

class Playback;

struct PreviewServices {
  // The playback transport's range hook.
  folio_browser::RangeHook rangeHook = nullptr;
  // The guide's BV id when the catalog server lists the part; fails quietly once the
  // transport's generation moved on.
  std::optional<std::string> (*verifyPart)(folio_browser::MediaTransport& transport, std::uint64_t generation,
                                           std::string_view category, std::string_view slug,
                                           std::uint32_t part) = nullptr;
  // The video's tracks from the network helper; `status` gets the video service's refusal.
  std::optional<RemoteTracks> (*requestTracks)(std::string_view bvid, std::uint32_t part, std::u16string_view cookie,
                                               const folio_browser::MediaTransport& transport,
                                               std::uint64_t generation, std::uint32_t* status,
                                               std::uint32_t preferredHeight) = nullptr;
  // The network helper's state, for the player's "not ready" hint.
  HelperState (*helperState)() = nullptr;
  // Makes a playback and opens it on the tracks; on failure *out stays empty.
  HResult (*openPlayback)(const RemoteTracks& tracks, const std::shared_ptr<folio_browser::MediaTransport>& transport,
                          std::unique_ptr<Playback>* out) = nullptr;
};

// The services the next open uses (the real ones unless a test build replaced them).
PreviewServices& PreviewServicesInUse();
PreviewServices RealPreviewServices();

}  // namespace lumora
