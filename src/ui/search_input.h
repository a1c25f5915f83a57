// The native search input: an edit control with input-method support over the game window.
// One process-wide instance, used by the render thread only (see ui/search_input_block.h).
#pragma once

#include <array>
#include <cstddef>

#include "ui/search_input_block.h"

namespace lumora {

void AttachSearchInput(void* gameWindow, void* module);
void ShutdownSearchInput();

// Attached and not disabled: the native control does the typing, the ImGui field only shows.
bool SearchInputUsable();
// Copies text the native control committed into `searchText`; true when that changed it.
bool SyncSearchInput(std::array<char, 768>& searchText);
void ShowSearchInput(const std::array<char, 768>& searchText, SearchFieldRect rect, int fontSize, bool activate);
void HideSearchInput();

}  // namespace lumora
