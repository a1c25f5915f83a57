// Preview orchestration: the open and stop tasks of the in-window player.
#pragma once

namespace lumora {

void StopPreview();
// Waits for an open or stop task still in flight and destroys what it produced.
void WaitForPreviewTasks();
void ResetPreviewState();

}  // namespace lumora
