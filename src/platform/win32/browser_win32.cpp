#include <windows.h>

#include <shellapi.h>

#include <string>

#include "platform/browser.h"

namespace lumora::platform {

bool OpenInBrowser(std::u16string_view url) {
  if (!IsBrowsableUrl(url)) return false;
  // wchar_t is UTF-16 on Windows: the code units carry over unchanged.
  const std::wstring address(url.begin(), url.end());
  const HINSTANCE result = ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // Values up to 32 are error codes.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace lumora::platform
