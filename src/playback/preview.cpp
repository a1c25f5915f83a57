#include "playback/preview.h"

namespace lumora {

PreviewState& Preview() {
  static PreviewState state;
  return state;
}

void StopPreview() {
  PreviewState& preview = Preview();
  if (preview.previewTransport) {
    // Everything still running for the old preview sees the new generation and ends.
    preview.previewTransport->CancelAll();
    preview.previewTransport.reset();
  }
  preview.stopRequested = false;
  preview.lastStatus = 0;
  preview.restorePoint.valid = false;
}

RestorePoint PlaybackPosition() {
  const PreviewState& preview = Preview();
  if (preview.restorePoint.valid) return preview.restorePoint;
  // Nothing plays until the player arrives, so there is no engine position to take.
  return RestorePoint{};
}

// No open or stop tasks exist before the player arrives.
void WaitForPreviewTasks() {}

void ResetPreviewState() {
  PreviewState& preview = Preview();
  preview.previewTransport.reset();
  preview.stopRequested = false;
  preview.openRequested = false;
  preview.lastStatus = 0;
  preview.restorePoint = RestorePoint{};
}

}  // namespace lumora
