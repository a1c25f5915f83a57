#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "shell/utf.h"

namespace lumora::platform {

bool CreateDirectories(std::u16string_view path) {
  if (path.empty()) return false;
  const std::filesystem::path native(Utf16ToUtf8(path));
  std::error_code error;
  std::filesystem::create_directories(native, error);
  return !error && std::filesystem::is_directory(native, error);
}

}  // namespace lumora::platform
