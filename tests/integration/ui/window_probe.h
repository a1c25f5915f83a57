// Looking into the guide window from the host's side: the addon draws into the host's ImGui
// context, so after a frame the host finds the addon's windows, item ids, open tree nodes,
// hovered items and the text drawn (through ImGui's text log) in that context.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "imgui.h"
#include "imgui_internal.h"
#include "support/test_host.h"

namespace lumora::test {

struct Mouse {
  ImVec2 position{-1000.0f, -1000.0f};
  bool down = false;
};

struct FrameText {
  std::string text;  // every text the frame drew, one line per row
  bool Has(std::string_view part) const { return text.find(part) != std::string::npos; }
};

inline void CollectLogText(void* userData, const char* text) {
  static_cast<std::string*>(userData)->append(text).append("\n");
}

// One host frame with the mouse where the test puts it, typed text and the options page
// (drawn in a host window "Options" at the top left, 520 x 400) when asked for.
struct FrameInput {
  Mouse mouse;
  std::string typed;
  bool options = false;
  bool selectAll = false;  // Ctrl+A in the active text field
};

inline FrameInput MouseAt(ImVec2 at, bool down = false) {
  FrameInput input;
  input.mouse = {at, down};
  return input;
}
inline FrameInput Typing(std::string text) {
  FrameInput input;
  input.typed = std::move(text);
  return input;
}
inline FrameInput SelectAll() {
  FrameInput input;
  input.selectAll = true;
  return input;
}
inline FrameInput WithOptions(FrameInput input = {}) {
  input.options = true;
  return input;
}

inline FrameText RunFrame(TestHost& host, const FrameInput& input = {}) {
  FrameText result;
  ImGui::SetCurrentContext(host.Context());
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = input.mouse.position;
  io.MouseDown[0] = input.mouse.down;
  if (!input.typed.empty()) io.AddInputCharactersUTF8(input.typed.c_str());
  constexpr int kKeyA = 'A';
  io.KeyMap[ImGuiKey_A] = kKeyA;
  io.KeyCtrl = input.selectAll;
  io.KeysDown[kKeyA] = input.selectAll;
  io.SetClipboardTextFn = &CollectLogText;
  io.ClipboardUserData = &result.text;
  ImGui::NewFrame();
  // Depth 0: ImGui would otherwise draw every tree node open while logging.
  ImGui::LogToClipboard(0);
  const auto renders = host.renders;
  for (const auto& [type, callback] : renders)
    if (type == kRenderTypeFrame) callback();
  if (input.options) {
    ImGui::SetCurrentContext(host.Context());
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(520.0f, 400.0f));
    ImGui::Begin("Options", nullptr, ImGuiWindowFlags_NoMove);
    ImGui::LogToClipboard(0);
    for (const auto& [type, callback] : renders)
      if (type == kRenderTypeOptions) callback();
    ImGui::SetCurrentContext(host.Context());
    ImGui::End();
  }
  ImGui::SetCurrentContext(host.Context());
  ImGui::LogFinish();
  ImGui::Render();
  io.SetClipboardTextFn = nullptr;
  io.ClipboardUserData = nullptr;
  return result;
}

// The guide window, or one of its child regions by the name the addon gave it.
inline ImGuiWindow* FindGuideWindow(TestHost& host, const char* child = nullptr) {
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

// "##branch" of a collection in the tree, and "##video" of one of its videos (inside the
// open node).
inline ImGuiID BranchId(ImGuiWindow* tree, std::string_view categoryId) {
  return IdIn(IdIn(tree->ID, categoryId), "##branch");
}
inline ImGuiID VideoId(ImGuiWindow* tree, std::string_view categoryId, std::string_view slug) {
  return IdIn(IdIn(BranchId(tree, categoryId), slug), "##video");
}
inline bool BranchOpen(ImGuiWindow* tree, std::string_view categoryId) {
  return tree->StateStorage.GetInt(BranchId(tree, categoryId), 0) != 0;
}

// Moves the mouse down the child region, `xOffset` from its left edge, one frame per step
// until the item is hovered; the point where it was, if it was.
inline std::optional<ImVec2> FindItem(TestHost& host, const char* child, ImGuiID id, float xOffset = 60.0f,
                                      float step = 4.0f) {
  ImGuiWindow* window = FindGuideWindow(host, child);
  if (window == nullptr) return std::nullopt;
  const ImRect area = window->InnerRect;
  const float x = area.Min.x + std::min(xOffset, area.GetWidth() / 2.0f);
  for (float y = area.Min.y + 1.0f; y < area.Max.y; y += step) {
    RunFrame(host, MouseAt({x, y}));
    if (host.Context()->HoveredId == id) return ImVec2(x, y);
  }
  return std::nullopt;
}

// Press and release at a point, then one more frame so that what the click changed is drawn.
inline FrameText Click(TestHost& host, ImVec2 at) {
  RunFrame(host, MouseAt(at));
  RunFrame(host, MouseAt(at, true));
  RunFrame(host, MouseAt(at));
  return RunFrame(host, MouseAt(at));
}

}  // namespace lumora::test
