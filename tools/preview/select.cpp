/*
 * Moves a pointer through the drawn guide as a small state machine, with one decision per frame.
 * The host takes Next before a frame and calls Observe after it; Observe looks at which item that
 * frame hovered and stores the next frame's input in pending_. SweepFor does the searching for the
 * steps that click, comparing the hovered ID with one rebuilt from ImGui's hashing, and Advance or
 * Fail changes the step. A press takes two further calls of Observe, counted by clickFrames_,
 * during which no step runs.
 */
#include "select.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "imgui.h"
#include "imgui_internal.h"

namespace lumora::preview {
namespace {

// An item less than 6 pixels high can fall between two probes.
constexpr float kProbeStep = 6.0f;
constexpr float kProbeInset = 40.0f;
constexpr int kWheelStepsPerPage = 3;
constexpr int kMaxPages = 400;
// A step that has not finished after this many frames (60 a second) has failed.
constexpr int kStepFrameBudget = 60 * 60;

// BV1Ab becomes bilibili-bv1ab. The cast to unsigned char is needed because tolower is undefined
// for negative char values.
std::string SlugOf(const std::string& bvid) {
  std::string slug = "bilibili-";
  for (const char c : bvid) slug += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return slug;
}

ImGuiWindow* PopupWindow(ImGuiContext* context, const char* name) {
  ImGuiWindow* window = ImGui::FindWindowByName(name);
  return window != nullptr && window->Active ? window : nullptr;
}

// Hashes a label onto a parent ID as ImGui does, so chained calls give the ID of a nested item.
// Seeds and labels must follow the addon's own nesting, or the hovered ID will not match.
ImGuiID IdIn(ImGuiID seed, const std::string& label) { return ImHashStr(label.data(), label.size(), seed); }

// The first line of the logged text that starts with "P<part>  ": the part chooser's label.
std::string PartLabel(const std::string& text, std::uint32_t part) {
  // The two spaces end the number, so part 1 does not stop at the line of P10.
  const std::string prefix = "P" + std::to_string(part) + "  ";
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0) continue;
    // The label is hashed into an ID later, so padding must go at both ends.
    line = line.substr(start);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  }
  return {};
}

}  // namespace

// Child regions are named "<parent>/<name>_<id>".
ImGuiWindow* FindGuideWindow(ImGuiContext* context, const char* child) {
  for (ImGuiWindow* window : context->Windows) {
    if (!window->Active || std::strstr(window->Name, "###LumoraGuide") == nullptr) continue;
    if (child == nullptr) {
      if (!(window->Flags & ImGuiWindowFlags_ChildWindow)) return window;
      continue;
    }
    const char* last = std::strrchr(window->Name, '/');
    const std::size_t length = std::strlen(child);
    // The underscore check rejects longer names: "player" accepts "player_1A2B" but not
    // "player-bar_1A2B".
    if (last != nullptr && std::strncmp(last + 1, child, length) == 0 && last[1 + length] == '_') return window;
  }
  return nullptr;
}

std::string FindCollectionOf(const std::string& bvid, const std::vector<std::string>& catalogFiles) {
  const std::string slug = SlugOf(bvid);
  for (const std::string& path : catalogFiles) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    // With exceptions off, broken JSON gives a discarded value, which is not an object, so the
    // next check skips the file.
    const nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
    if (!document.is_object() || !document.contains("categories") || !document["categories"].is_array()) continue;
    for (const nlohmann::json& category : document["categories"]) {
      if (!category.is_object() || !category.contains("entries") || !category["entries"].is_array()) continue;
      for (const nlohmann::json& entry : category["entries"]) {
        if (entry.is_object() && entry.value("slug", std::string()) == slug)
          return category.value("category", std::string());
      }
    }
  }
  return {};
}

// slug_ is built from request_ after the move, which works because request_ is declared, and so
// initialised, before slug_.
VideoSelector::VideoSelector(SelectRequest request, std::string collection)
    : request_(std::move(request)), collection_(std::move(collection)), slug_(SlugOf(request_.bvid)) {}

SelectorInput VideoSelector::Next() { return pending_; }

void VideoSelector::Fail(std::string reason) {
  error_ = std::move(reason);
  step_ = Step::Failed;
  pending_ = SelectorInput{};
}

// Leaves pending_ alone, so a press that SweepFor has just set still goes out with the next frame.
// The new step starts with a fresh sweep and a full frame budget.
void VideoSelector::Advance(Step next, const std::string& note) {
  progress_.push_back(note);
  step_ = next;
  sweep_ = Sweep{};
  framesInStep_ = 0;
}

// Looks at the probe of the frame just drawn; on a hit presses there, else moves the probe on.
bool VideoSelector::SweepFor(ImGuiContext* context, const char* name, unsigned id, bool scroll) {
  ImGuiWindow* window = name[0] == '#' ? PopupWindow(context, name) : FindGuideWindow(context, name);
  if (window == nullptr) {
    sweep_ = Sweep{};
    return false;
  }
  // A hover counts only after a probe of this sweep. x and y stay as they were, so the press lands
  // where the item was seen.
  if (sweep_.y >= 0.0f && context->HoveredId == id) {
    pending_.down = true;
    clickFrames_ = 2;
    return true;
  }
  const ImRect area = window->InnerRect;
  pending_.active = true;
  pending_.down = false;
  pending_.wheel = 0;
  // Narrow windows are probed at their centre: a left edge at 100 and a width of 60 give min(140,
  // 130) = 130.
  pending_.x = std::min(area.Min.x + kProbeInset, area.GetCenter().x);
  // With the top edge at 200 the probes are at 202, 208, 214 and so on, ending before the bottom
  // edge.
  sweep_.y = sweep_.y < 0.0f ? area.Min.y + 2.0f : sweep_.y + kProbeStep;
  if (sweep_.y < area.Max.y) {
    pending_.y = sweep_.y;
    return false;
  }
  // The bottom: scroll on when the window can, else start over (the list may still be filling).
  if (scroll && window->Scroll.y < window->ScrollMax.y && sweep_.pages < kMaxPages) {
    ++sweep_.pages;
    pending_.y = area.GetCenter().y;
    pending_.wheel = -kWheelStepsPerPage;
  } else {
    pending_.y = area.Min.y + 2.0f;
  }
  // Makes the next call ignore the hover of the wheel or restart frame and probe from the top edge
  // again.
  sweep_.y = -1.0f;
  return false;
}

void VideoSelector::Observe(ImGuiContext* context, const std::string& text) {
  if (clickFrames_ == 2) {  // pressed in this frame: release in the next
    pending_.down = false;
    clickFrames_ = 1;
    return;
  }
  if (clickFrames_ == 1) {
    clickFrames_ = 0;
    // Done: the pointer leaves the window, so that nothing stays hovered.
    if (Done()) pending_ = SelectorInput{true, context->IO.DisplaySize.x - 2.0f, context->IO.DisplaySize.y - 2.0f};
    return;
  }
  if (Done() || Failed()) {
    pending_.active = false;
    return;
  }
  // Counted before the window lookups, so a window that never appears also uses up the budget. The
  // frames of a click are not counted.
  if (++framesInStep_ > kStepFrameBudget) {
    Fail("gave up waiting (step " + std::to_string(static_cast<int>(step_)) + ")");
    return;
  }
  ImGuiWindow* tree = FindGuideWindow(context, "tree-results");
  switch (step_) {
    case Step::FindCollection: {
      if (tree == nullptr) return;
      const ImGuiID branch = IdIn(IdIn(tree->ID, collection_), "##branch");
      // ImGui keeps a tree node's open flag under its ID. An open branch is not pressed, since a
      // click would toggle it shut.
      if (tree->StateStorage.GetInt(branch, 0) != 0) {
        Advance(Step::FindVideo, "collection " + collection_ + " open");
        return;
      }
      if (SweepFor(context, "tree-results", branch, true)) Advance(Step::FindVideo, "collection " + collection_);
      return;
    }
    case Step::FindVideo: {
      if (tree == nullptr) return;
      const ImGuiID branch = IdIn(IdIn(tree->ID, collection_), "##branch");
      const ImGuiID video = IdIn(IdIn(branch, slug_), "##video");
      if (!SweepFor(context, "tree-results", video, true)) return;
      const bool more = request_.part != 0 || request_.play;
      // Done() can turn true here while the press is still in pending_, so the host has to keep
      // drawing and calling Observe until the button is released.
      Advance(more ? Step::WaitDetails : Step::Done, "video " + slug_);
      return;
    }
    case Step::WaitDetails:
      // The details below the player appear with the video's detail.
      pending_ = SelectorInput{true, context->IO.DisplaySize.x - 2.0f, context->IO.DisplaySize.y - 2.0f};
      if (FindGuideWindow(context, "video-info") == nullptr) return;
      Advance(request_.part != 0 ? Step::FindPartChooser : Step::FindPlay, "details");
      return;
    case Step::FindPartChooser: {
      ImGuiWindow* info = FindGuideWindow(context, "video-info");
      if (info == nullptr) return;
      if (!SweepFor(context, "video-info", IdIn(info->ID, "##part"), false)) {
        // 600 frames, far below the general budget, are enough to decide that no chooser will
        // appear.
        if (framesInStep_ > 600) Fail("no part chooser: the video has one part");
        return;
      }
      Advance(Step::FindPart, "part chooser");
      partLabelId_ = 0;
      return;
    }
    case Step::FindPart: {
      // The name ImGui gives a combo's popup when no other popup is open around it.
      ImGuiWindow* popup = PopupWindow(context, "##Combo_00");
      if (popup == nullptr) return;
      if (partLabelId_ == 0) {
        // Takes two calls: the first turns capture on and waits a frame, the second turns it off
        // and reads what that frame logged.
        pending_.captureText = !pending_.captureText;  // capture the next frame, then read it
        if (pending_.captureText) return;
        const std::string label = PartLabel(text, request_.part);
        if (label.empty()) {
          Fail("the video has no part " + std::to_string(request_.part) + " (the frame's text: " + text.substr(0, 300) + ")");
          return;
        }
        // ImGui hashes a pushed integer by its bytes, hence the int copy. For part 3 the chain is
        // the popup's ID, the integer 3, then the label starting with "P3".
        int number = static_cast<int>(request_.part);
        partLabelId_ = IdIn(ImHashData(&number, sizeof number, popup->ID), label);
      }
      if (SweepFor(context, "##Combo_00", partLabelId_, true))
        Advance(request_.play ? Step::FindPlay : Step::Done, "part " + std::to_string(request_.part));
      return;
    }
    case Step::FindPlay: {
      ImGuiWindow* player = FindGuideWindow(context, "player");
      if (player == nullptr) return;
      if (SweepFor(context, "player", IdIn(player->ID, "##video-play-toggle"), false)) Advance(Step::Done, "play");
      return;
    }
    case Step::Done:
    case Step::Failed:
      return;
  }
}

}  // namespace lumora::preview
