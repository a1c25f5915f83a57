// MediaRead::Wait sleeps until the completion wakes it. On Windows a nap lasts a timer tick
// (about 15.6 ms), which every range read of playback would pay, so the waiter may not poll. The
// kernel counts the waiter's voluntary switches: one sleep is a handful, polling is one a nap.
// (Linux only: the count comes from getrusage; the Windows lane runs the wake-up tables.)
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "transport/media_transport.h"

namespace {

long VoluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

TEST(MediaReadWait, SleepsUntilCompletedInsteadOfPolling) {
  folio_browser::MediaRead read;
  long switches = -1;
  std::thread waiter([&] {
    const long before = VoluntarySwitches();
    read.Wait();
    switches = VoluntarySwitches() - before;
  });
  // Long enough for hundreds of naps; the figure checked is a count, not a time.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  read.Complete();
  waiter.join();
  EXPECT_LE(switches, 10) << "the waiter woke " << switches << " times before the completion";
}

TEST(MediaReadWait, CompletedReadReturnsAtOnce) {
  folio_browser::MediaRead read;
  read.Complete();
  const long before = VoluntarySwitches();
  read.Wait();
  read.Wait();
  EXPECT_EQ(VoluntarySwitches() - before, 0);
}

}  // namespace
