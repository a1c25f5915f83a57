// Below the video area: the transport controls of a playing video and the actions row.
#pragma once

#include "playback/playback.h"
#include "playback/preview.h"

namespace lumora {

// Seek bar, play toggle, stop, mute, volume and time for a playback with an engine.
// `target` is what the play toggle opens when nothing plays.
void DrawTransportControls(Playback& playback, platform::MediaEngine& engine, const PreviewTarget* target);

// Speed, quality, mouse passthrough and in-window fullscreen, ending at the region's right edge.
void DrawActionsRow();

}  // namespace lumora
