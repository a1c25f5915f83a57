#include "helper/helper_supervisor.h"

namespace lumora {

// Download, verification and the helper processes arrive with the helper subsystem.
void PrepareNetworkHelper(void*, const std::u16string&) {}
void ShutdownNetworkHelper() {}

}  // namespace lumora
