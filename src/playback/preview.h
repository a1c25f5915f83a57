// Preview orchestration: when the selected part is opened for in-window playback, the slow
// work on background tasks, and the hand-back to the player panel. All state here belongs to
// the drawing thread; the open and stop tasks touch only what they were given, and the
// preview transport's generation is the one cancellation signal between them.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/media_engine.h"
#include "playback/playback.h"
#include "playback/preview_services.h"
#include "transport/media_transport.h"

namespace lumora {

// Where to resume after a reopen.
struct RestorePoint {
  double position = 0.0;
  double rate = 1.0;
  bool valid = false;
};

// What the open task hands back. All zero (no playback, status 0, no heights): nothing to show.
struct RemoteOpenResult {
  std::unique_ptr<Playback> playback;
  // The tracks request's status when it gave no tracks (412: the video service refused).
  std::uint32_t status = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> heights;
};

struct PreviewState {
  std::unique_ptr<Playback> currentPlayback;
  // The transport of the current preview, or empty.
  std::shared_ptr<folio_browser::MediaTransport> previewTransport;
  // In flight from being stored until collected with get (valid()).
  std::future<RemoteOpenResult> openFuture;
  std::future<void> stopFuture;
  bool playbackFailed = false;
  bool stopRequested = false;
  // Open a preview as soon as nothing is in flight.
  bool openRequested = false;
  bool playWhenReady = false;
  std::uint32_t currentHeight = 0;
  // The height the user chose last, 0 for none: the tracks request's preference.
  std::uint32_t desiredHeight = 0;
  // Status of the last failed tracks request (412: the video service refused), else 0.
  std::uint32_t lastStatus = 0;
  std::vector<std::uint32_t> heightOptions;
  RestorePoint restorePoint;
};

PreviewState& Preview();

// The player's volume in percent (0: muted) and the last value above 0, restored by unmute.
struct PlayerVolume {
  int volume = 50;
  int remembered = 50;
};
PlayerVolume& Volume();

// The selected part of the selected video, as an open needs it. The guide window builds it
// only when a detail with parts is loaded.
struct PreviewTarget {
  std::string category;
  std::string slug;
  std::string bvid;
  std::uint32_t part = 0;
  std::u16string cookie;  // the signed-in session's cookie header, empty when signed out
};

inline bool InFlight(const std::future<RemoteOpenResult>& future) { return future.valid(); }
inline bool InFlight(const std::future<void>& future) { return future.valid(); }

// Starts an open of the target on a fresh playback transport. `trusted`: the target's BV id
// comes from a detail that arrived in this frame, so the catalog check is skipped. Does
// nothing without a target or while an open or stop task is in flight.
void OpenRemotePreview(const PreviewTarget* target, bool trusted);
// Collects finished tasks: installs a new playback or records the failure.
void PollPreview();
// Cancels the preview's transport and hands the playback to a stop task.
void StopPreview();
// Stops and opens again at another height, resuming at the same position, rate and play state.
void ReopenAtHeight(std::uint32_t height);
// The play area and the play button: opens, plays, pauses or replays.
void TogglePlay(const PreviewTarget* target);
void ApplyVolume(platform::MediaEngine& engine);
void ApplyRate(platform::MediaEngine& engine, double rate);
// The restore point when one is pending, else the playing position (invalid when nothing plays).
RestorePoint PlaybackPosition();

// The player panel's per-frame duties, in order: poll, the requested open, then with a
// playback and a device the restore, play-when-ready and the frame upload.
void RunPreviewFrame(const PreviewTarget* target, bool trusted, const platform::GraphicsDevice& device);

// The current playback's engine, or null.
platform::MediaEngine* CurrentEngine();

// Unload: waits for an open or stop task still in flight and destroys what it produced.
void WaitForPreviewTasks();
// Back to the initial values (volume 50, no desired height, nothing requested).
void ResetPreviewState();

}  // namespace lumora
