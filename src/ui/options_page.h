// The addon's section of the host's options page.
#pragma once

#include "shell/host_api.h"

namespace lumora {

// Draws into whatever window the host has open; begins none of its own.
void RenderOptionsPage(const HostApi& host);

}  // namespace lumora
