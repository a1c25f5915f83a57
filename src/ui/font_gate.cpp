/*
 * Checks the device, the font texture and the font, and pushes the guide font only when all three
 * are there.
 */
#include "ui/font_gate.h"

#include "imgui.h"
#include "shell/fonts.h"

namespace lumora {

FontGate CheckFontGate(const HostApi& host) {
  FontGate gate;
  if (host.swapChain == nullptr) return gate;
  gate.device = platform::GraphicsDevice::FromSwapChain(host.swapChain);
  // Each test runs only if the one before passed, so no texture is requested without a device.
  gate.ready = gate.device && EnsureFontTexture(gate.device) && GuideFont() != nullptr;
  return gate;
}

bool PushGuideFont(const FontGate& gate) {
  if (!gate.ready) return false;
  ImGui::PushFont(GuideFont());
  return true;
}

void PopGuideFont() { ImGui::PopFont(); }

}  // namespace lumora
