/*
 * Reads and writes single values in INI files through the Windows profile functions. Both calls
 * work straight on the file named by the path and keep no state between them.
 */
#include <windows.h>

#include <string>

#include "platform/ini_profile.h"

namespace lumora::platform {
namespace {

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

std::u16string ReadIniValue(std::u16string_view path, std::u16string_view section, std::u16string_view key) {
  // A missing file, section or key gives the same empty result as an empty value.
  if (path.empty()) return {};
  wchar_t buffer[kProfileValueBuffer] = {};
  const DWORD length = GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), L"", buffer,
                                                static_cast<DWORD>(kProfileValueBuffer), Wide(path).c_str());
  if (length == 0 || length >= kProfileValueBuffer) return {};
  return std::u16string(buffer, buffer + length);
}

bool WriteIniValue(std::u16string_view path, std::u16string_view section, std::u16string_view key,
                        std::u16string_view value) {
  // Only the value may be empty. Pass a full path, since Windows looks for a bare file name in its
  // own directory.
  if (path.empty() || section.empty() || key.empty()) return false;
  return WritePrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), Wide(value).c_str(),
                                    Wide(path).c_str()) != FALSE;
}

}  // namespace lumora::platform
