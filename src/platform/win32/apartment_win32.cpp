/*
 * Enters and leaves COM's multithreaded apartment on the calling thread; each successful enter
 * needs its own leave.
 */
#include <objbase.h>

#include "platform/apartment.h"

namespace lumora::platform {

bool EnterMultithreadedApartment() { return SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }
void LeaveApartment() { CoUninitialize(); }

}  // namespace lumora::platform
