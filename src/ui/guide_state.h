// The guide window's process-wide state, shared by its panels. Only the two requests are
// touched outside the render thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "catalog/catalog_client.h"
#include "catalog/catalog_model.h"
#include "imgui.h"

namespace lumora {

inline constexpr std::size_t kSearchTextBytes = 768;

struct GuideState {
  bool windowOpen = false;
  bool visitActive = false;
  bool focusRequest = false;
  std::atomic<bool> openRequest{false};
  std::atomic<bool> passthroughToggleRequest{false};
  bool passthrough = false;
  bool inWindowFullscreen = false;
  std::array<char, kSearchTextBytes> searchText{};
  std::string selectedCategory;
  std::string selectedVideo;
  std::optional<GuideRecord> videoDetail;
  // The guide read in flight; a transport worker sets its done flag.
  std::shared_ptr<CatalogRead> pendingDetail;
  // 0 before any answer, else the status of the last finished detail read.
  std::int32_t detailStatus = 0;
  std::uint64_t selectedPart = 0;
  bool browserFailed = false;
  // Both key binds were registered with the host (the player then offers the passthrough button).
  bool keybindsRegistered = false;
};

GuideState& Guide();
// Back to the initial values, as after a fresh library load.
void ResetGuideState();

// The flags a window or child of the guide takes while passthrough is on.
inline ImGuiWindowFlags PassthroughFlags(bool passthrough) {
  return passthrough ? ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus
                     : ImGuiWindowFlags_None;
}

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
