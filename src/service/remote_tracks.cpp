/*
 * Turns a video id and part number into one video URL and one audio URL that can be played
 * together. FetchRemoteTracks first asks for the video's details to find the part's cid, then uses
 * that cid to ask for the play data, from which SelectTracks picks the pair. IsValidRemoteTracks
 * has the last word on the selection, and the opener in track_pair.cpp applies it again. Between
 * steps the transport's generation is compared with the caller's, so an outdated fetch stops
 * early.
 */
#include "service/remote_tracks.h"

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "base/log.h"
#include "catalog/catalog_model.h"
#include "service/service_call.h"
#include "service/service_get.h"
#include "transport/http_execute.h"
#include "transport/media_transport.h"

namespace lumora {
namespace {

// "avc1." marks H.264 video and "mp4a." MPEG-4 audio; tracks in other codecs, such as HEVC or AV1,
// are passed over.
constexpr std::u16string_view kVideoCodec = u"avc1.";
constexpr std::u16string_view kAudioCodec = u"mp4a.";

// Compares bytes with UTF-16 units, which works because the prefixes are ASCII. The cast keeps
// bytes above 127 from turning negative.
bool StartsWith(std::string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (static_cast<unsigned char>(text[i]) != prefix[i]) return false;
  return true;
}

// Empty text stands for a missing URL and a refused one alike, so TrackUrl can try the other
// spelling in both cases.
std::u16string AcceptedUrl(const json::Value& representation, std::string_view name) {
  std::u16string url = ServiceString(representation, name);
  if (url.size() > kTrackUrlLimit || !folio_browser::IsAllowedMediaUrl(url)) return {};
  return url;
}

struct VideoChoice {
  std::u16string url;
  double bandwidth = 0;
};

// Without a transport there is no generation to compare, so the fetch is never treated as
// outdated.
bool GenerationChanged(const folio_browser::MediaTransport* transport, std::uint64_t generation) {
  return transport != nullptr && transport->CurrentGeneration() != generation;
}

}  // namespace

std::u16string DefaultTrackReferer() { return ServiceWebOrigin() + u"/video/BV1Zc8Lp3XaN/?p=1"; }

bool IsValidRemoteTracks(const RemoteTracks& tracks) {
  if (tracks.durationMs < 1 || tracks.durationMs > kLongestDurationMs) return false;
  if (tracks.height < 1 || tracks.height > kSignedInHeightCap) return false;
  const std::u16string prefix = ServiceWebOrigin() + u"/video/BV";
  const std::u16string& referer = tracks.referer;
  // Both bounds are exclusive: 33 to 79 units are accepted.
  if (referer.size() <= 32 || referer.size() >= 80 || referer.compare(0, prefix.size(), prefix) != 0) return false;
  // A line break would end the request header that carries the referer.
  if (referer.find_first_of(u"\r\n") != std::u16string::npos) return false;
  return folio_browser::IsAllowedMediaUrl(tracks.videoUrl) && folio_browser::IsAllowedMediaUrl(tracks.audioUrl);
}

// The second spelling is tried not only when the first is absent but also when its URL is too long
// or not allowed.
std::u16string TrackUrl(const json::Value& representation) {
  std::u16string url = AcceptedUrl(representation, "baseUrl");
  if (url.empty()) url = AcceptedUrl(representation, "base_url");
  return url;
}

// Picks one video and one audio track from the play data, or nothing: a selection lacking either
// does not get out. `heightCap` is a hard limit, `preferredHeight` only a wish.
std::optional<RemoteTracks> SelectTracks(const json::Value& playData, std::u16string_view referer,
                                         std::uint32_t heightCap, std::uint32_t preferredHeight) {
  const json::Value* dash = json::OptionalObject(playData, "dash");
  if (dash == nullptr) {
    LogPrint(kLogFailure, "bilibili operation=play-url stage=missing-dash");
    return std::nullopt;
  }
  const double fromDash = json::NumberOr(*dash, "duration", 0) * 1000;
  // "timelength" is in milliseconds and wins when present; "duration" is in seconds. With a
  // duration of 95 and no "timelength" the result is 95,000 ms.
  const double duration = json::NumberOr(playData, "timelength", fromDash);
  // The negated form refuses NaN as well, and the upper bound keeps the rounding below in range. A
  // value such as 0.3 passes here but rounds to 0, which IsValidRemoteTracks refuses at the end.
  if (!(duration > 0 && duration <= static_cast<double>(kLongestDurationMs))) {
    LogPrint(kLogFailure, "bilibili operation=play-url stage=invalid-duration");
    return std::nullopt;
  }

  RemoteTracks tracks;
  tracks.durationMs = static_cast<std::uint64_t>(std::llround(duration));
  tracks.referer = referer;

  // Highest first; per height the track with the strictly highest bandwidth, the earlier one
  // on a tie.
  std::map<std::uint32_t, VideoChoice, std::greater<>> byHeight;
  if (const json::Value* videos = json::OptionalArray(*dash, "video")) {
    for (const json::Value& element : *videos) {
      const json::Value& video = json::ExpectObject(element, "video track");
      const double height = json::NumberOr(video, "height", 0);
      const double width = json::NumberOr(video, "width", 0);
      const double bandwidth = json::NumberOr(video, "bandwidth", 0);
      // The height must be a whole number because it becomes the map key; a fraction would be cut
      // off by the cast and filed under a wrong height.
      const bool candidate = height > 0 && height <= heightCap && std::trunc(height) == height && width > 0 &&
                             width <= kWidestVideoTrack && StartsWith(json::StringOr(video, "codecs"), kVideoCodec);
      if (!candidate) continue;
      std::u16string url = TrackUrl(video);
      // Must come before the map is touched: operator[] creates the entry, and a height without a
      // usable URL would then be offered as an option.
      if (url.empty()) continue;
      VideoChoice& entry = byHeight[static_cast<std::uint32_t>(height)];
      // An empty URL marks an entry just created, so the first track is taken even with a
      // bandwidth of 0. Bandwidths 2000, 3000, 3000 at one height keep the second track.
      if (entry.url.empty() || bandwidth > entry.bandwidth) entry = VideoChoice{std::move(url), bandwidth};
    }
  }
  if (!byHeight.empty()) {
    // Only an exact match counts. With 1080, 720 and 480 on offer, 720 selects 720, while 600
    // selects 1080, not the nearest. Keys are above 0, so a preference of 0 means the highest.
    auto selected = byHeight.find(preferredHeight);
    if (selected == byHeight.end()) selected = byHeight.begin();
    tracks.videoUrl = selected->second.url;
    tracks.height = selected->first;
    for (const auto& entry : byHeight) tracks.heights.push_back(entry.first);
  }

  double bestBandwidth = 0;
  if (const json::Value* audios = json::OptionalArray(*dash, "audio")) {
    for (const json::Value& element : *audios) {
      const json::Value& audio = json::ExpectObject(element, "audio track");
      const std::string_view codecs = json::StringOr(audio, "codecs");
      if (json::Utf16Length(codecs) < kAudioCodec.size() || !StartsWith(codecs, kAudioCodec)) continue;
      const double bandwidth = json::NumberOr(audio, "bandwidth", 0);
      // The first usable track is taken whatever its bandwidth; a later one must be strictly
      // higher, so a tie keeps the earlier.
      if (!tracks.audioUrl.empty() && bestBandwidth >= bandwidth) continue;
      std::u16string url = TrackUrl(audio);
      if (url.empty()) continue;
      tracks.audioUrl = std::move(url);
      bestBandwidth = bandwidth;
    }
  }

  // Also catches the case where one of the loops found nothing; the two flags in the log line tell
  // which track was missing.
  if (!IsValidRemoteTracks(tracks)) {
    LogPrint(kLogFailure, "bilibili operation=play-url stage=unsupported-tracks video=%d audio=%d",
             tracks.videoUrl.empty() ? 0 : 1, tracks.audioUrl.empty() ? 0 : 1);
    return std::nullopt;
  }
  return tracks;
}

std::optional<RemoteTracks> FetchRemoteTracks(std::string_view videoId, std::uint32_t partNo,
                                              std::u16string_view cookie,
                                              const folio_browser::MediaTransport* transport,
                                              std::uint64_t generation, std::uint32_t* status,
                                              std::uint32_t preferredHeight) {
  std::uint32_t ignored = 0;
  // Points a null `status` at a local, so the code below can write through it unconditionally. It
  // is zeroed at once, so a return before the first request leaves 0.
  if (status == nullptr) status = &ignored;
  *status = 0;
  const std::u16string pageUrl = VideoPageUrl(videoId, partNo);
  // An empty page URL ends the call here; the plain widening of the id below and its unescaped use
  // in the paths rely on this check.
  if (pageUrl.empty()) return std::nullopt;
  if (GenerationChanged(transport, generation)) return std::nullopt;
  const std::int32_t route = transport ? transport->route : folio_browser::Direct;

  // A valid video id is ASCII.
  const std::u16string id(videoId.begin(), videoId.end());
  const std::u16string apiHost = ServiceApiHost();
  const std::optional<json::Value> view =
      ServiceCall("video-view", apiHost, u"/x/web-interface/view?bvid=" + id, pageUrl, route, cookie, nullptr, status);
  if (!view) return std::nullopt;
  if (GenerationChanged(transport, generation)) return std::nullopt;

  const json::Value* owner = json::OptionalObject(*view, "owner");
  // The answer must name the very video asked for and the one expected owner. A missing owner id
  // reads as 0.
  const bool ours = owner != nullptr && json::StringOr(*view, "bvid") == videoId &&
                    json::NumberOr(*owner, "mid", 0) == kGuideCreatorId;
  if (!ours) {
    LogPrint(kLogFailure, "bilibili operation=video-view stage=identity-mismatch");
    return std::nullopt;
  }

  // Stays 0 when there is no page list, no page with this number or no usable cid, so one test
  // below covers all three.
  std::uint64_t cid = 0;
  if (const json::Value* pages = json::OptionalArray(*view, "pages")) {
    for (const json::Value& element : *pages) {
      const json::Value& page = json::ExpectObject(element, "page");
      if (json::NumberOr(page, "page", 0) != static_cast<double>(partNo)) continue;
      cid = ServiceInteger(json::NumberOr(page, "cid", 0));
      // The first page with the right number decides, even if its cid turns out to be unusable.
      break;
    }
  }
  if (GenerationChanged(transport, generation)) return std::nullopt;
  if (cid == 0) {
    LogPrint(kLogFailure, "bilibili operation=video-view stage=missing-part part=%u", partNo);
    return std::nullopt;
  }

  const bool signedIn = !cookie.empty();
  const char16_t* quality = signedIn ? u"80" : u"32";
  // Kept in step with the quality asked for. SelectTracks applies the cap to whatever comes back,
  // so a taller track in the answer is still dropped.
  const std::uint32_t cap = signedIn ? kSignedInHeightCap : kSignedOutHeightCap;
  const std::string cidText = std::to_string(cid);
  const std::u16string path = u"/x/player/playurl?bvid=" + id + u"&cid=" + std::u16string(cidText.begin(), cidText.end()) +
                              u"&fnval=16&qn=" + quality;
  const std::optional<json::Value> play = ServiceCall("play-url", apiHost, path, pageUrl, route, cookie, nullptr, status);
  if (!play) return std::nullopt;

  std::optional<RemoteTracks> tracks = SelectTracks(*play, pageUrl, cap, preferredHeight);
  if (!tracks) return std::nullopt;
  // A change during the last request only suppresses the log line. The tracks are still returned,
  // so a caller that cares must compare the generation itself.
  if (!GenerationChanged(transport, generation)) {
    LogPrint(kLogInfo, "bilibili operation=play-url stage=tracks-selected height=%u options=%llu route=%s",
             tracks->height, static_cast<unsigned long long>(tracks->heights.size()), ServiceRouteName(route));
  }
  return tracks;
}

}  // namespace lumora
