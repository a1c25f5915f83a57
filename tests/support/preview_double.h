// The preview's tracks request and playback opener as doubles, for the preview's unit suite and
// the player suite's build of the addon: the test holds or refuses the request, and each
// playback opens on an engine double whose script the test reads. Each side installs its own
// plain functions (the services are function pointers) that call these with its script.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hresult.h"
#include "platform/media_engine.h"
#include "playback/playback.h"
#include "service/remote_tracks.h"
#include "support/engine_double.h"
#include "transport/media_transport.h"

namespace lumora::test {

// What the doubles do; shared with the preview worker's thread.
struct PreviewDoubleScript {
  std::mutex lock;
  std::condition_variable changed;
  // The tracks request waits while held, until released or the preview is stopped.
  bool hold = false;
  // Answer the tracks request with this status and no tracks (412: the service refused).
  std::uint32_t refuseStatus = 0;
  std::uint32_t height = 480;
  std::vector<std::uint32_t> heights{480, 360};
  std::uint64_t durationMs = 120000;
  int tracksCalls = 0;
  std::string tracksBvid;
  std::uint32_t preferredHeight = 0;
  // The engine of the newest playback, and the script the next one takes when set.
  std::shared_ptr<EngineScript> engine;
  std::shared_ptr<EngineScript> next;
  int playbacksOpened = 0;
};

inline std::optional<RemoteTracks> AnswerTracks(PreviewDoubleScript& script, std::string_view bvid,
                                                const folio_browser::MediaTransport& transport,
                                                std::uint64_t generation, std::uint32_t* status,
                                                std::uint32_t preferredHeight) {
  std::unique_lock<std::mutex> hold(script.lock);
  ++script.tracksCalls;
  script.tracksBvid = std::string(bvid);
  script.preferredHeight = preferredHeight;
  script.changed.notify_all();
  // A held request ends as soon as the preview is stopped, as a cancelled exchange would.
  while (script.hold && transport.CurrentGeneration() == generation)
    script.changed.wait_for(hold, std::chrono::milliseconds(1));
  *status = 0;
  if (transport.CurrentGeneration() != generation) return std::nullopt;
  if (script.refuseStatus != 0) {
    *status = script.refuseStatus;
    return std::nullopt;
  }
  RemoteTracks tracks;
  tracks.durationMs = script.durationMs;
  tracks.height = script.height;
  tracks.heights = script.heights;
  return tracks;
}

inline HResult OpenOnEngineDouble(PreviewDoubleScript& script, const RemoteTracks& tracks,
                                  std::unique_ptr<Playback>* out) {
  std::shared_ptr<EngineScript> engine;
  {
    std::lock_guard<std::mutex> hold(script.lock);
    engine = script.next ? std::move(script.next) : std::make_shared<EngineScript>();
    script.engine = engine;
    ++script.playbacksOpened;
  }
  platform::MediaEngineOptions options;
  options.nullAudio = true;
  auto playback = std::make_unique<Playback>(
      options, [engine](platform::MediaEngineSource, std::unique_ptr<platform::MediaEngine>* made) {
        *made = std::make_unique<EngineDouble>(engine);
        return hresult::kOk;
      });
  const HResult opened =
      playback->Open(tracks.durationMs * 10000, [](platform::MediaEngineSource&) { return hresult::kOk; });
  if (Succeeded(opened)) *out = std::move(playback);
  return opened;
}

}  // namespace lumora::test
