// The sign-in code drawn with the window's draw list: opaque black modules on an opaque white
// square with a four-module quiet zone, whatever the window's opacity, so phones can read it.
#pragma once

#include "qr/qr_code.h"

namespace lumora {

inline constexpr int kQrQuietModules = 4;
inline constexpr int kQrDrawnModules = kQrSize + 2 * kQrQuietModules;  // 65

// Pixels per module for the available width: 1 to 4.
int QrModulePixels(float availableWidth);

// Draws the code at the cursor and reserves its square of layout space.
void DrawQrCode(const QrMatrix& code);

}  // namespace lumora
