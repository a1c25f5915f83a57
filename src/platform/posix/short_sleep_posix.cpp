/*
 * Sleeps with nanosleep, which takes seconds and nanoseconds apart: 1500000 microseconds become 1
 * s and 500000000 ns.
 */
#include <time.h>

#include "platform/short_sleep.h"

namespace lumora::platform {

void ShortSleep(int microseconds) {
  const timespec pause{microseconds / 1000000, static_cast<long>(microseconds % 1000000) * 1000};
  ::nanosleep(&pause, nullptr);
}

}  // namespace lumora::platform
