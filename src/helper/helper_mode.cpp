#include "helper/helper_mode.h"

namespace lumora {

// The request loop arrives with the helper subsystem; until then the helper ends at once,
// in order.
int RunHelperMode() { return 0; }

}  // namespace lumora
