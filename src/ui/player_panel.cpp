#include "ui/player_panel.h"

#include <algorithm>

#include "imgui.h"
#include "ui/detail_text.h"
#include "ui/guide_state.h"
#include "ui/guide_style.h"
#include "ui/video_details.h"

namespace lumora {

void DrawPlayerPanel(const platform::GraphicsDevice& device, bool detailArrived) {
  GuideState& guide = Guide();
  const ImGuiWindowFlags passthroughFlags = PassthroughFlags(guide.passthrough);
  const float regionHeight = ImGui::GetContentRegionAvail().y;
  ImGui::BeginChild("player", ImVec2(0.0f, 0.0f), true, passthroughFlags);
  if (!guide.inWindowFullscreen) DrawVideoHeader();
  DrawPlayerArea(device, detailArrived, regionHeight);
  if (guide.inWindowFullscreen) {
    if (guide.videoDetail) MutedText(RightsNotice(*guide.videoDetail).c_str());
  } else if (guide.videoDetail) {
    ImGui::Spacing();
    const float height = std::max(ImGui::GetContentRegionAvail().y, 120.0f);
    ImGui::BeginChild("video-info", ImVec2(0.0f, height), false, passthroughFlags);
    DrawVideoDetails();
    ImGui::EndChild();
  }
  ImGui::EndChild();
}

// The player arrives with playback; until then the column goes from the header straight to
// the details.
void DrawPlayerArea(const platform::GraphicsDevice&, bool, float) {}

}  // namespace lumora
