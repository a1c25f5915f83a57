// The video area: the picture, the buffering overlay, the pause disc, the status text with its
// start disc.
#pragma once

#include "imgui.h"
#include "ui/player_text.h"

namespace lumora {

struct AreaRect {
  ImVec2 min;
  ImVec2 max;
  float Width() const { return max.x - min.x; }
  float Height() const { return max.y - min.y; }
  ImVec2 Centre() const { return ImVec2((min.x + max.x) / 2.0f, (min.y + max.y) / 2.0f); }
};

// The area's colour (8, 15, 23) and its corner rounding.
inline constexpr float kVideoAreaRounding = 7.0f;
ImU32 VideoAreaColour(int alpha = 255);

// Darkens the area and shows "正在缓冲…" beside or under a spinner.
void DrawBufferingOverlay(const AreaRect& area);

// The texture fitted into the area at its aspect.
void DrawPicture(const AreaRect& area, void* texture, std::uint32_t width, std::uint32_t height);

// The disc over a paused or ended picture, with the play or replay icon.
void DrawPauseDisc(const AreaRect& area, bool ended);

// The status text, with the start disc above it when the area is tall enough and an open can
// start; clipped to the area.
void DrawAreaStatus(const AreaRect& area, const char* text, bool canStart, bool hovered);

}  // namespace lumora
