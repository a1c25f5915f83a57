/*
 * Lays out the player column and advances the preview once for each drawn area. DrawPlayerArea
 * reserves the video rectangle, calls RunPreviewFrame, handles a click on the area, and then draws
 * the picture or status with the controls that suit it. The flags are read twice, first to decide
 * whether the area takes clicks and again afterwards, so a click shows its effect in the same
 * frame. The target is rebuilt from the guide's state on each call and handed on as a pointer,
 * null when the detail has no part to play.
 */
#include "ui/player_panel.h"

#include <algorithm>
#include <optional>

#include "imgui.h"
#include "playback/preview.h"
#include "playback/preview_services.h"
#include "ui/account.h"
#include "ui/detail_text.h"
#include "ui/guide_state.h"
#include "ui/guide_style.h"
#include "ui/imgui_scope.h"
#include "ui/player_area.h"
#include "ui/player_controls.h"
#include "ui/player_icons.h"
#include "ui/player_text.h"
#include "ui/video_details.h"
#include "ui/window_layout.h"

namespace lumora {
namespace {

constexpr float kAreaShare = 0.65f;
constexpr float kFullscreenControlsHeight = 100.0f;

bool NetworkHelperUnavailable() {
  // The service may leave this hook null; the helper then does not count as unavailable.
  HelperState (*state)() = PreviewServicesInUse().helperState;
  return state != nullptr && state() == HelperUnavailable;
}

std::optional<PreviewTarget> SelectedTarget(const GuideState& guide) {
  if (!guide.videoDetail || guide.videoDetail->parts.empty()) return std::nullopt;
  const std::vector<GuidePart>& parts = guide.videoDetail->parts;
  // An index beyond this detail's parts falls back to the first: with 3 parts, a selected index of
  // 5 gives part 0. The target then carries that part's own number, not its index.
  const std::size_t index = guide.selectedPart < parts.size() ? static_cast<std::size_t>(guide.selectedPart) : 0;
  PreviewTarget target;
  target.category = guide.selectedCategory;
  target.slug = guide.selectedVideo;
  target.bvid = guide.videoDetail->bvid;
  target.part = parts[index].partNo;
  target.cookie = AccountCookie();
  return target;
}

PlayerFlags CurrentFlags(const GuideState& guide) {
  const PreviewState& preview = Preview();
  PlayerFlags flags;
  flags.videoSelected = !guide.selectedVideo.empty();
  flags.hasParts = guide.videoDetail && !guide.videoDetail->parts.empty();
  flags.openInFlight = InFlight(preview.openFuture);
  flags.stopInFlight = InFlight(preview.stopFuture);
  flags.transportSet = preview.previewTransport != nullptr;
  flags.openRequested = preview.openRequested;
  flags.playbackFailed = preview.playbackFailed;
  flags.helperUnavailable = NetworkHelperUnavailable();
  flags.lastStatus = preview.lastStatus;
  return flags;
}

EngineView ViewOf(platform::MediaEngine* engine) {
  EngineView view;
  // Without an engine the default view has `present` false, and IsBuffering then decides from the
  // flags alone.
  if (engine == nullptr) return view;
  view.present = true;
  view.ended = engine->IsEnded();
  view.seeking = engine->IsSeeking();
  view.paused = engine->IsPaused();
  view.readyState = engine->GetReadyState();
  return view;
}

void DrawAreaContent(const GuideState& guide, const AreaRect& area, const PlayerFlags& flags, bool hovered) {
  Playback* playback = Preview().currentPlayback.get();
  platform::MediaEngine* engine = playback != nullptr ? playback->Engine() : nullptr;
  const EngineView view = ViewOf(engine);
  const bool buffering = IsBuffering(flags, guide.pendingDetail != nullptr, view);
  // A picture stays on screen while buffering, with the overlay on top of it. The status text is
  // reached only with neither a picture nor buffering, and the pause disc is left out in
  // passthrough.
  if (playback != nullptr && playback->TextureView() != nullptr) {
    DrawPicture(area, playback->TextureView(), playback->TextureWidth(), playback->TextureHeight());
    if (buffering)
      DrawBufferingOverlay(area);
    else if (!guide.passthrough && view.present && (view.paused || view.ended))
      DrawPauseDisc(area, view.ended);
  } else if (buffering) {
    DrawBufferingOverlay(area);
  } else {
    DrawAreaStatus(area, PlayerStatusText(flags), flags.CanStart(), hovered);
  }
}

// Below the area when no engine plays: the start buttons, or the buffering choice while opening.
void DrawStartButtons(GuideState& guide, const PlayerFlags& flags, const PreviewTarget* target) {
  PreviewState& preview = Preview();
  // CanStart needs no open in flight and Opening needs one, so at most one branch runs. While only
  // a stop is in flight neither does, and no buttons appear.
  if (flags.CanStart()) {
    // After a refusal the video's page becomes the main button and retrying the second one.
    if (flags.lastStatus == kRefusedPlayStatus) {
      if (PrimaryButton("在 B 站观看")) OpenVideoPage();
      SameLineIfFits(TextButtonWidth("重试"));
      if (ImGui::Button("重试")) TogglePlay(target);
      if (guide.browserFailed) ImGui::TextWrapped("无法打开默认浏览器。");
    } else if (PrimaryButton(flags.playbackFailed ? "重新获取播放地址" : "播放 B 站视频")) {
      TogglePlay(target);
    }
  } else if (flags.Opening()) {
    // Once playing on completion is chosen, text replaces the button. Cancelling stays possible
    // either way.
    if (preview.playWhenReady) {
      MutedText("缓冲完成后将播放");
    } else if (PrimaryButton("缓冲后播放")) {
      TogglePlay(target);
    }
    SameLineIfFits(TextButtonWidth("取消加载"));
    if (ImGui::Button("取消加载")) StopPreview();
  }
}

}  // namespace

void DrawPlayerPanel(const platform::GraphicsDevice& device, bool detailArrived) {
  GuideState& guide = Guide();
  const ImGuiWindowFlags passthroughFlags = PassthroughFlags(guide.passthrough);
  // Measured before the child begins, because the header and the child's padding reduce the height
  // seen inside. The video's share therefore does not depend on how many lines the title takes: a
  // region of 800 gives a target of 520.
  const float regionHeight = ImGui::GetContentRegionAvail().y;
  const ChildScope panel("player", ImVec2(0.0f, 0.0f), true, passthroughFlags);
  if (!guide.inWindowFullscreen) DrawVideoHeader();
  DrawPlayerArea(device, detailArrived, regionHeight);
  if (guide.inWindowFullscreen) {
    if (guide.videoDetail) MutedText(RightsNotice(*guide.videoDetail).c_str());
  } else if (guide.videoDetail) {
    ImGui::Spacing();
    // The details get at least 120 pixels even when less is left; with 50 left, the child reaches
    // past the visible end of the column.
    const float height = std::max(ImGui::GetContentRegionAvail().y, 120.0f);
    const ChildScope info("video-info", ImVec2(0.0f, height), false, passthroughFlags);
    DrawVideoDetails();
  }
}

void DrawPlayerArea(const platform::GraphicsDevice& device, bool detailArrived, float regionHeight) {
  GuideState& guide = Guide();
  PreviewState& preview = Preview();
  const ImVec2 available = ImGui::GetContentRegionAvail();
  // In-window fullscreen keeps 100 pixels back for the rows below, so 700 available gives a target
  // of 600. VideoAreaSize may still lower it to keep the area from being taller than 16:9.
  const float targetHeight =
      guide.inWindowFullscreen ? available.y - kFullscreenControlsHeight : kAreaShare * regionHeight;
  const AreaSize size = VideoAreaSize(available.x, targetHeight);
  // Taken before the button or dummy below moves the cursor; everything painted in the area uses
  // this rectangle.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const AreaRect area{origin, ImVec2(origin.x + size.width, origin.y + size.height)};
  ImGui::GetWindowDrawList()->AddRectFilled(area.min, area.max, VideoAreaColour(), kVideoAreaRounding);

  const std::optional<PreviewTarget> selected = SelectedTarget(guide);
  const PreviewTarget* target = selected ? &*selected : nullptr;
  // Runs before the flags are read, so the decisions below see the preview as this frame left it.
  // `target` points into `selected`, which must outlive its uses down to the start buttons.
  RunPreviewFrame(target, detailArrived, device);

  const PlayerFlags before = CurrentFlags(guide);
  bool hovered = false;
  if (CurrentEngine() != nullptr || before.CanStart() || before.Opening() ||
      (before.hasParts && preview.openRequested)) {
    if (ImGui::InvisibleButton("##video-play-toggle", ImVec2(size.width, size.height))) TogglePlay(target);
    hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  } else {
    // Takes the same space as the button, so the controls below do not jump when the area stops
    // accepting clicks.
    ImGui::Dummy(ImVec2(size.width, size.height));
  }

  // A click may have started an open: draw what the state is now.
  const PlayerFlags flags = CurrentFlags(guide);
  DrawAreaContent(guide, area, flags, hovered);
  // Looked up after the click, since toggling play may have changed the playback.
  Playback* playback = preview.currentPlayback.get();
  if (platform::MediaEngine* engine = playback != nullptr ? playback->Engine() : nullptr)
    DrawTransportControls(*playback, *engine, target);
  else
    DrawStartButtons(guide, flags, target);
  DrawActionsRow();
}

}  // namespace lumora
