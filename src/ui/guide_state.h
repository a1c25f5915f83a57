// The guide window's process-wide state, shared by its panels. Only the two requests are
// touched outside the render thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "imgui.h"

namespace lumora {

struct GuideState {
  bool windowOpen = false;
  bool visitActive = false;
  bool focusRequest = false;
  std::atomic<bool> openRequest{false};
  std::atomic<bool> passthroughToggleRequest{false};
  bool passthrough = false;
  bool inWindowFullscreen = false;
  std::array<char, 768> searchText{};
  std::string selectedCategory;
  std::string selectedVideo;
  std::int32_t detailStatus = 0;
  std::uint64_t selectedPart = 0;
  bool browserFailed = false;
};

GuideState& Guide();
// Back to the initial values, as after a fresh library load.
void ResetGuideState();

// The eight colours every panel uses.
namespace palette {
inline const ImVec4 kBackground{0.048f, 0.073f, 0.103f, 1.0f};
inline const ImVec4 kPanel{0.072f, 0.109f, 0.145f, 1.0f};
inline const ImVec4 kControl{0.111f, 0.164f, 0.203f, 1.0f};
inline const ImVec4 kLine{0.168f, 0.240f, 0.279f, 1.0f};
inline const ImVec4 kText{0.916f, 0.949f, 0.965f, 1.0f};
inline const ImVec4 kMuted{0.650f, 0.747f, 0.789f, 1.0f};
inline const ImVec4 kAccent{0.341f, 0.867f, 0.758f, 1.0f};
inline const ImVec4 kAccentDark{0.119f, 0.309f, 0.304f, 1.0f};
}  // namespace palette

}  // namespace lumora
