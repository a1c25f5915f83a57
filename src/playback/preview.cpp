#include "playback/preview.h"

namespace lumora {

// Playback arrives with the playback subsystem.
void StopPreview() {}
void WaitForPreviewTasks() {}
void ResetPreviewState() {}

}  // namespace lumora
