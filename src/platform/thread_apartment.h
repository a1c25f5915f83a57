// The calling thread in the multithreaded COM apartment for as long as the object lives: the
// media engine and its sources are created and destroyed on threads that need one (Windows).
// Elsewhere there is nothing to set up and the result is always success.
#pragma once

#include <cstdint>

namespace lumora::platform {

class ThreadApartment {
 public:
  ThreadApartment();
  ~ThreadApartment();
  ThreadApartment(const ThreadApartment&) = delete;
  ThreadApartment& operator=(const ThreadApartment&) = delete;

  // The initialization's HRESULT; the apartment is left again only when it succeeded.
  std::int32_t Result() const { return result_; }

 private:
  std::int32_t result_ = 0;
};

}  // namespace lumora::platform
