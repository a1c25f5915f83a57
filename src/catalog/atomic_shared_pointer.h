// A shared pointer that one thread replaces while others take their own references to it.
//
// GCC 12's std::atomic<std::shared_ptr> releases its internal lock with relaxed order after a
// load, so a later store is not ordered after that load's read of the pointer (ThreadSanitizer
// reports it, rightly). This is the same design, a lock bit held only for a reference-count
// increment or a pointer swap, with the release that the load needs.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace lumora {

template <typename T>
class AtomicSharedPointer {
 public:
  AtomicSharedPointer() = default;
  AtomicSharedPointer(const AtomicSharedPointer&) = delete;
  AtomicSharedPointer& operator=(const AtomicSharedPointer&) = delete;

  std::shared_ptr<T> Load() const {
    Lock();
    std::shared_ptr<T> copy = value_;
    Unlock();
    return copy;
  }

  void Store(std::shared_ptr<T> next) {
    Lock();
    value_.swap(next);
    Unlock();
    // The previous value is released here, outside the lock: its last owner may free a whole
    // catalog.
  }

 private:
  void Lock() const {
    while (locked_.test_and_set(std::memory_order_acquire)) {
      while (locked_.test(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  void Unlock() const { locked_.clear(std::memory_order_release); }

  mutable std::atomic_flag locked_;
  std::shared_ptr<T> value_;
};

}  // namespace lumora
