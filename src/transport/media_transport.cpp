/*
 * Runs queued reads on a fixed set of worker threads and hands each result back through the shared
 * record. Submit places a read in the queue, a worker takes the front one, obtains an outcome from
 * the range hook or from Execute, copies it in and calls Complete, which releases whoever is in
 * Wait. One mutex guards the queue and the stopping flag. Cancelling raises the generation
 * counter, so submitters must put the current generation into a read or it is treated as
 * cancelled.
 */
#include "transport/media_transport.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "transport/http_execute.h"

namespace folio_browser {

const char* RouteName(std::int32_t route) { return route == Direct ? "direct" : "system-proxy"; }

void MediaRead::SetOutcome(MediaOutcome outcome) {
  status = outcome.status;
  stage = outcome.stage;
  winhttpError = outcome.winhttpError;
  httpStatus = outcome.httpStatus;
  elapsedMs = outcome.elapsedMs;
  received = outcome.received;
  total = outcome.total;
  contentRange = std::move(outcome.contentRange);
  body = std::move(outcome.body);
}

void MediaRead::Complete() {
  // Notified under the lock: a waiter cannot return, and drop its record, before the notify.
  std::lock_guard<std::mutex> guard(doneLock_);
  done.store(true, std::memory_order_release);
  doneWake_.notify_all();
}

void MediaRead::Wait() const {
  if (done.load(std::memory_order_acquire)) return;
  std::unique_lock<std::mutex> guard(doneLock_);
  // The flag is tested again after each wake, since a condition variable may wake without a
  // notify.
  doneWake_.wait(guard, [this] { return done.load(std::memory_order_acquire); });
}

MediaTransport::MediaTransport(std::int32_t route, RangeHook rangeHook, std::chrono::milliseconds deadline)
    : route(route), rangeHook(rangeHook), deadline_(deadline) {
  try {
    workers.reserve(kWorkerCount);
    for (std::size_t i = 0; i < kWorkerCount; ++i) workers.emplace_back([this] { WorkerLoop(); });
  } catch (...) {
    // The destructor does not run when a constructor throws, and destroying a joinable std::thread
    // terminates the process, so threads already started are joined here.
    Shutdown();
    throw;
  }
}

MediaTransport::~MediaTransport() {
  Shutdown();
  queue.clear();
  workers.clear();
}

bool MediaTransport::Submit(std::shared_ptr<MediaRead> read) {
  if (!read) return false;
  {
    std::lock_guard<std::mutex> guard(lock);
    // The limit counts waiting reads only; with both workers busy, 8 can be outstanding.
    if (stopping || queue.size() >= kMaxQueuedRequests) return false;
    if (read->prefetch) {
      queue.push_back(std::move(read));
    } else {
      // Ordinary requests keep their order and overtake every waiting read-ahead.
      auto position = queue.begin();
      while (position != queue.end() && !(*position)->prefetch) ++position;
      // With A, P1 and P2 waiting, where the P's are prefetches, a new B goes in front of P1.
      queue.insert(position, std::move(read));
    }
    wake.notify_one();
  }
  return true;
}

void MediaTransport::CancelQueuedLocked() {
  // Reads already running are not in the queue; they notice the new generation at their next stop
  // test.
  generation.fetch_add(1, std::memory_order_acq_rel);
  for (const std::shared_ptr<MediaRead>& read : queue) {
    read->status = kStatusCancelledInQueue;
    read->Complete();
  }
  queue.clear();
}

void MediaTransport::CancelAll() {
  std::lock_guard<std::mutex> guard(lock);
  CancelQueuedLocked();
}

void MediaTransport::Shutdown() {
  {
    // Cancel and stop under one hold of the lock: a submission slipping in between would wait
    // in the queue of a transport whose workers are leaving, and never be done.
    std::lock_guard<std::mutex> guard(lock);
    CancelQueuedLocked();
    stopping = true;
  }
  wake.notify_all();
  const std::thread::id self = std::this_thread::get_id();
  for (const std::thread& worker : workers) {
    // All ids are compared before the first join, so the throw leaves no worker joined. The
    // transport is stopping by then all the same.
    if (worker.get_id() == self) throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  }
  for (std::thread& worker : workers) {
    if (worker.joinable()) worker.join();
  }
  // Leaves a repeated call, such as the destructor's, with nothing to join.
  workers.clear();
}

std::vector<std::shared_ptr<MediaRead>> MediaTransport::QueuedRequests() const {
  std::lock_guard<std::mutex> guard(lock);
  return {queue.begin(), queue.end()};
}

void MediaTransport::WorkerLoop() {
  WorkerSessions sessions;
  for (;;) {
    std::shared_ptr<MediaRead> request;
    {
      std::unique_lock<std::mutex> guard(lock);
      wake.wait(guard, [this] { return stopping || !queue.empty(); });
      // Stopping wins over queued work; Shutdown has emptied the queue under the same lock, so no
      // read is left behind.
      if (stopping) break;
      request = std::move(queue.front());
      queue.pop_front();
    }
    try {
      // A stale media read skips the hook and goes to Execute, which returns "cancelled" at its
      // first check.
      if (!request->catalog && rangeHook && request->generation == CurrentGeneration()) {
        MediaOutcome outcome = rangeHook(*request, route);
        // The hook may have run across a cancellation; its result is then discarded whole, data
        // included.
        if (request->generation != CurrentGeneration()) {
          outcome = MediaOutcome{};
          outcome.stage = "cancelled";
        }
        request->SetOutcome(std::move(outcome));
      } else {
        request->SetOutcome(Execute(*this, *request, sessions));
      }
      // Runs on the worker before Complete, so waiters see its effects. If it throws, the good
      // outcome is replaced by "exception".
      if (request->onComplete && request->status == kStatusCatalogOk && request->generation == CurrentGeneration())
        request->onComplete(*request);
    } catch (...) {
      MediaOutcome failed;
      failed.stage = "exception";
      request->SetOutcome(std::move(failed));
    }
    // Reached after an exception too, so a waiter is not left asleep.
    request->Complete();
  }
}

}  // namespace folio_browser
