#include "ui/search_input.h"

#include "platform/search_popup.h"

namespace lumora {
namespace {

// Without native windows (Linux) the system is null: the input never attaches and the ImGui
// text field takes the typing.
SearchInput& Input() {
  static SearchInput input(platform::NativeSearchPopups());
  return input;
}

}  // namespace

void AttachSearchInput(void* gameWindow, void* module) { Input().Attach(gameWindow, module); }
void ShutdownSearchInput() { Input().Shutdown(); }
bool SearchInputUsable() { return Input().Usable(); }
bool SyncSearchInput(std::array<char, 768>& searchText) { return Input().Sync(searchText); }
void ShowSearchInput(const std::array<char, 768>& searchText, SearchFieldRect rect, int fontSize, bool activate) {
  Input().Show(searchText, rect, fontSize, activate);
}
void HideSearchInput() { Input().Hide(); }

}  // namespace lumora
