#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace lumora::platform {

bool CreateDirectories(std::u16string_view path) {
  if (path.empty()) return false;
  const std::filesystem::path native(std::wstring(path.begin(), path.end()));
  std::error_code error;
  std::filesystem::create_directories(native, error);
  return !error && std::filesystem::is_directory(native, error);
}

}  // namespace lumora::platform
