/*
 * Maps the palette onto ImGui's style slots and pushes it, together with spacing and rounding,
 * around the guide's drawing. PushGuideStyle returns how many style variables it pushed, and that
 * number has to reach PopGuideStyle, because the optional alpha makes it vary; the number of
 * colours is fixed. GuideStyleScope carries it from one to the other.
 */
#include "ui/guide_style.h"

#include "imgui.h"
#include "ui/guide_state.h"
#include "ui/imgui_scope.h"

namespace lumora {
namespace {

struct StyleColour {
  ImGuiCol slot;
  // Refers to the palette constant instead of copying it, so the table does not depend on the
  // colours being built first.
  const ImVec4& colour;
};

// Needs exactly kGuideStyleColours rows, the number PopGuideStyle pops. A row too many does not
// compile, nor does one too few, since the reference in the leftover row would have nothing to
// bind to.
const StyleColour kStyleColours[kGuideStyleColours] = {
    {ImGuiCol_Text, palette::kText},
    {ImGuiCol_TextDisabled, palette::kMuted},
    {ImGuiCol_WindowBg, palette::kBackground},
    {ImGuiCol_ChildBg, palette::kPanel},
    {ImGuiCol_PopupBg, palette::kPanel},
    {ImGuiCol_Border, palette::kLine},
    {ImGuiCol_TitleBg, palette::kPanel},
    {ImGuiCol_TitleBgActive, palette::kPanel},
    {ImGuiCol_Separator, palette::kLine},
    {ImGuiCol_FrameBg, palette::kControl},
    {ImGuiCol_FrameBgHovered, palette::kLine},
    {ImGuiCol_FrameBgActive, palette::kAccentDark},
    {ImGuiCol_Button, palette::kControl},
    {ImGuiCol_ButtonHovered, palette::kLine},
    {ImGuiCol_ButtonActive, palette::kAccentDark},
    {ImGuiCol_Header, palette::kAccentDark},
    {ImGuiCol_HeaderHovered, palette::kControl},
    {ImGuiCol_HeaderActive, palette::kAccentDark},
    {ImGuiCol_SliderGrab, palette::kAccent},
    {ImGuiCol_SliderGrabActive, palette::kText},
    {ImGuiCol_NavHighlight, palette::kAccent},
    {ImGuiCol_ScrollbarBg, palette::kPanel},
    {ImGuiCol_ScrollbarGrab, palette::kLine},
    {ImGuiCol_ScrollbarGrabHovered, palette::kMuted},
};

}  // namespace

int PushGuideStyle(std::optional<int> opacityPercent) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14.0f, 13.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(9.0f, 6.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(9.0f, 7.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_IndentSpacing, 14.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 9.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 8.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 5.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_TabRounding, 5.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarRounding, 9.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
  // Has to equal the number of PushStyleVar calls above; a variable added there without raising it
  // would stay on ImGui's stack.
  int pushed = 10;
  if (opacityPercent) {
    // Scales the alpha in force instead of replacing it: 80 percent over an alpha of 0.5 gives
    // 0.4.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, static_cast<float>(*opacityPercent) * ImGui::GetStyle().Alpha / 100.0f);
    ++pushed;
  }
  for (const StyleColour& entry : kStyleColours) ImGui::PushStyleColor(entry.slot, entry.colour);
  return pushed;
}

void PopGuideStyle(int styleVariables) {
  ImGui::PopStyleColor(kGuideStyleColours);
  ImGui::PopStyleVar(styleVariables);
}

void MutedText(const char* text) {
  const StyleColourScope colour(ImGuiCol_Text, palette::kMuted);
  const TextWrapScope wrap(0.0f);
  ImGui::TextUnformatted(text);
}

}  // namespace lumora
