#include "ui/guide_window.h"

#include "imgui.h"
#include "shell/settings.h"
#include "ui/account.h"
#include "ui/font_gate.h"
#include "ui/guide_state.h"
#include "ui/guide_style.h"
#include "ui/options_page.h"

namespace lumora {

void RenderGuideFrame(const HostApi& host) {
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

  const FontGate gate = CheckFontGate(host);
  const bool fontPushed = PushGuideFont(gate);
  const int styleVariables = PushGuideStyle(CurrentSettings().opacity);

  ImGui::SetNextWindowSize(ImVec2(920.0f, 600.0f), ImGuiCond_FirstUseEver);
  if (guide.focusRequest) {
    guide.focusRequest = false;
    ImGui::SetNextWindowFocus();
  }
  // The part after "###" keeps one window identity for both titles.
  const char* title = gate.ready ? "青岚宝典###LumoraGuide" : "Lumora Guide###LumoraGuide";
  if (ImGui::Begin(title, &guide.windowOpen)) {
    if (!gate.ready) ImGui::TextWrapped("%s", kMissingFontWindowNotice);
  }
  ImGui::End();
  if (fontPushed) PopGuideFont();
  PopGuideStyle(styleVariables);
}

void RenderGuideOptions(const HostApi& host) { RenderOptionsPage(host); }

}  // namespace lumora
