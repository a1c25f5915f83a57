// The addon's network helper: one supervisor for the library's lifetime (see supervisor.h),
// built with the digest of the helper executable of this build and the download server's host.
//
// Load calls PrepareNetworkHelper; unload calls InterruptNetworkHelper before it stops the
// preview and the sign-in task, and ShutdownNetworkHelper after the catalog store. The rest
// may be called from any thread while the addon is loaded:
//   - NetworkHelperState() for the player's "not ready" hint;
//   - RequestHelperSignIn() from the sign-in task;
//   - RequestHelperTracks() from the preview worker: the two track URLs of a video part;
//   - HelperRangeRead as the `rangeHook` of the playback transport (route Direct), so that its
//     workers send every byte-range read to a helper process:
//       auto transport = std::make_shared<folio_browser::MediaTransport>(folio_browser::Direct,
//                                                                        &HelperRangeRead);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "helper/supervisor.h"

namespace lumora {

// Starts the preparation (download if needed, verify, install, start the control helper, ask
// it whether it is ready) on a thread of its own; nothing for an empty data directory. The
// library path is taken from the addon module.
void PrepareNetworkHelper(void* module, const std::u16string& dataDirectory);
// Fails the helper exchanges under way at once, and later ones until the next prepare: unload
// calls it before it waits for the tasks that may be in an exchange with a hung helper.
void InterruptNetworkHelper();
// Ends the three helper processes; returns promptly even when a helper hangs.
void ShutdownNetworkHelper();

HelperState NetworkHelperState();

// A new QR code (empty key) or a poll of `qrKey`; state Failed when the helper could not answer.
BilibiliLogin RequestHelperSignIn(std::u16string_view qrKey, std::int32_t route);

// The tracks of one video part, fetched by the control helper with `transport`'s route. Nothing
// when the transport's generation has moved past `generation` (before or after the request),
// or when no valid tracks came back; `status` (may be null) gets the video service's last HTTP
// status other than 200 (412: the service refused), else 0.
std::optional<RemoteTracks> RequestHelperTracks(std::string_view videoId, std::uint32_t part,
                                                std::u16string_view cookie,
                                                const folio_browser::MediaTransport& transport,
                                                std::uint64_t generation, std::uint32_t* status,
                                                std::uint32_t preferredHeight);

// The playback transport's range hook: one byte-range read through a media helper.
folio_browser::MediaOutcome HelperRangeRead(const folio_browser::MediaRead& read, std::int32_t route);

}  // namespace lumora
