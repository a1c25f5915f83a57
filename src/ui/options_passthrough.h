// The options page's sections below the opacity: help on the mouse passthrough key bind, the
// button that leaves passthrough, and the account section.
#pragma once

namespace lumora {

// Drawn inside the options page's style, font and id.
void DrawOptionsPassthroughAndAccount();

}  // namespace lumora
