// The library's second life as the network helper: serves requests on standard input and
// output until the input ends.
#pragma once

namespace lumora {

int RunHelperMode();

}  // namespace lumora
