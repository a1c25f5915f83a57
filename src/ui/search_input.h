// The native search input: an edit control with input-method support over the game window.
#pragma once

#include <array>
#include <cstddef>

namespace lumora {

// Where the search field sits, in game-window client pixels.
struct SearchFieldRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

void AttachSearchInput(void* gameWindow, void* module);
void ShutdownSearchInput();

// Attached and not disabled: the native control does the typing, the ImGui field only shows.
bool SearchInputUsable();
// Copies text the native control committed into `searchText`; true when that changed it.
bool SyncSearchInput(std::array<char, 768>& searchText);
void ShowSearchInput(const std::array<char, 768>& searchText, SearchFieldRect rect, int fontSize, bool activate);
void HideSearchInput();

}  // namespace lumora
