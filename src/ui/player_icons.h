// The player's icons, drawn with the window draw list around a centre in one colour, and the
// buttons that carry them.
#pragma once

#include "imgui.h"

namespace lumora {

enum class PlayerIcon { Play, Pause, Replay, Stop, Speaker, MutedSpeaker, EnterFullscreen, ExitFullscreen };

inline constexpr float kIconButtonWidth = 34.0f;

void DrawPlayerIcon(ImDrawList* draw, PlayerIcon icon, ImVec2 centre, ImU32 colour);

// A 34 x frame-height button without text and the icon at its centre: in accent on an accent
// dark button when accented, else in the text colour. Hovering shows the tooltip.
bool IconButton(const char* id, PlayerIcon icon, const char* tooltip, bool accented);

// A text button in accent on accent dark.
bool PrimaryButton(const char* label);

// Text button width: the label and twice the frame padding.
float TextButtonWidth(const char* label);

// The busy indicator: a full circle in the line colour with a turning accent arc over it.
void DrawSpinner(ImDrawList* draw, ImVec2 centre, float radius);

}  // namespace lumora
