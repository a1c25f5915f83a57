/*
 * Draws the addon's options, the opacity slider first and the passthrough and account sections
 * below it. While the font gate is not ready, a notice takes their place.
 */
#include "ui/options_page.h"

#include <algorithm>

#include "imgui.h"
#include "shell/settings.h"
#include "ui/font_gate.h"
#include "ui/guide_style.h"
#include "ui/imgui_scope.h"
#include "ui/options_passthrough.h"

namespace lumora {
namespace {

constexpr float kSliderMaxWidth = 360.0f;

void OpacitySection() {
  Settings& settings = CurrentSettings();
  ImGui::TextUnformatted("播放显示");
  // Kept from 1 to 360 pixels, because ImGui gives zero and negative widths a special meaning: a
  // region of 500 gives 360, one of 0 gives 1.
  ImGui::SetNextItemWidth(std::max(std::min(ImGui::GetContentRegionAvail().x, kSliderMaxWidth), 1.0f));
  // The guide window reads the opacity every frame, so it follows the slider at once.
  ImGui::SliderInt("##opacity", &settings.opacity, kMinOpacity, kMaxOpacity, "不透明度 %d%%",
                   ImGuiSliderFlags_AlwaysClamp);
  // True once, when the slider is let go after a change, so dragging does not save every value on
  // the way.
  if (ImGui::IsItemDeactivatedAfterEdit()) SaveSettings();
  if (settings.saveFailed) MutedText("无法保存不透明度，当前调整仍然有效。");
}

}  // namespace

void RenderOptionsPage(const HostApi& host) {
  const FontGate gate = CheckFontGate(host);
  if (!gate.ready) {
    ImGui::TextWrapped("%s", kMissingFontOptionsNotice);
    return;
  }
  const GuideStyleScope style(std::nullopt);
  const GuideFontScope font(gate);
  const IdScope id("LumoraGuideOptions");

  OpacitySection();
  DrawOptionsPassthroughAndAccount();
}

}  // namespace lumora
