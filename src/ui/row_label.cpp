/*
 * Fits a row's label and optional count into the rectangle of the last ImGui item and draws them
 * over it. LayoutRowLabel does the arithmetic from the right edge leftwards, and DrawRowLabel
 * measures the texts, paints them and shows the tooltip. The call has to follow the row's item
 * directly, because its rectangle, visibility and hover state are all read from the last item.
 */
#include "ui/row_label.h"

#include <algorithm>

#include "imgui_internal.h"
#include "ui/guide_state.h"
#include "ui/imgui_scope.h"

namespace lumora {
namespace {
constexpr float kRightMargin = 8.0f;
constexpr float kCountGap = 9.0f;
constexpr float kTooltipWrapEms = 26.0f;
constexpr const char* kEllipsis = "…";
}  // namespace

RowLabelLayout LayoutRowLabel(float minX, float maxX, float x, float labelWidth, float countWidth,
                              float ellipsisWidth) {
  (void)minX;
  RowLabelLayout layout;
  float right = maxX - kRightMargin;
  // With maxX 200 and a count 20 wide, the limit is 192, the count starts at 172 and the label has
  // to end by 163.
  if (countWidth >= 0.0f) {
    layout.hasCount = true;
    layout.countX = right - countWidth;
    right -= countWidth + kCountGap;
  }
  if (right > x) {
    layout.drawLabel = true;
    layout.cut = labelWidth > right - x;
    const float ellipsis = layout.cut ? ellipsisWidth : 0.0f;
    // With x at 40 and the limit at 163, a label 150 wide is cut; an ellipsis of 10 moves the clip
    // to 153. When the room is narrower than the ellipsis, the clip stops at x and only the
    // ellipsis remains.
    layout.labelClipRight = std::max(right - ellipsis, x);
    layout.ellipsisX = layout.labelClipRight;
  }
  layout.tooltip = layout.cut || !layout.drawLabel;
  return layout;
}

void DrawRowLabel(const char* label, float x, const ImVec4& colour, const char* count) {
  // Rows scrolled out of view cost nothing more than their item.
  if (!ImGui::IsItemVisible()) return;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const float fontSize = ImGui::GetFontSize();
  const float y = min.y + (max.y - min.y - fontSize) / 2.0f;
  const bool hasCount = count != nullptr && count[0] != '\0';
  const RowLabelLayout layout =
      LayoutRowLabel(min.x, max.x, x, ImGui::CalcTextSize(label).x, hasCount ? ImGui::CalcTextSize(count).x : -1.0f,
                     ImGui::CalcTextSize(kEllipsis).x);

  ImDrawList* drawList = ImGui::GetWindowDrawList();
  const ImU32 labelColour = ImGui::GetColorU32(colour);
  // Keeps everything inside the row, including an ellipsis wider than the room left.
  drawList->PushClipRect(min, max, true);
  if (layout.hasCount) {
    drawList->AddText(ImVec2(layout.countX, y), ImGui::GetColorU32(palette::kMuted), count);
  }
  if (layout.drawLabel) {
    drawList->PushClipRect(min, ImVec2(layout.labelClipRight, max.y), true);
    drawList->AddText(ImVec2(x, y), labelColour, label);
    drawList->PopClipRect();
    // Drawn after the inner clip is popped, since it begins exactly where that clip ends.
    if (layout.cut) drawList->AddText(ImVec2(layout.ellipsisX, y), labelColour, kEllipsis);
  }
  drawList->PopClipRect();
  // ImGui's text log (copy to clipboard, tests) sees the row as one line of text.
  if (GImGui->LogEnabled) {
    ImGui::LogRenderedText(&min, label);
    if (hasCount) ImGui::LogRenderedText(&min, count);
  }

  if (layout.tooltip && ImGui::IsItemHovered()) {
    const TooltipScope tooltip;
    const TextWrapScope wrap(kTooltipWrapEms * fontSize);
    ImGui::TextUnformatted(label);
  }
}

}  // namespace lumora
