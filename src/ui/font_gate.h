// The check both render callbacks make before drawing: the game's device for this frame, and
// whether the guide's font is ready on it.
#pragma once

#include "platform/graphics.h"
#include "shell/host_api.h"

namespace lumora {

struct FontGate {
  platform::GraphicsDevice device;  // released with the gate at the end of the frame
  bool ready = false;               // the guide font may be pushed
};

// Gets the device from the host's swap chain and makes sure the font texture is on it.
FontGate CheckFontGate(const HostApi& host);

// Pushes the guide font when the gate is ready; returns whether it did.
bool PushGuideFont(const FontGate& gate);
void PopGuideFont();

// The guide font for one scope when the gate is ready, popped when it goes (also on a throw).
class GuideFontScope {
 public:
  explicit GuideFontScope(const FontGate& gate) : pushed_(PushGuideFont(gate)) {}
  ~GuideFontScope() {
    if (pushed_) PopGuideFont();
  }
  GuideFontScope(const GuideFontScope&) = delete;
  GuideFontScope& operator=(const GuideFontScope&) = delete;

 private:
  bool pushed_;
};

// What the window and the options page show instead of their panels without the font.
inline constexpr const char* kMissingFontWindowNotice =
    "The Lumora Guide needs the Windows Microsoft YaHei font and a Direct3D 11 device.";
inline constexpr const char* kMissingFontOptionsNotice =
    "Lumora Guide needs the Windows Microsoft YaHei font and a Direct3D 11 device.";

}  // namespace lumora
