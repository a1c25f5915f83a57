// The guide window and the options page, drawn from the host's render callbacks.
#pragma once

#include "shell/host_api.h"

namespace lumora {

// Everything the frame callback does after flushing the log.
void RenderGuideFrame(const HostApi& host);
void RenderGuideOptions(const HostApi& host);

}  // namespace lumora
