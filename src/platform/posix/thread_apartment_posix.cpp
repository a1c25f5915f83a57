#include "platform/thread_apartment.h"

namespace lumora::platform {

// Threads need no apartment here: the media engine backend has no COM.
ThreadApartment::ThreadApartment() = default;
ThreadApartment::~ThreadApartment() = default;

}  // namespace lumora::platform
