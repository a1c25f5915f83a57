// A small HTTP worker pool: catalog JSON GETs and media byte-range GETs run on two worker
// threads so that no caller blocks on the network. A request and its outcome travel together
// in one shared MediaRead; the caller waits on its `done` flag.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace folio_browser {

inline constexpr std::int32_t SystemProxy = 0;
inline constexpr std::int32_t Direct = 1;

// Log text of a route value.
const char* RouteName(std::int32_t route);

// Outcome status values shared by every user of the transport.
inline constexpr std::uint32_t kStatusCatalogOk = 200;
inline constexpr std::uint32_t kStatusRangeOk = 206;
inline constexpr std::uint32_t kStatusForbidden = 403;
inline constexpr std::uint32_t kStatusNotFound = 404;
inline constexpr std::uint32_t kStatusCancelledInQueue = 410;
inline constexpr std::uint32_t kStatusFailed = 502;

inline constexpr std::size_t kMaxQueuedRequests = 6;
inline constexpr std::size_t kWorkerCount = 2;
inline constexpr std::chrono::milliseconds kRequestDeadline{15000};

struct MediaRead;
using MediaReadCompletion = void (*)(MediaRead& read);

// The outcome fields of a MediaRead, as an executor produces them.
struct MediaOutcome {
  std::uint32_t status = kStatusFailed;
  const char* stage = "none";
  std::uint32_t winhttpError = 0;
  std::uint32_t httpStatus = 0;
  std::uint64_t elapsedMs = 0;
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::u16string contentRange;
  std::vector<std::uint8_t> body;
};

struct MediaRead {
  // Request, filled in by the submitter before Submit.
  std::uint64_t generation = 0;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::u16string url;
  std::u16string referer;
  bool catalog = false;
  bool prefetch = false;
  MediaReadCompletion onComplete = nullptr;

  // Outcome, written by the transport; read only after `done` is seen set.
  std::uint32_t status = kStatusFailed;
  const char* stage = "none";
  std::uint32_t winhttpError = 0;
  std::uint32_t httpStatus = 0;
  std::uint64_t elapsedMs = 0;
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::u16string contentRange;
  std::vector<std::uint8_t> body;
  std::atomic<bool> done{false};

  // Replaces every outcome field (not `done`).
  void SetOutcome(MediaOutcome outcome);
  // Publishes the outcome and wakes every waiter; called once.
  void Complete();
  // Blocks until `done` is set, asleep until Complete wakes it.
  void Wait() const;

 private:
  // A mutex and condition variable of its own rather than the atomic's wait: GCC 12's atomic
  // wait outside Linux can miss a notify, and napping costs a timer tick a read on Windows.
  mutable std::mutex doneLock_;
  mutable std::condition_variable doneWake_;
};

// Executes a media request instead of the HTTP client (the playback transport hands range
// reads to the network helper).
using RangeHook = MediaOutcome (*)(const MediaRead& request, std::int32_t route);

class MediaTransport {
 public:
  // Starts the two workers. `deadline` bounds each HTTP execution; only tests change it.
  explicit MediaTransport(std::int32_t route, RangeHook rangeHook = nullptr,
                          std::chrono::milliseconds deadline = kRequestDeadline);
  ~MediaTransport();
  MediaTransport(const MediaTransport&) = delete;
  MediaTransport& operator=(const MediaTransport&) = delete;

  // False when stopping or when 6 requests already wait; the record is then untouched.
  bool Submit(std::shared_ptr<MediaRead> read);
  // Completes every queued request with 410 and advances the generation.
  void CancelAll();
  // Cancel-all, then stop and join the workers. Throws std::system_error
  // (resource_deadlock_would_occur) when called from one of this transport's workers.
  void Shutdown();

  std::uint64_t CurrentGeneration() const { return generation.load(std::memory_order_acquire); }
  std::chrono::milliseconds Deadline() const { return deadline_; }
  // A copy of the waiting requests, front first (diagnostics and tests).
  std::vector<std::shared_ptr<MediaRead>> QueuedRequests() const;

  const std::int32_t route;
  const RangeHook rangeHook;
  std::atomic<std::uint64_t> generation{1};

 private:
  void WorkerLoop();
  void CancelQueuedLocked();

  mutable std::mutex lock;
  std::condition_variable wake;
  std::deque<std::shared_ptr<MediaRead>> queue;
  std::vector<std::thread> workers;
  bool stopping = false;
  const std::chrono::milliseconds deadline_;
};

}  // namespace folio_browser
