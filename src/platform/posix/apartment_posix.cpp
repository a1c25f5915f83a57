/*
 * Entering an apartment needs no work here, so it always succeeds.
 */
#include "platform/apartment.h"

namespace lumora::platform {

bool EnterMultithreadedApartment() { return true; }
void LeaveApartment() {}

}  // namespace lumora::platform
