/*
 * Turns the preview's flags, the engine's state and plain sizes into the text and coordinates the
 * video area uses. Callers ask IsBuffering first and fall back to PlayerStatusText when it says
 * no. The layout functions take measured text sizes and return positions in the same coordinates
 * as the area passed in, with y growing downwards.
 */
#include "ui/player_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumora {
namespace {

constexpr double kLongestTime = 86400.0;
constexpr float kDefaultAspect = 16.0f / 9.0f;
constexpr float kStartDiscMinHeight = 95.0f;
constexpr float kStartDiscRise = 13.0f;
constexpr float kStartTextDrop = 15.0f;
constexpr float kTextInset = 4.0f;
constexpr float kTallOverlayHeight = 74.0f;

}  // namespace

const char* PlayerStatusText(const PlayerFlags& flags) {
  // An open in flight without a transport is the cancelled one, waiting to be collected.
  if (flags.openInFlight) return "正在取消加载…";
  // Running tasks come before the outcome of earlier ones, and the refusal comes before the
  // general failure, so the more specific message wins when both are set.
  if (flags.stopInFlight) return "正在停止播放…";
  if (!flags.hasParts) return flags.videoSelected ? "暂无可用播放源" : "请选择一个视频";
  if (flags.lastStatus == kRefusedPlayStatus) return "B 站拒绝了播放请求（412）";
  if (flags.playbackFailed) return flags.helperUnavailable ? "网络助手未就绪，可重试" : "播放失败，可重试";
  return "视频已就绪";
}

bool IsBuffering(const PlayerFlags& flags, bool detailPending, const EngineView& engine) {
  if (detailPending || flags.Opening() || (flags.hasParts && flags.openRequested)) return true;
  if (!engine.present || engine.ended) return false;
  if (engine.seeking) return true;
  // With a ready state of 2 a paused engine has the frame it needs, while a playing one still
  // counts as buffering.
  const std::uint16_t needed = engine.paused ? 2 : 3;
  return engine.readyState < needed;
}

std::string TimeText(double seconds) {
  // Must come before the clamp: NaN would pass through it, and converting NaN to an integer is
  // undefined.
  if (!std::isfinite(seconds)) seconds = 0.0;
  // 3725.9 becomes 3725 and prints as "1:02:05". The upper limit prints as "24:00:00", well within
  // the buffer.
  const auto whole = static_cast<unsigned>(std::clamp(seconds, 0.0, kLongestTime));
  char text[16];
  if (whole < 3600)
    std::snprintf(text, sizeof text, "%02u:%02u", whole / 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%u:%02u:%02u", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

PictureRect FitPicture(float areaX, float areaY, float areaWidth, float areaHeight, std::uint32_t textureWidth,
                       std::uint32_t textureHeight) {
  const float aspect = textureWidth != 0 && textureHeight != 0
                           ? static_cast<float>(textureWidth) / static_cast<float>(textureHeight)
                           : kDefaultAspect;
  // Fits the height first and lets the area's width limit it. A 1920 x 1080 texture in a 400 x 300
  // area would need 533 of width, so it becomes 400 x 225 with 37.5 free above and below.
  const float width = std::min(aspect * areaHeight, areaWidth);
  const float height = width / aspect;
  return {areaX + (areaWidth - width) / 2.0f, areaY + (areaHeight - height) / 2.0f, width, height};
}

AreaSize VideoAreaSize(float availableWidth, float targetHeight) {
  const float width = std::max(availableWidth, 1.0f);
  // A width of 800 allows at most 450 of height, so a target of 520 gives 450 and one of 300
  // stays. The floor of 1 also covers a negative target; ImGui's invisible button does not accept
  // a size of 0.
  return {width, std::max(std::min(targetHeight, availableWidth * 9.0f / 16.0f), 1.0f)};
}

StatusLayout LayOutStatus(float areaX, float areaY, float areaWidth, float areaHeight, float textWidth,
                          float textHeight, bool canStart) {
  const float centreX = areaX + areaWidth / 2.0f;
  const float centreY = areaY + areaHeight / 2.0f;
  StatusLayout layout;
  layout.textX = std::max(centreX - textWidth / 2.0f, areaX + kTextInset);
  layout.textY = centreY - textHeight / 2.0f;
  // In an area 95 high the centre is at 47.5, which puts the disc at 34.5 and the top of the text
  // at 62.5.
  if (areaHeight >= kStartDiscMinHeight && canStart) {
    layout.startDisc = true;
    layout.discX = centreX;
    layout.discY = centreY - kStartDiscRise;
    layout.textY = centreY + kStartTextDrop;
  }
  return layout;
}

BufferingLayout LayOutBuffering(float areaX, float areaY, float areaWidth, float areaHeight, float textWidth,
                                float textHeight) {
  const float centreX = areaX + areaWidth / 2.0f;
  const float centreY = areaY + areaHeight / 2.0f;
  BufferingLayout layout;
  if (areaHeight >= kTallOverlayHeight) {
    layout.spinnerX = centreX;
    layout.spinnerY = centreY - 12.0f;
    layout.spinnerRadius = 14.0f;
    layout.textX = centreX - textWidth / 2.0f;
    layout.textY = centreY + 12.0f;
  } else {
    // Text 60 wide around centre 100 puts the spinner at 63, covering 56 to 70, and starts the
    // text at 79.
    layout.spinnerX = centreX - textWidth / 2.0f - 7.0f;
    layout.spinnerY = centreY;
    layout.spinnerRadius = 7.0f;
    layout.textX = centreX - textWidth / 2.0f + 9.0f;
    layout.textY = centreY - textHeight / 2.0f;
  }
  return layout;
}

}  // namespace lumora
