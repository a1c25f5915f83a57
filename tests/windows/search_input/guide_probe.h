// Frames of the fake host with the game's message loop between them, and what the test reads
// back from the host's ImGui context: the text a frame drew, the guide window and its child
// regions, and where an item is (found by moving the mouse until ImGui reports it hovered).
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "imgui.h"
#include "imgui_internal.h"
#include "support/fake_host.h"
#include "support/game_window.h"

namespace lumora::wintest {

struct FrameInput {
  ImVec2 mouse{-1000.0f, -1000.0f};
  bool mouseDown = false;
  std::string typed;  // characters for the ImGui field, UTF-8
  bool pump = true;   // run the game's message loop before the frame
};

struct FrameText {
  std::string text;  // every text the frame drew, one line per row
  bool Has(std::string_view part) const { return text.find(part) != std::string::npos; }
};

inline void CollectLogText(void* userData, const char* text) {
  static_cast<std::string*>(userData)->append(text).append("\n");
}

inline FrameText RunFrame(FakeHost& host, GameWindow& game, const FrameInput& input = {}) {
  if (input.pump) game.Pump();
  FrameText result;
  ImGui::SetCurrentContext(host.Context());
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = input.mouse;
  io.MouseDown[0] = input.mouseDown;
  if (!input.typed.empty()) io.AddInputCharactersUTF8(input.typed.c_str());
  io.SetClipboardTextFn = &CollectLogText;
  io.ClipboardUserData = &result.text;
  ImGui::NewFrame();
  // Depth 0: ImGui would otherwise draw every tree node open while logging.
  ImGui::LogToClipboard(0);
  const auto renders = host.renders;
  for (const auto& [type, callback] : renders)
    if (type == kRenderTypeFrame) callback();
  ImGui::SetCurrentContext(host.Context());
  ImGui::LogFinish();
  ImGui::Render();
  io.SetClipboardTextFn = nullptr;
  io.ClipboardUserData = nullptr;
  return result;
}

// The guide window, or one of its child regions by the name the addon gave it.
inline ImGuiWindow* FindGuideWindow(FakeHost& host, const char* child = nullptr) {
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

// Moves the mouse down the region `area`, `xOffset` from its left edge, one frame per step
// until the item is hovered; the point where it was, if it was.
inline std::optional<ImVec2> FindItem(FakeHost& host, GameWindow& game, ImRect area, ImGuiID id,
                                      float xOffset = 40.0f, float step = 3.0f) {
  const float x = area.Min.x + std::min(xOffset, area.GetWidth() / 2.0f);
  for (float y = area.Min.y + 1.0f; y < area.Max.y; y += step) {
    FrameInput input;
    input.mouse = {x, y};
    RunFrame(host, game, input);
    if (host.Context()->HoveredId == id) return ImVec2(x, y);
  }
  return std::nullopt;
}

// Press and release at a point, then one more frame with the mouse still there.
inline FrameText Click(FakeHost& host, GameWindow& game, ImVec2 at) {
  FrameInput input;
  input.mouse = at;
  RunFrame(host, game, input);
  input.mouseDown = true;
  RunFrame(host, game, input);
  input.mouseDown = false;
  return RunFrame(host, game, input);
}

}  // namespace lumora::wintest
