#include "item_click.h"

#include <utility>

#include "imgui.h"
#include "imgui_internal.h"

namespace lumora::preview {
namespace {

// Below the height of a framed item, so that the sweep cannot step over one.
constexpr float kProbeStep = 4.0f;
// Long enough for a sweep of a tall region twice over, and for the region to appear.
constexpr int kFrameBudget = 60 * 10;

}  // namespace

ItemClick::ItemClick(std::string window, std::string item, double fraction)
    : window_(std::move(window)), item_(std::move(item)), fraction_(fraction), press_(kFrameBudget) {}

void ItemClick::Observe(ImGuiContext* context) {
  if (!press_.Searching("no item " + item_ + " in the region " + window_)) return;
  ImGuiWindow* region = FindGuideWindow(context, window_.c_str());
  if (region == nullptr) {
    probeY_ = -1.0f;
    return;
  }
  const ImGuiID id = ImHashStr(item_.c_str(), 0, region->ID);
  const float x = region->ContentRegionRect.Min.x +
                  static_cast<float>(fraction_) * (region->ContentRegionRect.Max.x - region->ContentRegionRect.Min.x);
  if (probeY_ >= 0.0f && context->HoveredId == id) {
    pressX_ = x;
    pressY_ = probeY_;
    press_.PressAt(x, probeY_);
    return;
  }
  // The items below the video area are found first from the bottom.
  const ImRect area = region->InnerRect;
  probeY_ = probeY_ < 0.0f || probeY_ - kProbeStep <= area.Min.y ? area.Max.y - 2.0f : probeY_ - kProbeStep;
  press_.MoveTo(x, probeY_);
}

}  // namespace lumora::preview
