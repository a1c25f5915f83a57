#include "ui/search_input.h"

namespace lumora {

// The native input arrives with its own subsystem; the ImGui text field serves meanwhile.
void AttachSearchInput(void*, void*) {}
void ShutdownSearchInput() {}

}  // namespace lumora
