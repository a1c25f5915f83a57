#include <windows.h>

#include "platform/module.h"

// Only remembers the module handle; anything more would run under the loader lock.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) lumora::platform::SetModuleHandle(instance);
  return TRUE;
}
