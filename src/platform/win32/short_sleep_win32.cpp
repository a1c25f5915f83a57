/*
 * Sleeps whole milliseconds, rounded down but at least 1: 2500 gives 2.
 */
#include <windows.h>

#include "platform/short_sleep.h"

namespace lumora::platform {

void ShortSleep(int microseconds) { Sleep(microseconds < 1000 ? 1 : static_cast<DWORD>(microseconds / 1000)); }

}  // namespace lumora::platform
