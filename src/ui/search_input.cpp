#include "ui/search_input.h"

namespace lumora {

// The native input arrives with its own subsystem; until then it is never usable and the
// ImGui text field takes the typing.
void AttachSearchInput(void*, void*) {}
void ShutdownSearchInput() {}
bool SearchInputUsable() { return false; }
bool SyncSearchInput(std::array<char, 768>&) { return false; }
void ShowSearchInput(const std::array<char, 768>&, SearchFieldRect, int, bool) {}
void HideSearchInput() {}

}  // namespace lumora
