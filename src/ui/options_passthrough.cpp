#include "ui/options_passthrough.h"

#include "base/addon_identity.h"
#include "imgui.h"
#include "ui/account.h"
#include "ui/guide_state.h"
#include "ui/guide_style.h"

namespace lumora {

void DrawOptionsPassthroughAndAccount() {
  GuideState& guide = Guide();
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::TextUnformatted("鼠标透传快捷键");
  // The open request opens and focuses the window and turns passthrough off in its next frame.
  if (guide.passthrough && ImGui::Button("恢复宝典鼠标交互")) guide.openRequest.store(true);
  MutedText("在 Nexus 的按键绑定中设置。默认 Alt+Shift+P。");
  // The identifier as the host lists it, so the player can find the bind.
  ImGui::TextUnformatted(kPassthroughKeybind);

  ImGui::Spacing();
  ImGui::Separator();
  DrawAccountSection();
}

}  // namespace lumora
