/*
 * Finds the path of the binary this code is linked into, as UTF-16, by asking the loader which
 * object holds one of its own functions. Every failure comes back as an empty string.
 */
#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/module_path.h"
#include "base/utf.h"

namespace lumora::platform {
namespace {

std::string ExecutablePath() {
  std::string path(PATH_MAX, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminator and does not report truncation. A result that fills all PATH_MAX
  // bytes may be cut short, so it counts as a failure.
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  return path;
}

std::string AbsolutePath(const char* name) {
  char* resolved = ::realpath(name, nullptr);
  if (resolved == nullptr) return {};
  std::string path(resolved);
  ::free(resolved);
  return path;
}

}  // namespace

std::u16string ModuleFileName() {
  Dl_info info{};
  link_map* map = nullptr;
  if (::dladdr1(reinterpret_cast<void*>(&ModuleFileName), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) == 0)
    return {};
  std::string path;
  if (map != nullptr && (map->l_name == nullptr || map->l_name[0] == '\0')) {
    // Linked into the program itself: the loader knows it only by argv[0].
    path = ExecutablePath();
  } else if (info.dli_fname != nullptr && info.dli_fname[0] == '/') {
    path = info.dli_fname;
  } else if (info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
    path = AbsolutePath(info.dli_fname);
  }
  if (path.empty()) return {};
  std::optional<std::u16string> wide = Utf8ToUtf16(path);
  // A path over kMaxModulePath UTF-16 units is refused whole, since a shortened one would name
  // another file.
  if (!wide || wide->empty() || wide->size() > kMaxModulePath) return {};
  return *wide;
}

}  // namespace lumora::platform
