// The network helper supervisor: prepares, starts and ends the helper processes.
#pragma once

#include <string>

namespace lumora {

void PrepareNetworkHelper(void* module, const std::u16string& dataDirectory);
void ShutdownNetworkHelper();

}  // namespace lumora
