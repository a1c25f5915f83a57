#include "ui/guide_window.h"

#include "imgui.h"
#include "ui/account.h"
#include "ui/guide_state.h"

namespace lumora {

void RenderGuideFrame(const HostApi&) {
  GuideState& guide = Guide();
  DriveSignIn();
  if (guide.openRequest.exchange(false)) {
    guide.windowOpen = true;
    guide.focusRequest = true;
    guide.passthrough = false;
    guide.passthroughToggleRequest.store(false);
  }
  if (!guide.windowOpen) {
    guide.visitActive = false;
    guide.passthroughToggleRequest.store(false);
    return;
  }
  if (guide.passthroughToggleRequest.exchange(false)) guide.passthrough = !guide.passthrough;
  guide.visitActive = true;

  ImGui::SetNextWindowSize(ImVec2(920.0f, 600.0f), ImGuiCond_FirstUseEver);
  if (guide.focusRequest) {
    guide.focusRequest = false;
    ImGui::SetNextWindowFocus();
  }
  if (ImGui::Begin("Lumora Guide###LumoraGuide", &guide.windowOpen)) {
    ImGui::TextWrapped("The Lumora Guide needs the Windows Microsoft YaHei font and a Direct3D 11 device.");
  }
  ImGui::End();
}

void RenderGuideOptions(const HostApi&) {
  ImGui::TextWrapped("Lumora Guide needs the Windows Microsoft YaHei font and a Direct3D 11 device.");
}

}  // namespace lumora
