#include <windows.h>

#include <vector>

#include "platform/module.h"
#include "platform/module_path.h"

namespace lumora::platform {

std::u16string ModuleFileName() {
  // Null (a test program linking the code directly) names the program itself.
  HMODULE module = static_cast<HMODULE>(ModuleHandle());
  std::vector<wchar_t> buffer(kMaxModulePath + 1);
  const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length > kMaxModulePath) return {};
  return std::u16string(buffer.begin(), buffer.begin() + length);
}

}  // namespace lumora::platform
