// The Linux lane's frames of the test host (support/frame_probe.h has what both lanes read back):
// mouse, typed text, Ctrl+A and the host's options window, and the tree's item ids.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "imgui.h"
#include "imgui_internal.h"
#include "support/frame_probe.h"
#include "support/test_host.h"

namespace lumora::test {

struct Mouse {
  ImVec2 position{-1000.0f, -1000.0f};
  bool down = false;
};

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

inline void DrawOptionsWindow(TestHost& host, const RenderList& renders) {
  ImGui::SetCurrentContext(host.Context());
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(520.0f, 400.0f));
  ImGui::Begin("Options", nullptr, ImGuiWindowFlags_NoMove);
  ImGui::LogToClipboard(0);
  CallRenders(renders, kRenderTypeOptions);
  ImGui::SetCurrentContext(host.Context());
  ImGui::End();
}

inline FrameText RunFrame(TestHost& host, const FrameInput& input = {}) {
  ImGui::SetCurrentContext(host.Context());
  ImGuiIO& io = ImGui::GetIO();
  constexpr int kKeyA = 'A';
  io.KeyMap[ImGuiKey_A] = kKeyA;
  io.KeyCtrl = input.selectAll;
  io.KeysDown[kKeyA] = input.selectAll;
  if (!input.options) return RunLoggedFrame(host, input.mouse.position, input.mouse.down, input.typed);
  return RunLoggedFrame(host, input.mouse.position, input.mouse.down, input.typed,
                        [&host](const RenderList& renders) { DrawOptionsWindow(host, renders); });
}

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
  return ScanForItem(host, window->InnerRect, id, xOffset, step, [&host](ImVec2 at) { RunFrame(host, MouseAt(at)); });
}

// Press and release at a point, then one more frame so that what the click changed is drawn.
inline FrameText Click(TestHost& host, ImVec2 at) {
  RunFrame(host, MouseAt(at));
  RunFrame(host, MouseAt(at, true));
  RunFrame(host, MouseAt(at));
  return RunFrame(host, MouseAt(at));
}

}  // namespace lumora::test
