/*
 * Runs the guide window for one host frame. Requests are taken first, then a closed window is
 * wound down, or an open one starts or continues its visit and is drawn. ImGui's close button
 * clears windowOpen during drawing, so EndVisit follows in the next frame. Each path that does not
 * draw the catalog panel hides the native search input instead.
 */
#include "ui/guide_window.h"

#include "imgui.h"
#include "shell/settings.h"
#include "ui/account.h"
#include "ui/catalog_browser.h"
#include "ui/detail_text.h"
#include "ui/font_gate.h"
#include "ui/guide_state.h"
#include "ui/guide_style.h"
#include "ui/guide_visit.h"
#include "ui/imgui_scope.h"
#include "ui/options_page.h"
#include "ui/player_panel.h"
#include "ui/search_input.h"
#include "ui/window_layout.h"

namespace lumora {
namespace {

void AccentText(const char* text) {
  const StyleColourScope colour(ImGuiCol_Text, palette::kAccent);
  const TextWrapScope wrap(0.0f);
  ImGui::TextUnformatted(text);
}

void DrawWindowBody(GuideState& guide, const platform::GraphicsDevice& device, bool detailArrived) {
  if (guide.passthrough) {
    AccentText(PassthroughBanner().c_str());
    ImGui::Separator();
  }
  if (guide.inWindowFullscreen) {
    // The catalog panel is left out here, and the native field would otherwise stay on screen
    // without it.
    HideSearchInput();
  } else {
    const ImVec2 region = ImGui::GetContentRegionAvail();
    const WindowSplit split = SplitWindow(region.x, region.y);
    DrawCatalogPanel(ImVec2(split.catalogWidth, split.catalogHeight));
    // Side by side, the player continues on the catalog's line; stacked, it starts on the next
    // one.
    if (!split.stacked) ImGui::SameLine();
  }
  DrawPlayerPanel(device, detailArrived);
}

}  // namespace

void RenderGuideFrame(const HostApi& host) {
  GuideState& guide = Guide();
  PollBilibiliLogin();
  // The exchange reads and clears in one step, so a request set meanwhile by another thread is not
  // lost. Opening also drops passthrough and a waiting toggle, or the window could appear without
  // reacting to the mouse.
  if (guide.openRequest.exchange(false)) {
    guide.windowOpen = true;
    guide.focusRequest = true;
    guide.passthrough = false;
    guide.passthroughToggleRequest.store(false);
  }
  if (!guide.windowOpen) {
    // Text committed in the native field just before closing still reaches the filter.
    HideSearchInput();
    SyncSearchInput(guide.searchText);
    if (guide.visitActive) EndVisit(guide);
    // A toggle requested while the window is closed is discarded, so it cannot take effect at the
    // next opening.
    guide.passthroughToggleRequest.store(false);
    return;
  }
  if (guide.passthroughToggleRequest.exchange(false)) guide.passthrough = !guide.passthrough;
  if (!guide.visitActive) StartVisit(guide);
  const bool detailArrived = CompleteDetailRead(guide);

  const FontGate gate = CheckFontGate(host);
  const GuideFontScope font(gate);
  // Font and style are declared before the window scope, so the destructors end the window first
  // and then pop the style and the font.
  const GuideStyleScope style(CurrentSettings().opacity);

  ImGui::SetNextWindowSize(ImVec2(kFirstUseWidth, kFirstUseHeight), ImGuiCond_FirstUseEver);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const SizeLimits limits = WindowSizeLimits(display.x, display.y);
  ImGui::SetNextWindowSizeConstraints(ImVec2(limits.minWidth, limits.minHeight),
                                      ImVec2(limits.maxWidth, limits.maxHeight));
  const ImGuiWindowFlags flags = PassthroughFlags(guide.passthrough);
  // Cleared on use, so the window takes the focus once and not in every frame.
  if (guide.focusRequest) {
    guide.focusRequest = false;
    ImGui::SetNextWindowFocus();
  }
  // The part after "###" keeps one window identity, position and size for both titles.
  const char* title = gate.ready ? "青岚宝典###LumoraGuide" : "Lumora Guide###LumoraGuide";
  const WindowScope window(title, &guide.windowOpen, flags);
  if (window.Visible()) {
    if (gate.ready) {
      DrawWindowBody(guide, gate.device, detailArrived);
    } else {
      HideSearchInput();
      ImGui::TextWrapped("%s", kMissingFontWindowNotice);
    }
  } else {
    // Collapsed or clipped.
    HideSearchInput();
  }
}

void RenderGuideOptions(const HostApi& host) { RenderOptionsPage(host); }

}  // namespace lumora
