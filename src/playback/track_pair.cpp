// The remote opener: a track pair checked against the tracks' rules, then opened as one
// playback. Apart from playback.cpp so that local opens need nothing of the service layer.
#include <new>

#include "playback/playback.h"
#include "service/remote_tracks.h"

namespace lumora {
namespace {

constexpr std::uint64_t kTicksPerMs = 10000;

}  // namespace

HResult OpenTrackPair(const std::shared_ptr<folio_browser::MediaTransport>& transport, const RemoteTracks& tracks,
                      platform::MediaEngineSource& out) {
  if (!transport || !IsValidRemoteTracks(tracks)) return hresult::kInvalidArg;
  return OpenTrackStreams(transport, tracks.videoUrl, tracks.audioUrl, tracks.referer, out);
}

HResult Playback::OpenRemote(const RemoteTracks& tracks,
                             const std::shared_ptr<folio_browser::MediaTransport>& transport) {
  Close();
  if (!transport || !IsValidRemoteTracks(tracks)) return hresult::kInvalidArg;
  try {
    SourceFactory factory = [tracks, transport](platform::MediaEngineSource& out) {
      return OpenTrackPair(transport, tracks, out);
    };
    return Open(tracks.durationMs * kTicksPerMs, std::move(factory));
  } catch (const std::bad_alloc&) {
    return hresult::kOutOfMemory;
  }
}

}  // namespace lumora
