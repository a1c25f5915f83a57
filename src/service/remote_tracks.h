// The two stream URLs of one video part: the view call confirms the video belongs to the
// guide creator and maps the part to its content id, the play-URL call lists the DASH tracks,
// and one H.264 video track and one AAC audio track are chosen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace folio_browser {
class MediaTransport;
}

namespace lumora {

inline constexpr double kGuideCreatorId = 7390215846.0;
inline constexpr std::uint32_t kSignedOutHeightCap = 480;
inline constexpr std::uint32_t kSignedInHeightCap = 1080;
inline constexpr double kWidestVideoTrack = 1920.0;
inline constexpr std::uint64_t kLongestDurationMs = 86400000;
inline constexpr std::size_t kTrackUrlLimit = 8192;

// The default referer: the web origin followed by "/video/BV1Zc8Lp3XaN/?p=1".
std::u16string DefaultTrackReferer();

struct RemoteTracks {
  std::u16string videoUrl;
  std::u16string audioUrl;
  std::uint64_t durationMs = 0;
  std::uint32_t height = 0;
  std::u16string referer = DefaultTrackReferer();
  std::vector<std::uint32_t> heights;  // every selectable height, highest first
};

// Duration 1 ms to 24 h, height 1 to 1,080, a referer of 33 to 79 units on the web origin's
// "/video/BV" without line breaks, and two URLs that pass the media URL policy. `heights` is
// not part of it.
bool IsValidRemoteTracks(const RemoteTracks& tracks);

// "baseUrl" when it has at most 8,192 units and passes the media URL policy, else "base_url"
// under the same rule, else empty.
std::u16string TrackUrl(const json::Value& representation);

// Track selection on a play-URL "data" object: the "dash" member, the duration, the best
// "avc1." video track per height up to `heightCap` (the preferred height when offered, else
// the highest) and the best "mp4a." audio track, checked for validity. Failures are logged.
std::optional<RemoteTracks> SelectTracks(const json::Value& playData, std::u16string_view referer,
                                         std::uint32_t heightCap, std::uint32_t preferredHeight);

// The whole request. `status` (may be null) is set to 0 first and receives the HTTP status of
// the last service response that was not 200. The route is the transport's (direct without
// one); a changed transport generation ends the request quietly. An empty cookie asks for
// signed-out quality (480 at most).
std::optional<RemoteTracks> FetchRemoteTracks(std::string_view videoId, std::uint32_t partNo,
                                              std::u16string_view cookie,
                                              const folio_browser::MediaTransport* transport,
                                              std::uint64_t generation, std::uint32_t* status,
                                              std::uint32_t preferredHeight);

}  // namespace lumora
