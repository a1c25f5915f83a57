// The numbers the guide window is laid out by: pure functions of the sizes ImGui reports.
#pragma once

namespace lumora {

// The window's first-use size and its size limits for a display.
inline constexpr float kFirstUseWidth = 920.0f;
inline constexpr float kFirstUseHeight = 600.0f;

struct SizeLimits {
  float minWidth;
  float minHeight;
  float maxWidth;
  float maxHeight;
};
SizeLimits WindowSizeLimits(float displayWidth, float displayHeight);

// Width of the catalog column beside the player for a content region `width` wide.
float CatalogColumnWidth(float width);

// Where the catalog panel goes in a content region of width x height. Stacked: the catalog
// spans the width on top and the player follows below; otherwise they sit side by side.
struct WindowSplit {
  bool stacked;
  float catalogWidth;
  float catalogHeight;
};
WindowSplit SplitWindow(float width, float height);

// Whether an item `width` wide still fits after the last item on its line.
bool FitsOnSameLine(float lastItemRight, float spacing, float width, float regionRight);

// Continues on the same line when an item `width` wide fits after the last item, else starts
// a new line (ImGui).
void SameLineIfFits(float width);

}  // namespace lumora
