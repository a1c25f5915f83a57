/*
 * Checks the log queue between LogPrint, which formats and stores a line, and FlushLog, which
 * hands the stored lines to a sink. The sinks are free functions without a context argument, so
 * they collect into the global g_captured. Both the queue and that vector outlive a test, and the
 * fixture empties them before the next one.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/log.h"

namespace lumora {
namespace {

struct Captured {
  int level;
  std::string channel;
  std::string text;
};

// Has no lock, so two threads must not flush into it at the same time.
std::vector<Captured> g_captured;

void CaptureSink(int level, const char* channel, const char* text) { g_captured.push_back({level, channel, text}); }

// Calls LogPrint while FlushLog is still running, so a flush has to cope with new lines from its
// own sink.
void ReentrantSink(int level, const char* channel, const char* text) {
  CaptureSink(level, channel, text);
  LogPrint(kLogInfo, "from sink %s", text);
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FlushLog(nullptr);
    g_captured.clear();
  }
};

TEST_F(LogTest, KeepsTheNewest32LinesInOrder) {
  for (int i = 1; i <= 33; ++i) LogPrint(kLogInfo, "line %d", i);
  FlushLog(&CaptureSink);
  ASSERT_EQ(g_captured.size(), 32u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(g_captured[i].text, "line " + std::to_string(i + 2));
}

TEST_F(LogTest, PassesLevelAndChannel) {
  LogPrint(kLogFailure, "catalog operation=%s stage=%s status=%u", "detail", "deadline", 502u);
  FlushLog(&CaptureSink);
  ASSERT_EQ(g_captured.size(), 1u);
  EXPECT_EQ(g_captured[0].level, 2);
  EXPECT_EQ(g_captured[0].channel, "LumoraGuide");
  EXPECT_EQ(g_captured[0].text, "catalog operation=detail stage=deadline status=502");
}

TEST_F(LogTest, CutsLongLinesAt255Bytes) {
  const std::string longText(300, 'x');
  LogPrint(kLogInfo, "%s", longText.c_str());
  FlushLog(&CaptureSink);
  ASSERT_EQ(g_captured.size(), 1u);
  EXPECT_EQ(g_captured[0].text, longText.substr(0, 255));
}

TEST_F(LogTest, NullSinkDiscardsTheQueue) {
  LogPrint(kLogInfo, "dropped");
  FlushLog(nullptr);
  FlushLog(&CaptureSink);
  EXPECT_TRUE(g_captured.empty());
}

TEST_F(LogTest, LineLoggedInsideTheSinkWaitsForTheNextFlush) {
  LogPrint(kLogInfo, "first");
  FlushLog(&ReentrantSink);
  // One line here proves that the nested line was not delivered in the same flush. The vector is
  // not cleared, so that line lands at index 1 below.
  ASSERT_EQ(g_captured.size(), 1u);
  FlushLog(&CaptureSink);
  ASSERT_EQ(g_captured.size(), 2u);
  EXPECT_EQ(g_captured[1].text, "from sink first");
}

// The 800 lines can outrun the 32-line queue, so the test does not count them; it checks that
// those delivered have their start and end intact.
TEST_F(LogTest, ManyWritersKeepEveryLineWhole) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> writers;
  std::vector<Captured> seen;
  std::atomic<bool> stop{false};
  std::thread flusher([&] {
    while (!stop.load()) {
      FlushLog(&CaptureSink);
      std::this_thread::yield();
    }
  });
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) LogPrint(kLogInfo, "writer=%d line=%d end", t, i);
    });
  // The order matters: once the writers and then the flusher have ended, this thread can do the
  // last flush and read g_captured without a race.
  for (auto& writer : writers) writer.join();
  stop.store(true);
  flusher.join();
  FlushLog(&CaptureSink);
  ASSERT_FALSE(g_captured.empty());
  for (const Captured& line : g_captured) {
    EXPECT_EQ(line.text.rfind("writer=", 0), 0u) << line.text;
    EXPECT_EQ(line.text.substr(line.text.size() - 4), " end") << line.text;
  }
}

}  // namespace
}  // namespace lumora
