#include "platform/thread_apartment.h"

#include <objbase.h>

namespace lumora::platform {

// COM's multithreaded apartment is what Media Foundation needs on the preview's threads; the
// Windows Runtime is not used (JSON is parsed portably), so CoInitializeEx is enough.
ThreadApartment::ThreadApartment() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}

ThreadApartment::~ThreadApartment() {
  if (SUCCEEDED(result_)) CoUninitialize();
}

}  // namespace lumora::platform
