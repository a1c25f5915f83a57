/*
 * Draws the transport controls (seeking, play, stop, volume and time) and the actions row (speed,
 * quality, passthrough and fullscreen). Most controls call into playback directly, while stop and
 * passthrough only set a request. SeekBar has to run before TimeLine, because it refreshes the
 * shared g_seekPosition that TimeLine prints.
 */
#include "ui/player_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/log.h"
#include "imgui.h"
#include "playback/preview.h"
#include "ui/guide_state.h"
#include "ui/guide_style.h"
#include "ui/imgui_scope.h"
#include "ui/player_icons.h"
#include "ui/player_text.h"
#include "ui/window_layout.h"

namespace lumora {
namespace {

constexpr float kVolumeSliderWidth = 108.0f;
// 0.5 has an exact binary form, so the comparisons with == below suffer no rounding.
constexpr double kSlowRate = 0.5;
constexpr const char* kPassthroughKeyText = "Nexus 中绑定的快捷键";

// The value the seek bar shows, kept between frames while it is dragged.
float g_seekPosition = 0.0f;

// Rejects NaN, infinity, zero and negative values. SeekBar divides by the duration and uses it as
// the end of its range, so it is called only when this holds.
bool HasDuration(double duration) { return std::isfinite(duration) && duration > 0.0; }

void SeekBar(Playback& playback, platform::MediaEngine& engine, double duration) {
  // Follows the engine only while no ImGui item is held and no seek is running. Otherwise playback
  // would pull the handle away from the mouse, or the bar could jump back before a seek has
  // finished. Holding another control, such as the volume slider, pauses the bar as well.
  if (!ImGui::IsAnyItemActive() && !engine.IsSeeking()) {
    const double now = engine.GetCurrentTime();
    g_seekPosition = static_cast<float>(std::isfinite(now) ? now : 0.0);
  }
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4.0f, 3.0f));
  ImGui::SetNextItemWidth(-1.0f);
  // The empty format hides the number, and NoInput keeps Ctrl+click from turning the bar into a
  // text field.
  ImGui::SliderFloat("##seek", &g_seekPosition, 0.0f, static_cast<float>(duration), "",
                     ImGuiSliderFlags_NoInput);
  ImGui::PopStyleVar();
  // Seeks once, on release; during the drag only the shown value changes. After a failed seek the
  // bar goes back to following the engine.
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    const HResult sought = playback.Seek(g_seekPosition);
    if (Failed(sought)) LogPrint(kLogFailure, "playback stage=%s hresult=0x%08lX", "seek", HResultBits(sought));
  }
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const float middle = (min.y + max.y) / 2.0f;
  // The played share, clamped in case the position lies past the duration. At 30 of 120 seconds it
  // is 0.25; in a bar 206 pixels wide, with 3 left free at each end, the fill is then 50 pixels
  // long.
  const float f = std::clamp(static_cast<float>(g_seekPosition / duration), 0.0f, 1.0f);
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(min.x + 3.0f, middle - 1.0f),
                                            ImVec2(min.x + 3.0f + f * (max.x - min.x - 6.0f), middle + 1.0f),
                                            ImGui::GetColorU32(palette::kAccent), 1.0f);
}

void PlayToggle(platform::MediaEngine& engine, const PreviewTarget* target) {
  PlayerIcon icon = PlayerIcon::Pause;
  const char* tooltip = "暂停";
  // Ended is tested before paused, so an engine that reports both offers a replay.
  if (engine.IsEnded()) {
    icon = PlayerIcon::Replay;
    tooltip = "重播";
  } else if (engine.IsPaused()) {
    icon = PlayerIcon::Play;
    tooltip = "播放";
  }
  if (IconButton("##play-toggle", icon, tooltip, true)) TogglePlay(target);
}

void MuteButton(platform::MediaEngine& engine) {
  PlayerVolume& volume = Volume();
  const bool muted = volume.volume == 0;
  if (!IconButton("##mute", muted ? PlayerIcon::MutedSpeaker : PlayerIcon::Speaker, muted ? "取消静音" : "静音",
                  false))
    return;
  // Volume 0 is itself the muted state. Muting leaves remembered untouched, so after the slider
  // was set to 70, one click gives 0 and the next 70 again.
  volume.volume = muted ? volume.remembered : 0;
  ApplyVolume(engine);
}

void VolumeSlider(platform::MediaEngine& engine) {
  PlayerVolume& volume = Volume();
  // Measured before SameLineIfFits, while the cursor stands at the start of the next line, so a
  // whole line's width counts and not the rest of the current one.
  const float width = std::clamp(ImGui::GetContentRegionAvail().x, 1.0f, kVolumeSliderWidth);
  SameLineIfFits(width);
  ImGui::SetNextItemWidth(width);
  if (ImGui::SliderInt("##volume", &volume.volume, 0, 100, "%d%%", ImGuiSliderFlags_NoInput)) {
    // Zero is left out, so after a drag to 0 MuteButton can still restore the last value above it.
    if (volume.volume > 0) volume.remembered = volume.volume;
    ApplyVolume(engine);
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("音量 %d%%", volume.volume);
}

void TimeLine(double duration) {
  char text[48];
  // Prints the seek bar's value, not the engine's time, so the text follows the handle during a
  // drag.
  std::snprintf(text, sizeof text, "%s / %s", TimeText(g_seekPosition).c_str(), TimeText(duration).c_str());
  SameLineIfFits(ImGui::CalcTextSize(text).x);
  ImGui::AlignTextToFramePadding();
  MutedText(text);
}

std::string HeightLabel(std::uint32_t height) { return std::to_string(height) + "P"; }

void QualityChooser(const std::string& label, float width) {
  PreviewState& preview = Preview();
  // With fewer than two heights there is nothing to choose, so the label is plain text.
  if (preview.heightOptions.size() < 2) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label.c_str());
  } else {
    ImGui::SetNextItemWidth(width);
    const ComboScope combo("##quality", label.c_str());
    if (combo.Open()) {
      // An open list is a popup window of its own, which the passthrough flags of the surrounding
      // child do not reach, so it is closed instead.
      if (Guide().passthrough) {
        ImGui::CloseCurrentPopup();
      } else {
        // Read once, so the marked entry stays the same through the loop even if reopening changes
        // the preview's height.
        const std::uint32_t current = preview.currentHeight;
        // A copy: choosing a height stops the preview, which empties the options.
        const std::vector<std::uint32_t> heights = preview.heightOptions;
        for (const std::uint32_t height : heights) {
          const bool selected = height == current;
          if (ImGui::Selectable(HeightLabel(height).c_str(), selected) && !selected) ReopenAtHeight(height);
          if (selected) ImGui::SetItemDefaultFocus();
        }
      }
    }
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("切换清晰度");
}

void PassthroughButton(const char* label) {
  GuideState& guide = Guide();
  const bool on = guide.passthrough;
  if (on) {
    ImGui::PushStyleColor(ImGuiCol_Button, palette::kAccentDark);
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kAccent);
  }
  // RenderGuideFrame takes the request at the start of a frame, so the window flags and everything
  // drawn inside change together. Within this frame the two pushes and the pop still agree.
  if (ImGui::Button(label)) guide.passthroughToggleRequest.store(true);
  if (on) ImGui::PopStyleColor(2);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("按 %s 切换鼠标透传", kPassthroughKeyText);
}

void FullscreenButton() {
  GuideState& guide = Guide();
  const bool on = guide.inWindowFullscreen;
  // DrawWindowBody has already placed the catalog for this frame, so the new layout shows from the
  // next one.
  if (IconButton("##fullscreen", on ? PlayerIcon::ExitFullscreen : PlayerIcon::EnterFullscreen,
                 on ? "退出全屏" : "插件内全屏", false))
    guide.inWindowFullscreen = !on;
}

}  // namespace

void DrawTransportControls(Playback& playback, platform::MediaEngine& engine, const PreviewTarget* target) {
  const double duration = engine.GetDuration();
  if (HasDuration(duration)) SeekBar(playback, engine, duration);
  PlayToggle(engine, target);
  SameLineIfFits(kIconButtonWidth);
  // Only requested, because the mute button and the volume slider below still use this engine in
  // the same frame.
  if (IconButton("##stop", PlayerIcon::Stop, "停止播放", false)) Preview().stopRequested = true;
  SameLineIfFits(kIconButtonWidth);
  MuteButton(engine);
  VolumeSlider(engine);
  if (HasDuration(duration)) TimeLine(duration);
}

void DrawActionsRow() {
  GuideState& guide = Guide();
  PreviewState& preview = Preview();
  const ImGuiStyle& style = ImGui::GetStyle();
  platform::MediaEngine* engine = CurrentEngine();

  const char* speed = nullptr;
  // Stays null without an engine, which also keeps the speed button further down from
  // dereferencing one.
  if (engine != nullptr) speed = engine->GetPlaybackRate() == kSlowRate ? "0.5×" : "1×";
  const std::string quality = preview.currentHeight != 0 ? HeightLabel(preview.currentHeight) : std::string();
  const char* passthrough = guide.keybindsRegistered ? "鼠标透传" : nullptr;

  // Each width includes the spacing after its item, so a button 40 wide with a spacing of 9 counts
  // as 49. The fullscreen button comes last and needs none.
  const float speedWidth = speed != nullptr ? TextButtonWidth(speed) + style.ItemSpacing.x : 0.0f;
  float qualityWidth = 0.0f;
  if (!quality.empty()) {
    qualityWidth = TextButtonWidth(quality.c_str()) + style.ItemSpacing.x;
    // The combo has an arrow button beside its label, a square as wide as the frame is high.
    if (preview.heightOptions.size() >= 2) qualityWidth += ImGui::GetFrameHeight();
  }
  const float passthroughWidth = passthrough != nullptr ? TextButtonWidth(passthrough) + style.ItemSpacing.x : 0.0f;
  const float total = speedWidth + qualityWidth + passthroughWidth + kIconButtonWidth;

  SameLineIfFits(total);
  const float right = ImGui::GetWindowContentRegionMax().x;
  // Aligns the row to the right without moving it back over controls already on the line. With the
  // edge at 800 and a total of 300, a cursor at 420 moves to 500, while one at 560 stays.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - total));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  // A child window does not inherit the mouse flags of its parent, so passthrough has to be passed
  // on here.
  flags |= PassthroughFlags(guide.passthrough);
  const ChildScope actions("player-actions", ImVec2(total, ImGui::GetFrameHeight()), false, flags);
  if (speed != nullptr) {
    if (ImGui::Button(speed)) ApplyRate(*engine, engine->GetPlaybackRate() == kSlowRate ? 1.0 : kSlowRate);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("播放速度");
    ImGui::SameLine();
  }
  if (!quality.empty()) {
    // The spacing was counted for the row's total only; the combo itself gets the width without
    // it.
    QualityChooser(quality, qualityWidth - style.ItemSpacing.x);
    ImGui::SameLine();
  }
  if (passthrough != nullptr) {
    PassthroughButton(passthrough);
    ImGui::SameLine();
  }
  FullscreenButton();
}

}  // namespace lumora
