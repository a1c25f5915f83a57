// Preview orchestration: the open and stop tasks of the in-window player.
//
// For now this holds only the pieces of the preview state the guide window already touches;
// the playback engine, its futures and the per-frame duties are added with the player.
#pragma once

#include <cstdint>
#include <memory>

#include "transport/media_transport.h"

namespace lumora {

// Where to resume after a reopen.
struct RestorePoint {
  double position = 0.0;
  double rate = 1.0;
  bool valid = false;
};

struct PreviewState {
  // The transport of the current preview, or empty.
  std::shared_ptr<folio_browser::MediaTransport> previewTransport;
  bool stopRequested = false;
  // Open a preview as soon as nothing is in flight.
  bool openRequested = false;
  // Status of the last failed tracks request (412: the video service refused), else 0.
  std::uint32_t lastStatus = 0;
  RestorePoint restorePoint;
};

PreviewState& Preview();

// Cancels the preview's transport and forgets what was playing.
void StopPreview();
// The restore point when one is pending, else the playing position (invalid when nothing plays).
RestorePoint PlaybackPosition();
// Waits for an open or stop task still in flight and destroys what it produced.
void WaitForPreviewTasks();
void ResetPreviewState();

}  // namespace lumora
