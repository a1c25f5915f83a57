/*
 * Paints the player's icons from filled shapes and strokes at fixed pixel offsets from a centre,
 * and builds the icon button and the spinner on top of that. IconButton submits an ordinary ImGui
 * button first and then draws over the rectangle that item received, so no other item may come
 * between the two steps. Nothing is kept from one frame to the next: the spinner derives its angle
 * from ImGui's clock.
 */
#include "ui/player_icons.h"

#include <cmath>

#include "ui/guide_state.h"

namespace lumora {
namespace {

constexpr float kStrokeWidth = 1.6f;
constexpr float kSpeakerArcWidth = 1.4f;
constexpr float kSpinnerWidth = 3.0f;
constexpr float kSpinnerArc = 4.5f;
// Radians per second: a full turn takes 6.283 / 5, about 1.26 seconds.
constexpr float kSpinnerSpeed = 5.0f;
constexpr float kTwoPi = 6.28318530718f;

// Angles are in radians from the right-hand side and grow clockwise, because y points down.
// PathStroke also clears the path, so each arc starts from an empty one.
void Arc(ImDrawList* draw, ImVec2 centre, float radius, float from, float to, int segments, ImU32 colour,
         float width) {
  draw->PathArcTo(centre, radius, from, to, segments);
  draw->PathStroke(colour, false, width);
}

void SpeakerBody(ImDrawList* draw, float x, float y, ImU32 colour) {
  draw->AddRectFilled(ImVec2(x - 8, y - 3), ImVec2(x - 5, y + 3), colour);
  draw->AddQuadFilled(ImVec2(x - 5, y - 3), ImVec2(x - 1, y - 6), ImVec2(x - 1, y + 6), ImVec2(x - 5, y + 3), colour);
}

}  // namespace

void DrawPlayerIcon(ImDrawList* draw, PlayerIcon icon, ImVec2 centre, ImU32 colour) {
  const float x = centre.x;
  const float y = centre.y;
  switch (icon) {
    case PlayerIcon::Play:
      draw->AddTriangleFilled(ImVec2(x - 4, y - 7), ImVec2(x + 7, y), ImVec2(x - 4, y + 7), colour);
      return;
    case PlayerIcon::Pause:
      draw->AddRectFilled(ImVec2(x - 5, y - 6), ImVec2(x - 2, y + 6), colour, 1.0f);
      draw->AddRectFilled(ImVec2(x + 2, y - 6), ImVec2(x + 5, y + 6), colour, 1.0f);
      return;
    case PlayerIcon::Replay:
      // The arc covers 4.95 radians and leaves its gap at the top. It ends at 4.0 radians, about
      // (x - 3.9, y - 4.5), which lies inside the arrowhead drawn next.
      Arc(draw, centre, 6.0f, -0.95f, 4.0f, 18, colour, kStrokeWidth);
      draw->AddTriangleFilled(ImVec2(x - 7, y - 5), ImVec2(x - 3, y - 6), ImVec2(x - 4, y - 1), colour);
      return;
    case PlayerIcon::Stop:
      draw->AddRectFilled(ImVec2(x - 5, y - 5), ImVec2(x + 5, y + 5), colour, 1.5f);
      return;
    case PlayerIcon::Speaker:
      SpeakerBody(draw, x, y, colour);
      Arc(draw, ImVec2(x - 1, y), 5.0f, -0.7f, 0.7f, 8, colour, kSpeakerArcWidth);
      Arc(draw, ImVec2(x - 1, y), 8.0f, -0.7f, 0.7f, 8, colour, kSpeakerArcWidth);
      return;
    case PlayerIcon::MutedSpeaker:
      SpeakerBody(draw, x, y, colour);
      draw->AddLine(ImVec2(x + 2, y - 3), ImVec2(x + 8, y + 3), colour, kStrokeWidth);
      draw->AddLine(ImVec2(x + 8, y - 3), ImVec2(x + 2, y + 3), colour, kStrokeWidth);
      return;
    case PlayerIcon::EnterFullscreen:
    case PlayerIcon::ExitFullscreen:
      for (const float sx : {-1.0f, 1.0f}) {
        for (const float sy : {-1.0f, 1.0f}) {
          // Enter: corner brackets pointing out; exit: the same brackets pulled in.
          const float at = icon == PlayerIcon::EnterFullscreen ? 7.0f : 3.0f;
          // Each leg is 4 pixels long. Entering, the top right corner sits at (x + 7, y - 7) with
          // legs running inwards to x + 3 and y - 3; exiting, it sits at (x + 3, y - 3) with legs
          // running outwards.
          const float to = icon == PlayerIcon::EnterFullscreen ? 3.0f : 7.0f;
          const ImVec2 corner(x + at * sx, y + at * sy);
          draw->AddLine(corner, ImVec2(x + to * sx, y + at * sy), colour, kStrokeWidth);
          draw->AddLine(corner, ImVec2(x + at * sx, y + to * sy), colour, kStrokeWidth);
        }
      }
      return;
  }
}

bool IconButton(const char* id, PlayerIcon icon, const char* tooltip, bool accented) {
  if (accented) ImGui::PushStyleColor(ImGuiCol_Button, palette::kAccentDark);
  // ImGui prints the part of a label before "##", so the id has to begin with "##" for the button
  // to stay free of text.
  const bool clicked = ImGui::Button(id, ImVec2(kIconButtonWidth, ImGui::GetFrameHeight()));
  if (accented) ImGui::PopStyleColor();
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const ImVec4& colour = accented ? palette::kAccent : palette::kText;
  DrawPlayerIcon(ImGui::GetWindowDrawList(), icon, ImVec2((min.x + max.x) / 2.0f, (min.y + max.y) / 2.0f),
                 ImGui::GetColorU32(colour));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
  return clicked;
}

bool PrimaryButton(const char* label) {
  ImGui::PushStyleColor(ImGuiCol_Button, palette::kAccentDark);
  ImGui::PushStyleColor(ImGuiCol_Text, palette::kAccent);
  const bool clicked = ImGui::Button(label);
  ImGui::PopStyleColor(2);
  return clicked;
}

float TextButtonWidth(const char* label) {
  // Passing true leaves out the part of the label after "##", as the button itself does. Callers
  // can thus test whether a button fits on the line before submitting it.
  return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

void DrawSpinner(ImDrawList* draw, ImVec2 centre, float radius) {
  draw->AddCircle(centre, radius, ImGui::GetColorU32(palette::kLine), 32, kSpinnerWidth);
  // Wrapped into one turn: at 2 seconds the angle is 10 - 6.283 = 3.717, and the arc runs on to
  // 8.217.
  const float start = std::fmod(static_cast<float>(ImGui::GetTime()) * kSpinnerSpeed, kTwoPi);
  Arc(draw, centre, radius, start, start + kSpinnerArc, 24, ImGui::GetColorU32(palette::kAccent), kSpinnerWidth);
}

}  // namespace lumora
