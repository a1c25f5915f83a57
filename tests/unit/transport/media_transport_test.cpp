// The worker pool, driven through its range hook so that no request reaches the network.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "transport/media_transport.h"

namespace {

using namespace folio_browser;
using namespace std::chrono_literals;

// What the hook does, shared with the tests (a range hook is a plain function pointer).
struct HookScript {
  // Guards every other member. The workers run the hook at the same time as the test reads or
  // changes the script.
  std::mutex mutex;
  std::condition_variable changed;
  // While false, each hook call stops after recording itself, which holds its worker busy for as
  // long as the test needs.
  bool gateOpen = true;
  // Counts the calls that have entered the hook and not yet passed the gate.
  int running = 0;
  std::vector<std::u16string> calls;
  // Used once: the hook clears it before calling Shutdown, so a later call does not shut down
  // again.
  MediaTransport* shutdownFromHook = nullptr;
  std::string shutdownError;

  void Reset() {
    std::lock_guard<std::mutex> guard(mutex);
    gateOpen = true;
    running = 0;
    calls.clear();
    shutdownFromHook = nullptr;
    shutdownError.clear();
  }
  void Close() {
    std::lock_guard<std::mutex> guard(mutex);
    gateOpen = false;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> guard(mutex);
      gateOpen = true;
    }
    // Notified after the lock is released, so a woken worker does not at once block on the mutex.
    changed.notify_all();
  }
  // Returns false after ten seconds, so a worker that never arrives fails the test instead of
  // hanging it. The test is "at least", since more calls may have entered by the time this thread
  // wakes.
  bool WaitRunning(int count) {
    std::unique_lock<std::mutex> guard(mutex);
    return changed.wait_for(guard, 10s, [&] { return running >= count; });
  }
  // Returns a copy, because workers may still be appending to the list.
  std::vector<std::u16string> Calls() {
    std::lock_guard<std::mutex> guard(mutex);
    return calls;
  }
};

HookScript script;

// The URL says what to answer: "ok" 206 with a body, "catalog-like" 200, "throw", "404".
MediaOutcome Hook(const MediaRead& request, std::int32_t route) {
  // Each call records its URL, announces that it is running and waits at the gate. After that it
  // answers from the URL and the range alone.
  std::unique_lock<std::mutex> guard(script.mutex);
  script.calls.push_back(request.url);
  ++script.running;
  script.changed.notify_all();
  // Waiting releases the mutex, which lets the second worker enter the hook and be held here too.
  script.changed.wait(guard, [] { return script.gateOpen; });
  --script.running;
  if (script.shutdownFromHook) {
    MediaTransport* transport = script.shutdownFromHook;
    script.shutdownFromHook = nullptr;
    // Shutdown must run unlocked: the other worker needs this mutex to leave the hook, and the
    // handler below locks it again, which would block forever on a mutex this thread already
    // holds.
    guard.unlock();
    try {
      transport->Shutdown();
    } catch (const std::system_error& error) {
      // A thread that joins itself gets resource_deadlock_would_occur from the standard library.
      // The error is kept as text for the test thread to check.
      std::lock_guard<std::mutex> again(script.mutex);
      script.shutdownError = error.code() == std::errc::resource_deadlock_would_occur ? "deadlock" : error.what();
    }
    // Locked again so that the unlock after this block is valid on both paths.
    guard.lock();
  }
  guard.unlock();

  MediaOutcome outcome;
  if (request.url == u"throw") throw std::runtime_error("hook failed");
  outcome.status = request.url == u"200" ? 200u : request.url == u"404" ? 404u : 206u;
  // Carries the route back to the test, since the hook can't report it otherwise: 206 means
  // Direct, 299 any other route.
  outcome.httpStatus = route == Direct ? 206 : 299;
  // Both ends of the range are included, so the default 0 to 9 gives 10 bytes.
  outcome.received = request.last - request.first + 1;
  outcome.total = 1000;
  outcome.elapsedMs = 7;
  outcome.contentRange = u"bytes 0-9/1000";
  outcome.body.assign(static_cast<std::size_t>(outcome.received), 0xAB);
  return outcome;
}

// Stamps the read with the generation current at this moment. If CancelAll runs before the read is
// executed, the stamp is out of date and the read ends as cancelled.
std::shared_ptr<MediaRead> Read(const MediaTransport& transport, std::u16string url, bool prefetch = false) {
  auto read = std::make_shared<MediaRead>();
  read->generation = transport.CurrentGeneration();
  read->url = std::move(url);
  read->first = 0;
  read->last = 9;
  read->prefetch = prefetch;
  return read;
}

std::vector<std::u16string> QueuedUrls(const MediaTransport& transport) {
  std::vector<std::u16string> urls;
  for (const auto& read : transport.QueuedRequests()) urls.push_back(read->url);
  return urls;
}

class TransportPool : public ::testing::Test {
 protected:
  // The script is one global object, so calls and flags from the test before have to be cleared.
  void SetUp() override { script.Reset(); }
  void TearDown() override { script.Open(); }

  // Both workers held inside the hook.
  void Occupy(MediaTransport& transport) {
    // The gate is closed before the first Submit, or a worker could run straight through. Once
    // both calls are seen running, no worker is free and whatever is submitted next stays in the
    // queue, where its order can be checked.
    script.Close();
    ASSERT_TRUE(transport.Submit(Read(transport, u"busy-1")));
    ASSERT_TRUE(transport.Submit(Read(transport, u"busy-2")));
    ASSERT_TRUE(script.WaitRunning(2));
  }
};

TEST_F(TransportPool, FreshReadHasTheDefaultOutcome) {
  MediaRead read;
  // A read starts out as a failure, and only an outcome copied into it changes that.
  EXPECT_EQ(read.status, 502u);
  EXPECT_STREQ(read.stage, "none");
  EXPECT_EQ(read.generation, 0u);
  EXPECT_FALSE(read.done.load());
  EXPECT_TRUE(read.body.empty());
  EXPECT_STREQ(RouteName(Direct), "direct");
  EXPECT_STREQ(RouteName(SystemProxy), "system-proxy");
}

TEST_F(TransportPool, HookOutcomeIsCopiedAndRouteIsPassed) {
  MediaTransport transport(Direct, &Hook);
  EXPECT_EQ(transport.CurrentGeneration(), 1u);
  auto read = Read(transport, u"ok");
  ASSERT_TRUE(transport.Submit(read));
  read->Wait();
  EXPECT_EQ(read->status, 206u);
  EXPECT_STREQ(read->stage, "none");
  // The stage checked above stays "none" for an outcome without an error; it names a cause only on
  // failure.
  EXPECT_EQ(read->httpStatus, 206u);  // the hook saw route Direct
  EXPECT_EQ(read->received, 10u);
  EXPECT_EQ(read->total, 1000u);
  EXPECT_EQ(read->elapsedMs, 7u);
  EXPECT_EQ(read->contentRange, u"bytes 0-9/1000");
  EXPECT_EQ(read->body.size(), 10u);
}

TEST_F(TransportPool, OrdinaryRequestsOvertakeReadAheadAndTheSeventhIsRefused) {
  MediaTransport transport(Direct, &Hook);
  Occupy(transport);
  ASSERT_TRUE(transport.Submit(Read(transport, u"A", true)));
  ASSERT_TRUE(transport.Submit(Read(transport, u"B", true)));
  ASSERT_TRUE(transport.Submit(Read(transport, u"C")));
  // An ordinary read goes behind the other ordinary ones and ahead of all read-ahead. C passes A
  // and B, D lands after C, and E, being read-ahead, goes to the end.
  EXPECT_EQ(QueuedUrls(transport), (std::vector<std::u16string>{u"C", u"A", u"B"}));
  ASSERT_TRUE(transport.Submit(Read(transport, u"D")));
  EXPECT_EQ(QueuedUrls(transport), (std::vector<std::u16string>{u"C", u"D", u"A", u"B"}));
  ASSERT_TRUE(transport.Submit(Read(transport, u"E", true)));
  EXPECT_EQ(QueuedUrls(transport), (std::vector<std::u16string>{u"C", u"D", u"A", u"B", u"E"}));
  ASSERT_TRUE(transport.Submit(Read(transport, u"F")));
  EXPECT_EQ(QueuedUrls(transport), (std::vector<std::u16string>{u"C", u"D", u"F", u"A", u"B", u"E"}));

  auto refused = Read(transport, u"G");
  // Six reads are waiting, which is the limit; the two in the hook don't count. A refused read is
  // left untouched and never marked done, so its caller must not wait on it.
  EXPECT_FALSE(transport.Submit(refused));
  EXPECT_FALSE(refused->done.load());
  EXPECT_STREQ(refused->stage, "none");
  EXPECT_FALSE(transport.Submit(nullptr));

  // Let exactly one request finish: a worker takes the next one and a place frees up.
  {
    std::lock_guard<std::mutex> guard(script.mutex);
    script.gateOpen = true;
  }
  script.changed.notify_all();
  // Polls for up to about a second until the queue is shorter than six, because a worker takes its
  // next read at a moment the test can't see.
  for (int i = 0; i < 1000 && transport.QueuedRequests().size() == 6; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(transport.Submit(Read(transport, u"H")));
  script.Open();
}

TEST_F(TransportPool, RequestsRunInQueueOrder) {
  MediaTransport transport(Direct, &Hook);
  Occupy(transport);
  std::vector<std::shared_ptr<MediaRead>> reads;
  // Names starting with p are read-ahead, those with o are ordinary. Submitted as p1, o1, p2, o2,
  // they queue as o1, o2, p1, p2.
  for (const char16_t* url : {u"p1", u"o1", u"p2", u"o2"}) {
    reads.push_back(Read(transport, url, url[0] == u'p'));
    ASSERT_TRUE(transport.Submit(reads.back()));
  }
  script.Open();
  for (auto& read : reads) read->Wait();
  const auto calls = script.Calls();
  // Two calls from Occupy plus the four reads. The first two entries are the busy ones, so the
  // order checks start at index 2.
  ASSERT_EQ(calls.size(), 6u);
  // Two workers may swap neighbours when both leave the hook at once; ordinary ones come first.
  for (int i = 2; i < 4; ++i) EXPECT_EQ(calls[i][0], u'o');
  for (int i = 4; i < 6; ++i) EXPECT_EQ(calls[i][0], u'p');
}

TEST_F(TransportPool, CancelAllCompletesQueuedAndCancelsRunning) {
  MediaTransport transport(Direct, &Hook);
  script.Close();
  auto running1 = Read(transport, u"ok");
  auto running2 = Read(transport, u"ok");
  ASSERT_TRUE(transport.Submit(running1));
  ASSERT_TRUE(transport.Submit(running2));
  // Both reads must be inside the hook before the cancel. One still in the queue would end with
  // 410 like the three submitted below.
  ASSERT_TRUE(script.WaitRunning(2));
  std::vector<std::shared_ptr<MediaRead>> queued;
  for (int i = 0; i < 3; ++i) {
    queued.push_back(Read(transport, u"queued"));
    ASSERT_TRUE(transport.Submit(queued.back()));
  }

  transport.CancelAll();
  EXPECT_EQ(transport.CurrentGeneration(), 2u);
  // No Wait is needed here: CancelAll has completed the queued reads by the time it returns.
  for (auto& read : queued) {
    EXPECT_TRUE(read->done.load());
    EXPECT_EQ(read->status, 410u);
    EXPECT_STREQ(read->stage, "none");
  }
  EXPECT_TRUE(transport.QueuedRequests().empty());
  EXPECT_FALSE(running1->done.load());

  script.Open();
  for (auto& read : {running1, running2}) {
    read->Wait();
    // The hook did answer 206 with ten bytes, but the generation had changed by then, so the whole
    // outcome is dropped and not just the status.
    EXPECT_EQ(read->status, 502u);
    EXPECT_STREQ(read->stage, "cancelled");
    EXPECT_EQ(read->received, 0u);
    EXPECT_EQ(read->httpStatus, 0u);
    EXPECT_TRUE(read->contentRange.empty());
    EXPECT_TRUE(read->body.empty());
  }

  // The transport keeps working with the new generation.
  auto later = Read(transport, u"ok");
  ASSERT_TRUE(transport.Submit(later));
  later->Wait();
  EXPECT_EQ(later->status, 206u);
}

TEST_F(TransportPool, OldGenerationNeverReachesHookOrNetwork) {
  MediaTransport transport(Direct, &Hook);
  transport.CancelAll();
  // A real-looking media URL: it must not be fetched.
  auto read = Read(transport, u"https://cn-test.bilivideo.com/media/ok");
  // Puts back the generation from before the cancel, which raised it to 2. Submit still takes the
  // read; the worker is the one that notices the stale number and completes it as cancelled.
  read->generation = 1;
  ASSERT_TRUE(transport.Submit(read));
  read->Wait();
  EXPECT_EQ(read->status, 502u);
  EXPECT_STREQ(read->stage, "cancelled");
  EXPECT_EQ(read->winhttpError, 0u);
  EXPECT_LT(read->elapsedMs, 1000u);
  EXPECT_TRUE(script.Calls().empty());
}

TEST_F(TransportPool, CatalogRequestsBypassTheHook) {
  MediaTransport transport(Direct, &Hook);
  auto catalog = Read(transport, u"https://not-the-catalog.example/x");
  // The flag decides the way taken, not the URL, so the hook is not asked even though the
  // transport has one.
  catalog->catalog = true;
  ASSERT_TRUE(transport.Submit(catalog));
  catalog->Wait();
  // Executed over HTTP, where the catalog URL policy refuses it before any traffic.
  EXPECT_STREQ(catalog->stage, "url-policy");
  EXPECT_EQ(catalog->status, 502u);
  EXPECT_TRUE(script.Calls().empty());
}

// A plain int is enough because tests set it before Submit and read it only after Wait has
// returned.
int completions = 0;
void CountCompletion(MediaRead& read) {
  ++completions;
  // Replaces the body, so that the test can tell that the callback's result is what the waiter
  // finds.
  read.body.assign({'p', 'a', 'r', 's', 'e', 'd'});
}
// An exception here must end in the read, not in the worker thread, where it would terminate the
// process.
void FailingCompletion(MediaRead&) { throw std::invalid_argument("Catalog too large"); }

TEST_F(TransportPool, CompletionRunsOnlyAfterA200) {
  MediaTransport transport(Direct, &Hook);
  // Only status 200 runs the callback, so a 206 with a full body skips it. Both throwing rows end
  // as 502 "exception", whether the hook or the callback threw.
  const struct {
    std::u16string url;
    MediaReadCompletion completion;
    std::uint32_t status;
    const char* stage;
    int completions;
  } cases[] = {
      {u"200", &CountCompletion, 200, "none", 1},
      {u"ok", &CountCompletion, 206, "none", 0},
      {u"404", &CountCompletion, 404, "none", 0},
      {u"throw", &CountCompletion, 502, "exception", 0},
      {u"200", &FailingCompletion, 502, "exception", 0},
  };
  for (const auto& c : cases) {
    completions = 0;
    auto read = Read(transport, c.url);
    read->onComplete = c.completion;
    ASSERT_TRUE(transport.Submit(read));
    read->Wait();
    EXPECT_EQ(read->status, c.status) << std::string(c.url.begin(), c.url.end());
    EXPECT_STREQ(read->stage, c.stage);
    EXPECT_EQ(completions, c.completions);
    // In the row with the failing callback the hook had already supplied 10 bytes and a total of
    // 1000. The zeros show that an exception discards what was copied before it.
    if (std::string(c.stage) == "exception") {
      EXPECT_TRUE(read->body.empty());
      EXPECT_EQ(read->received, 0u);
      EXPECT_EQ(read->total, 0u);
      EXPECT_EQ(read->httpStatus, 0u);
      EXPECT_EQ(read->elapsedMs, 0u);
      EXPECT_TRUE(read->contentRange.empty());
    }
    if (c.completions == 1) {
      EXPECT_EQ(std::string(read->body.begin(), read->body.end()), "parsed");
    }
  }
}

TEST_F(TransportPool, CompletionSkippedWhenCancelledMeanwhile) {
  MediaTransport transport(Direct, &Hook);
  script.Close();
  completions = 0;
  auto read = Read(transport, u"200");
  read->onComplete = &CountCompletion;
  ASSERT_TRUE(transport.Submit(read));
  // Makes sure the read has left the queue, so the cancel meets a running request whose answer of
  // 200 would otherwise start the callback.
  ASSERT_TRUE(script.WaitRunning(1));
  transport.CancelAll();
  script.Open();
  read->Wait();
  EXPECT_STREQ(read->stage, "cancelled");
  EXPECT_EQ(completions, 0);
}

TEST_F(TransportPool, ShutdownCompletesQueuedAndIsRepeatable) {
  MediaTransport transport(Direct, &Hook);
  Occupy(transport);
  std::vector<std::shared_ptr<MediaRead>> queued;
  for (int i = 0; i < 4; ++i) {
    queued.push_back(Read(transport, u"queued"));
    ASSERT_TRUE(transport.Submit(queued.back()));
  }
  // Shutdown blocks this thread until the workers end, and both are held at the gate, so another
  // thread has to open it.
  std::thread opener([] {
    std::this_thread::sleep_for(50ms);
    script.Open();
  });
  transport.Shutdown();  // returns only after both workers ended
  opener.join();
  EXPECT_EQ(transport.CurrentGeneration(), 2u);
  for (auto& read : queued) {
    EXPECT_TRUE(read->done.load());
    EXPECT_EQ(read->status, 410u);
  }
  // Only the two busy reads got to the hook; the four queued ones were completed with 410 without
  // being run.
  EXPECT_EQ(script.Calls().size(), 2u);
  EXPECT_FALSE(transport.Submit(Read(transport, u"ok")));
  transport.Shutdown();
  // Each shutdown cancels again, even with nothing left to cancel, so the generation goes from 1
  // to 2 to 3.
  EXPECT_EQ(transport.CurrentGeneration(), 3u);
}

TEST_F(TransportPool, ShutdownFromAWorkerIsARefusedDeadlock) {
  auto transport = std::make_unique<MediaTransport>(Direct, &Hook);
  // Set before Submit, so the hook finds it on its first call and calls Shutdown from the worker's
  // own thread.
  script.shutdownFromHook = transport.get();
  auto read = Read(*transport, u"ok");
  read->generation = transport->CurrentGeneration();
  ASSERT_TRUE(transport->Submit(read));
  read->Wait();
  {
    std::lock_guard<std::mutex> guard(script.mutex);
    EXPECT_EQ(script.shutdownError, "deadlock");
  }
  // The cancel inside that shutdown turned the hook's outcome into a cancellation.
  EXPECT_STREQ(read->stage, "cancelled");
  // The shutdown threw while joining, but it had already stopped the intake, so new reads are
  // refused.
  EXPECT_FALSE(transport->Submit(Read(*transport, u"ok")));
  transport.reset();  // joins both workers from this thread
}

TEST_F(TransportPool, WaitersWakeOnCompletion) {
  MediaTransport transport(Direct, &Hook);
  script.Close();
  auto read = Read(transport, u"ok");
  std::atomic<int> woke{0};
  std::vector<std::thread> waiters;
  // The waiters start before the read is even submitted, so Wait has to work at any stage of a
  // read's life.
  for (int i = 0; i < 3; ++i) waiters.emplace_back([&] {
    read->Wait();
    if (read->status == 206) ++woke;
  });
  ASSERT_TRUE(transport.Submit(read));
  ASSERT_TRUE(script.WaitRunning(1));
  // The worker is still held at the gate, so nobody may have been released yet.
  EXPECT_EQ(woke.load(), 0);
  script.Open();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(woke.load(), 3);
}

// Completion and wait from two threads, many times over with the completion at every moment
// of the wait: a lost wakeup hangs this test (GCC 12's atomic wait did so under Wine).
TEST_F(TransportPool, EveryCompletionWakesItsWaiter) {
  for (int round = 0; round < 2000; ++round) {
    auto read = std::make_shared<MediaRead>();
    std::thread completer([read, round] {
      // Yields from 0 to 49 times, so that over the rounds the completion falls before, during and
      // after the start of the wait.
      for (int spin = 0; spin < round % 50; ++spin) std::this_thread::yield();
      // The result is written before Complete, since the waiter may read it as soon as it wakes.
      read->status = 206;
      read->Complete();
    });
    read->Wait();
    EXPECT_EQ(read->status, 206u);
    completer.join();
  }
}

// Many submitters, cancellers and a final shutdown at once: every accepted request ends done
// exactly once, refused ones never do. Run under the thread sanitizer.
TEST_F(TransportPool, ConcurrentSubmitCancelShutdown) {
  for (int round = 0; round < 20; ++round) {
    // Changes the route from round to round; the hook's status for "ok" is 206 on both.
    auto transport = std::make_unique<MediaTransport>(round % 2 ? Direct : SystemProxy, &Hook);
    std::atomic<bool> stop{false};
    std::mutex acceptedMutex;
    std::vector<std::shared_ptr<MediaRead>> accepted, refused;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 200 && !stop.load(); ++i) {
          // One read in three is read-ahead, at a different place in each thread, so both kinds of
          // insertion overlap.
          auto read = Read(*transport, u"ok", (i + t) % 3 == 0);
          const bool ok = transport->Submit(read);
          // Locked only after Submit, so the submissions themselves still race with each other.
          std::lock_guard<std::mutex> guard(acceptedMutex);
          (ok ? accepted : refused).push_back(read);
        }
      });
    }
    threads.emplace_back([&] {
      for (int i = 0; i < 50 && !stop.load(); ++i) {
        transport->CancelAll();
        std::this_thread::yield();
      }
    });
    threads.emplace_back([&] {
      // Takes snapshots during all the changes, which brings the reading side into the race as
      // well.
      for (int i = 0; i < 200; ++i) (void)transport->QueuedRequests().size(), (void)transport->generation.load();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
    // Comes before the stop flag on purpose: submitters may still be at work and then meet a
    // transport that is already shut down.
    transport->Shutdown();
    stop = true;
    // Once all threads have ended, the two lists can be read without the mutex and the transport
    // can be destroyed.
    for (auto& thread : threads) thread.join();
    for (auto& read : accepted) {
      ASSERT_TRUE(read->done.load());
      // The three possible ends: answered by the hook, cancelled in the queue with 410, or
      // cancelled after a worker took it with 502.
      EXPECT_TRUE(read->status == 206 || read->status == 410 || read->status == 502) << read->status;
    }
    for (auto& read : refused) EXPECT_FALSE(read->done.load());
    transport.reset();
  }
}

}  // namespace
