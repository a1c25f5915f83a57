// The player's choices that need no ImGui: the status text of the video area, the time text,
// the picture's fit and the buffering test. Pure functions of the preview's flags.
#pragma once

#include <cstdint>
#include <string>

namespace lumora {

// What the video area knows about the preview in this frame.
struct PlayerFlags {
  bool videoSelected = false;
  bool hasParts = false;         // a detail with at least one part is loaded
  bool openInFlight = false;     // the open task's future is in flight
  bool stopInFlight = false;     // the stop task's future is in flight
  bool transportSet = false;     // the preview has a transport
  bool openRequested = false;
  bool playbackFailed = false;
  bool helperUnavailable = false;
  std::uint32_t lastStatus = 0;  // 412: the video service refused the play request

  bool CanStart() const { return hasParts && !openInFlight && !stopInFlight; }
  bool Opening() const { return openInFlight && transportSet; }
};

inline constexpr std::uint32_t kRefusedPlayStatus = 412;

// The text shown in the video area when there is no picture and no buffering.
const char* PlayerStatusText(const PlayerFlags& flags);

// What the engine reports for the buffering test.
struct EngineView {
  bool present = false;
  bool ended = false;
  bool seeking = false;
  bool paused = false;
  std::uint16_t readyState = 0;
};

// A detail read is pending, an open is running or requested, or the engine waits for data
// (below future data while playing, below current data while paused) or seeks.
bool IsBuffering(const PlayerFlags& flags, bool detailPending, const EngineView& engine);

// "MM:SS" below one hour, "H:MM:SS" from one hour; NaN and infinity count as 0, the value is
// clamped to a day and truncated to whole seconds.
std::string TimeText(double seconds);

// The picture inside an area, at the texture's aspect (16:9 while a side is 0), centred.
struct PictureRect {
  float x, y, width, height;
};
PictureRect FitPicture(float areaX, float areaY, float areaWidth, float areaHeight, std::uint32_t textureWidth,
                       std::uint32_t textureHeight);

// The video area's size for the available width and the height the player targets.
struct AreaSize {
  float width, height;
};
AreaSize VideoAreaSize(float availableWidth, float targetHeight);

// Where the status text goes in an area (and the start disc above it when the area is at least
// 95 high and an open can start); the text never starts left of the area's left + 4.
struct StatusLayout {
  bool startDisc = false;
  float discX = 0.0f, discY = 0.0f;
  float textX = 0.0f, textY = 0.0f;
};
StatusLayout LayOutStatus(float areaX, float areaY, float areaWidth, float areaHeight, float textWidth,
                          float textHeight, bool canStart);

// The buffering overlay: spinner above the text from 74 pixels of height, beside it below.
struct BufferingLayout {
  float spinnerX = 0.0f, spinnerY = 0.0f, spinnerRadius = 0.0f;
  float textX = 0.0f, textY = 0.0f;
};
BufferingLayout LayOutBuffering(float areaX, float areaY, float areaWidth, float areaHeight, float textWidth,
                                float textHeight);

}  // namespace lumora
