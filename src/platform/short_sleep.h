// A sleep shorter than a millisecond where the system has one.
#pragma once

namespace lumora::platform {

// Sleeps about `microseconds`; on Windows at least one Sleep(1), because a shorter
// std::this_thread::sleep_for there returns at once and a waiting loop would spin.
void ShortSleep(int microseconds);

}  // namespace lumora::platform
