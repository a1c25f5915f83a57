/*
 * Keeps the module's load address and looks up embedded resources by id and type. The address
 * comes from the loader on first use, unless SetModuleHandle has stored one before.
 */
#include <dlfcn.h>

#include <atomic>
#include <cstring>

#include "platform/module.h"
#include "platform/posix/embedded_resources.h"

namespace lumora::platform {
namespace {
std::atomic<void*> g_module{nullptr};
}

void* ModuleHandle() {
  if (void* handle = g_module.load()) return handle;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModuleHandle), &info) != 0) g_module.store(info.dli_fbase);
  return g_module.load();
}

void SetModuleHandle(void* handle) { g_module.store(handle); }

// The first entry matching both id and type wins; no match gives a default ResourceBytes.
ResourceBytes FindModuleResource(int id, ResourceType type) {
  for (const EmbeddedResource& resource : EmbeddedResources()) {
    if (resource.id == id && resource.type == type && resource.begin != nullptr)
      return {resource.begin, static_cast<std::size_t>(resource.end - resource.begin)};
  }
  return {};
}

// The Linux graphics interface carries no window; the search box uses the ImGui text field.
void* GameWindowFromSwapChain(void*) { return nullptr; }

}  // namespace lumora::platform
