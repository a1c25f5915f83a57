// The addon built for the player suite: the real module, except that the network helper's
// tracks request and the media engine are doubles the test scripts through this block. The
// module exports LumoraMediaDouble(), which returns the one block; the test finds it with dlsym.
#pragma once

#include "helper/supervisor.h"
#include "support/preview_double.h"

namespace lumora::test {

// The preview doubles' script (support/preview_double.h) and the network helper's state.
struct MediaDoubleControl : PreviewDoubleScript {
  HelperState helperState = HelperUnavailable;
};

using MediaDoubleEntry = MediaDoubleControl* (*)();
inline constexpr const char* kMediaDoubleEntry = "LumoraMediaDouble";

}  // namespace lumora::test
