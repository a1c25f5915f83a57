// Looking into the guide window from the host's side, for both test lanes: the addon draws into
// the host's ImGui context, so after a frame the host finds the addon's windows, item ids,
// hovered items and the text drawn (through ImGui's text log) in that context. Only the
// recording host is needed; each lane adds its own input (keys, the game's message loop) around.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "support/recording_host.h"

namespace lumora::test {

struct FrameText {
  std::string text;  // every text the frame drew, one line per row
  bool Has(std::string_view part) const { return text.find(part) != std::string::npos; }
};

inline void CollectLogText(void* userData, const char* text) {
  static_cast<std::string*>(userData)->append(text).append("\n");
}

using RenderList = std::vector<std::pair<int, RenderCallback>>;

inline void CallRenders(const RenderList& renders, int type) {
  for (const auto& [renderType, callback] : renders)
    if (renderType == type) callback();
}

// One host frame with the mouse and typed text given, the frame callbacks drawing and their
// text logged. Input the caller set in the host's context beforehand stays. `more`, when set,
// draws after the frame callbacks in the same frame. The callbacks are called from a copy of
// the host's list: a callback may change the list.
inline FrameText RunLoggedFrame(RecordingHost& host, ImVec2 mouse, bool mouseDown, const std::string& typed,
                                const std::function<void(const RenderList&)>& more = {}) {
  FrameText result;
  ImGui::SetCurrentContext(host.Context());
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = mouse;
  io.MouseDown[0] = mouseDown;
  if (!typed.empty()) io.AddInputCharactersUTF8(typed.c_str());
  io.SetClipboardTextFn = &CollectLogText;
  io.ClipboardUserData = &result.text;
  ImGui::NewFrame();
  // Depth 0: ImGui would otherwise draw every tree node open while logging.
  ImGui::LogToClipboard(0);
  const RenderList renders = host.renders;
  CallRenders(renders, kRenderTypeFrame);
  if (more) more(renders);
  ImGui::SetCurrentContext(host.Context());
  ImGui::LogFinish();
  ImGui::Render();
  io.SetClipboardTextFn = nullptr;
  io.ClipboardUserData = nullptr;
  return result;
}

// The guide window, or one of its child regions by the name the addon gave it.
inline ImGuiWindow* FindGuideWindow(RecordingHost& host, const char* child = nullptr) {
  for (ImGuiWindow* window : host.Context()->Windows) {
    if (!window->Active || std::strstr(window->Name, "###LumoraGuide") == nullptr) continue;
    if (child == nullptr) {
      if (!(window->Flags & ImGuiWindowFlags_ChildWindow)) return window;
      continue;
    }
    // Child windows are named "<parent>/<name>_<id>".
    const char* last = std::strrchr(window->Name, '/');
    if (last != nullptr && std::strncmp(last + 1, child, std::strlen(child)) == 0 &&
        last[1 + std::strlen(child)] == '_')
      return window;
  }
  return nullptr;
}

inline ImGuiID IdIn(ImGuiID seed, std::string_view label) { return ImHashStr(label.data(), label.size(), seed); }

// Moves the mouse down `area`, `xOffset` from its left edge, one frame (`frameAt(point)`) per
// step until the item is hovered; the point where it was, if it was.
template <typename FrameAt>
std::optional<ImVec2> ScanForItem(RecordingHost& host, const ImRect& area, ImGuiID id, float xOffset, float step,
                                  FrameAt frameAt) {
  const float x = area.Min.x + std::min(xOffset, area.GetWidth() / 2.0f);
  for (float y = area.Min.y + 1.0f; y < area.Max.y; y += step) {
    frameAt(ImVec2(x, y));
    if (host.Context()->HoveredId == id) return ImVec2(x, y);
  }
  return std::nullopt;
}

}  // namespace lumora::test
