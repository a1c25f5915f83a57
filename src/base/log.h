// The diagnostic log: any thread formats a line into a small fixed queue; the host's thread
// (or the helper's request loop) later drains it into a sink.
#pragma once

#include "base/addon_identity.h"

namespace lumora {

inline constexpr int kLogFailure = 2;
inline constexpr int kLogInfo = 3;

using LogSink = void (*)(int level, const char* channel, const char* text);

#if defined(__GNUC__)
#define LUMORA_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define LUMORA_PRINTF(fmt, args)
#endif

void LogPrint(int level, const char* format, ...) LUMORA_PRINTF(2, 3);
void FlushLog(LogSink sink);

}  // namespace lumora
