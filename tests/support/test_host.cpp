#include "support/test_host.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>

#include "lumora/build_config.h"

namespace lumora::test {
namespace {

const AddonDefinition* OpenAddon(const std::string& libraryPath) {
  void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) throw std::runtime_error(dlerror());
  using GetDef = const AddonDefinition* (*)();
  auto getDef = reinterpret_cast<GetDef>(dlsym(library, "GetAddonDef"));
  if (getDef == nullptr) throw std::runtime_error("GetAddonDef missing");
  return getDef();
}

}  // namespace

TestHost::TestHost(const std::string& libraryPath) : RecordingHost(OpenAddon(libraryPath)) {}

void TestHost::Load() {
  // Without graphics no frame can ever use the addon's fonts, so the test host hides them and
  // the addon skips its glyph atlas build (about a second per load). The variable is only ever
  // replaced, never removed: glibc keeps the old text, so a thread reading it meanwhile is safe.
  static const std::string fontDirectory = [] {
    const char* configured = std::getenv("LUMORA_FONT_DIR");
    return std::string(configured != nullptr && configured[0] != '\0' ? configured : build_config::kFontDirectory);
  }();
  ::setenv("LUMORA_FONT_DIR", Api().swapChain != nullptr ? fontDirectory.c_str() : "/nonexistent/lumora-fonts", 1);
  RecordingHost::Load();
}

}  // namespace lumora::test
