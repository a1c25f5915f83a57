// The catalog browser: the column with the collection count, the search field, the account
// row and the tree of collections and their videos.
#pragma once

#include <string_view>

#include "imgui.h"

namespace lumora {

// Draws the whole column inside a child region of `size`.
void DrawCatalogPanel(const ImVec2& size);

// The click on a video row: selects it, drops the old detail and preview, asks for the new one.
void SelectVideo(std::string_view categoryId, std::string_view slug);

// Forgets the filter kept between frames (and the snapshot it points into).
void ResetCatalogBrowser();

}  // namespace lumora
