// The addon's own font set (Chinese text) and its glyph texture on the game's device.
#pragma once

#include "platform/graphics.h"

struct ImFont;
struct ImFontAtlas;

namespace lumora {

inline constexpr float kGuideFontPixels = 16.0f;
inline constexpr int kFontAtlasWidth = 4096;
inline constexpr int kMaxFontAtlasSide = 16384;
inline constexpr long long kMaxFontAtlasPixels = 33554432;

struct GuideFonts {
  ImFontAtlas* container = nullptr;   // the addon's own, apart from the host's fonts
  ImFont* mainFont = nullptr;
  platform::GraphicsDevice device;    // the device the texture was last made for
  platform::GpuTexture texture;       // also the container's texture id
};

GuideFonts& Fonts();

// Builds the font set and its glyph atlas from the system fonts; false when the main face is
// missing or unusable. Needs the ImGui allocator the addon draws with.
bool LoadFonts();
// True when the main font may be pushed: the atlas is on this device. A device that failed
// once is not tried again until another device comes.
bool EnsureFontTexture(const platform::GraphicsDevice& device);
void ReleaseFonts();

// The font to push; null before LoadFonts succeeded.
ImFont* GuideFont();

}  // namespace lumora
