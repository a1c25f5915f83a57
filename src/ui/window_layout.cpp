/*
 * Turns window and display sizes into a stacked or side-by-side layout; only the last function
 * asks ImGui for anything.
 */
#include "ui/window_layout.h"

#include <algorithm>

#include "imgui.h"

namespace lumora {
namespace {
constexpr float kStackBelowWidth = 415.0f;
constexpr float kWideFromWidth = 670.0f;
}  // namespace

SizeLimits WindowSizeLimits(float displayWidth, float displayHeight) {
  // Capped by the display so no minimum exceeds its maximum: 250 wide gives 250 for both.
  return {std::min(displayWidth, 300.0f), std::min(displayHeight, 220.0f), displayWidth, displayHeight};
}

float CatalogColumnWidth(float width) {
  // At 670 the 30% is 201, raised to 222.
  if (width >= kWideFromWidth) return std::clamp(0.3f * width, 222.0f, 292.0f);
  return 0.39f * width;
}

WindowSplit SplitWindow(float width, float height) {
  if (width < kStackBelowWidth) return {true, width, std::max(0.42f * height, 80.0f)};
  return {false, CatalogColumnWidth(width), height};
}

bool FitsOnSameLine(float lastItemRight, float spacing, float width, float regionRight) {
  return lastItemRight + spacing + width <= regionRight;
}

void SameLineIfFits(float width) {
  // The content region is window-relative, the item rectangle in screen coordinates.
  const float regionRight = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (FitsOnSameLine(ImGui::GetItemRectMax().x, ImGui::GetStyle().ItemSpacing.x, width, regionRight))
    ImGui::SameLine();
}

}  // namespace lumora
