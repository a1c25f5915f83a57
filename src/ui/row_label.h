// The text of a tree row: its label, cut with "…" before the optional count, and a tooltip
// with the whole label when it was cut.
#pragma once

#include "imgui.h"

namespace lumora {

// Where the pieces of a row label go, for a row from minX to maxX and a label starting at x.
struct RowLabelLayout {
  bool hasCount = false;
  float countX = 0.0f;         // left edge of the count, right-aligned at the limit
  bool drawLabel = false;      // there is room right of x
  bool cut = false;            // the label is wider than its room
  float labelClipRight = 0.0f;  // the label is clipped here
  float ellipsisX = 0.0f;      // "…" goes here when cut
  bool tooltip = false;        // show the whole label when the row is hovered
};

// `countWidth` < 0: no count. `ellipsisWidth` is the width of "…".
RowLabelLayout LayoutRowLabel(float minX, float maxX, float x, float labelWidth, float countWidth,
                              float ellipsisWidth);

// Draws the label over the last item's rectangle, in `colour`, with `count` (may be empty)
// muted at the right end.
void DrawRowLabel(const char* label, float x, const ImVec4& colour, const char* count);

}  // namespace lumora
