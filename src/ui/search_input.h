// The native search input: an edit control with input-method support over the game window.
#pragma once

namespace lumora {

void AttachSearchInput(void* gameWindow, void* module);
void ShutdownSearchInput();

}  // namespace lumora
