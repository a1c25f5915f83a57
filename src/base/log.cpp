#include "base/log.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace lumora {
namespace {

constexpr std::size_t kEntryTextBytes = 256;
constexpr std::size_t kQueueEntries = 32;

struct LogEntry {
  int level;
  char text[kEntryTextBytes];
};

struct LogQueue {
  std::mutex mutex;
  std::array<LogEntry, kQueueEntries> entries;
  std::size_t count = 0;
};

LogQueue& Queue() {
  static LogQueue queue;
  return queue;
}

}  // namespace

void LogPrint(int level, const char* format, ...) {
  // Formatting happens before the lock and into the stack, so media workers never allocate
  // or wait on each other's formatting.
  LogEntry entry{};
  entry.level = level;
  va_list args;
  va_start(args, format);
  std::vsnprintf(entry.text, sizeof entry.text, format, args);
  va_end(args);

  LogQueue& queue = Queue();
  std::lock_guard lock(queue.mutex);
  if (queue.count == kQueueEntries) {
    std::memmove(&queue.entries[0], &queue.entries[1], sizeof(LogEntry) * (kQueueEntries - 1));
    queue.count = kQueueEntries - 1;
  }
  queue.entries[queue.count++] = entry;
}

void FlushLog(LogSink sink) {
  std::array<LogEntry, kQueueEntries> taken;
  std::size_t count = 0;
  {
    LogQueue& queue = Queue();
    std::lock_guard lock(queue.mutex);
    count = queue.count;
    queue.count = 0;
    if (sink == nullptr || count == 0) return;
    std::memcpy(taken.data(), queue.entries.data(), sizeof(LogEntry) * count);
  }
  // Outside the lock: a sink may log, and those lines wait for the next flush.
  for (std::size_t i = 0; i < count; ++i) sink(taken[i].level, kLogChannel, taken[i].text);
}

}  // namespace lumora
