// The player column: the video header, the player itself and the details below it.
#pragma once

#include "platform/graphics.h"

namespace lumora {

// Draws the column inside child "player", filling the rest of the region. `device` is the
// game's device for this frame; `detailArrived` is true in the frame a detail arrived.
void DrawPlayerPanel(const platform::GraphicsDevice& device, bool detailArrived);

// The video area, its transport controls and the actions row, drawn between the header and
// the details. `regionHeight` is the height the column had before its child began.
void DrawPlayerArea(const platform::GraphicsDevice& device, bool detailArrived, float regionHeight);

}  // namespace lumora
