/*
 * Paints the contents of the video area straight onto the current window's draw list. The layout
 * helpers turn the area's corner and size, with the measured text or the picture's size, into
 * positions, and the functions here draw at them. This code submits no ImGui item of its own, so
 * the caller passes in whether the area is hovered.
 */
#include "ui/player_area.h"

#include <algorithm>

#include "imgui_internal.h"
#include "ui/guide_state.h"
#include "ui/player_icons.h"

namespace lumora {
namespace {

// Out of 255, so about a quarter of what lies beneath shows through: 1 - 188/255 is roughly 0.26.
constexpr int kOverlayAlpha = 188;
constexpr int kDiscAlpha = 205;
constexpr float kPictureRounding = 6.0f;
constexpr float kDiscRadius = 23.0f;
constexpr float kStartDiscRadius = 20.0f;
constexpr int kDiscSegments = 28;
constexpr const char* kBufferingText = "正在缓冲…";

// Draw-list text, also seen by ImGui's text log (copy to clipboard, tests).
void AreaText(ImDrawList* draw, ImVec2 at, ImU32 colour, const char* text) {
  draw->AddText(at, colour, text);
  // Text added directly to a draw list bypasses ImGui's log, so it is handed over here.
  if (GImGui->LogEnabled) ImGui::LogRenderedText(&at, text);
}

}  // namespace

ImU32 VideoAreaColour(int alpha) {
  // ImVec4 channels run from 0 to 1, hence the division. GetColorU32 also multiplies in the style
  // alpha, so the area fades with the guide's opacity: an alpha of 188 at 50 percent becomes 94.
  return ImGui::GetColorU32(ImVec4(8.0f / 255.0f, 15.0f / 255.0f, 23.0f / 255.0f, alpha / 255.0f));
}

void DrawBufferingOverlay(const AreaRect& area) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The last argument intersects the area with the clip rectangle already in force, so an area
  // partly scrolled out of view does not draw beyond its window. The PopClipRect at the end has to
  // match it.
  draw->PushClipRect(area.min, area.max, true);
  draw->AddRectFilled(area.min, area.max, VideoAreaColour(kOverlayAlpha), kVideoAreaRounding);
  const ImVec2 text = ImGui::CalcTextSize(kBufferingText);
  const BufferingLayout layout = LayOutBuffering(area.min.x, area.min.y, area.Width(), area.Height(), text.x, text.y);
  DrawSpinner(draw, ImVec2(layout.spinnerX, layout.spinnerY), layout.spinnerRadius);
  AreaText(draw, ImVec2(layout.textX, layout.textY), ImGui::GetColorU32(palette::kText), kBufferingText);
  draw->PopClipRect();
}

void DrawPicture(const AreaRect& area, void* texture, std::uint32_t width, std::uint32_t height) {
  const PictureRect fit = FitPicture(area.min.x, area.min.y, area.Width(), area.Height(), width, height);
  // The corners (0, 0) and (1, 1) take the whole texture, and the white tint leaves its colours
  // alone while still applying the style alpha.
  ImGui::GetWindowDrawList()->AddImageRounded(texture, ImVec2(fit.x, fit.y),
                                              ImVec2(fit.x + fit.width, fit.y + fit.height), ImVec2(0, 0),
                                              ImVec2(1, 1), ImGui::GetColorU32(ImVec4(1, 1, 1, 1)),
                                              kPictureRounding);
}

void DrawPauseDisc(const AreaRect& area, bool ended) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 centre = area.Centre();
  draw->AddCircleFilled(centre, kDiscRadius, VideoAreaColour(kDiscAlpha), kDiscSegments);
  DrawPlayerIcon(draw, ended ? PlayerIcon::Replay : PlayerIcon::Play, centre, ImGui::GetColorU32(palette::kText));
}

void DrawAreaStatus(const AreaRect& area, const char* text, bool canStart, bool hovered) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->PushClipRect(area.min, area.max, true);
  const ImVec2 size = ImGui::CalcTextSize(text);
  const StatusLayout layout =
      LayOutStatus(area.min.x, area.min.y, area.Width(), area.Height(), size.x, size.y, canStart);
  // The layout has the last word on the disc; canStart is just one of its inputs. The text
  // position comes from the same layout, so the two belong together.
  if (layout.startDisc) {
    const ImVec2 disc(layout.discX, layout.discY);
    const ImVec4& fill = hovered ? palette::kAccentDark : palette::kControl;
    draw->AddCircleFilled(disc, kStartDiscRadius, ImGui::GetColorU32(fill), kDiscSegments);
    DrawPlayerIcon(draw, PlayerIcon::Play, disc, ImGui::GetColorU32(palette::kAccent));
  }
  AreaText(draw, ImVec2(layout.textX, layout.textY), ImGui::GetColorU32(palette::kMuted), text);
  draw->PopClipRect();
}

}  // namespace lumora
