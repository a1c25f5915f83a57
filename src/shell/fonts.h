// The addon's own font set (Chinese text) and its glyph texture on the game's device.
#pragma once

namespace lumora {

bool LoadFonts();
void ReleaseFonts();

}  // namespace lumora
