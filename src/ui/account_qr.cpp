#include "ui/account_qr.h"

#include <algorithm>
#include <cmath>

#include "imgui.h"

namespace lumora {

int QrModulePixels(float availableWidth) {
  const float perModule = std::floor(availableWidth / static_cast<float>(kQrDrawnModules));
  return static_cast<int>(std::clamp(perModule, 1.0f, 4.0f));
}

void DrawQrCode(const QrMatrix& code) {
  const float s = static_cast<float>(QrModulePixels(ImGui::GetContentRegionAvail().x));
  const float side = s * kQrDrawnModules;
  // Whole pixels, so the modules' edges stay sharp for a camera.
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  const ImVec2 origin(std::floor(cursor.x), std::floor(cursor.y));
  // Raw colours: the draw list does not apply the style's alpha to them.
  constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);
  constexpr ImU32 kBlack = IM_COL32(0, 0, 0, 255);
  ImDrawList* drawList = ImGui::GetWindowDrawList();
  drawList->AddRectFilled(origin, ImVec2(origin.x + side, origin.y + side), kWhite);
  for (int row = 0; row < kQrSize; ++row) {
    for (int column = 0; column < kQrSize; ++column) {
      if (!code.Dark(column, row)) continue;
      const ImVec2 min(origin.x + (kQrQuietModules + column) * s, origin.y + (kQrQuietModules + row) * s);
      drawList->AddRectFilled(min, ImVec2(min.x + s, min.y + s), kBlack);
    }
  }
  ImGui::Dummy(ImVec2(side, side));
}

}  // namespace lumora
