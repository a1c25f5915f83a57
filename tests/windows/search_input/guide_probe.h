// Frames of the fake host with the game's message loop between them; what the test reads back
// from the host's ImGui context is shared with the Linux lane (support/frame_probe.h).
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "support/fake_host.h"
#include "support/frame_probe.h"
#include "support/game_window.h"

namespace lumora::wintest {

struct FrameInput {
  ImVec2 mouse{-1000.0f, -1000.0f};
  bool mouseDown = false;
  std::string typed;  // characters for the ImGui field, UTF-8
  bool pump = true;   // run the game's message loop before the frame
};

using test::FindGuideWindow;
using test::FrameText;
using test::IdIn;

inline FrameText RunFrame(FakeHost& host, GameWindow& game, const FrameInput& input = {}) {
  if (input.pump) game.Pump();
  return test::RunLoggedFrame(host, input.mouse, input.mouseDown, input.typed);
}

// Moves the mouse down the region `area`, `xOffset` from its left edge, one frame per step
// until the item is hovered; the point where it was, if it was.
inline std::optional<ImVec2> FindItem(FakeHost& host, GameWindow& game, ImRect area, ImGuiID id,
                                      float xOffset = 40.0f, float step = 3.0f) {
  return test::ScanForItem(host, area, id, xOffset, step, [&](ImVec2 at) {
    FrameInput input;
    input.mouse = at;
    RunFrame(host, game, input);
  });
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
