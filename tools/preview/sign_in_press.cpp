#include "sign_in_press.h"

#include <cstring>

#include "imgui.h"
#include "imgui_internal.h"

namespace lumora::preview {
namespace {

constexpr const char* kSignInLabel = "登录 B 站";
constexpr float kProbeStep = 3.0f;
constexpr float kProbeInset = 30.0f;
// The button shows within seconds of the window opening; ten seconds is a failure.
constexpr int kFrameBudget = 60 * 10;

// The catalog column of the guide window ("<parent>/catalog-tree_<id>").
ImGuiWindow* CatalogColumn(ImGuiContext* context) {
  constexpr const char* kChild = "/catalog-tree_";
  for (ImGuiWindow* window : context->Windows)
    if (window->Active && std::strstr(window->Name, "###LumoraGuide") != nullptr && std::strstr(window->Name, kChild))
      return window;
  return nullptr;
}

}  // namespace

SignInPress::SignInPress() : press_(kFrameBudget) {}

void SignInPress::Observe(ImGuiContext* context) {
  if (!press_.Searching("no account button in the catalog column")) return;
  ImGuiWindow* column = CatalogColumn(context);
  if (column == nullptr) return;
  const ImGuiID button = ImHashStr(kSignInLabel, 0, column->ID);
  const float x = column->InnerRect.Min.x + kProbeInset;
  if (probeY_ >= 0.0f && context->HoveredId == button) {
    // Pressed where the pointer already is.
    press_.PressAt(x, probeY_);
    return;
  }
  const ImRect area = column->InnerRect;
  probeY_ = probeY_ < 0.0f || probeY_ + kProbeStep >= area.Max.y ? area.Min.y + 2.0f : probeY_ + kProbeStep;
  press_.MoveTo(x, probeY_);
}

}  // namespace lumora::preview
