#include "support/test_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "imgui.h"
#include "lumora/build_config.h"

namespace lumora::test {
namespace {
TestHost* g_current = nullptr;
}

// The host's entries are plain function pointers; they reach the one live test host.
struct HostEntries {
  static TestHost& Host() { return *g_current; }

  static void* Alloc(std::size_t size, void*) {
    if (g_current != nullptr) ++g_current->allocations;
    return std::malloc(size);
  }
  static void Free(void* pointer, void*) { std::free(pointer); }
  static void RegisterRender(int type, RenderCallback callback) { Host().renders.emplace_back(type, callback); }
  static void DeregisterRender(RenderCallback callback) {
    auto& renders = Host().renders;
    renders.erase(std::remove_if(renders.begin(), renders.end(), [&](auto& r) { return r.second == callback; }),
                  renders.end());
  }
  static void Log(int level, const char* channel, const char* text) {
    Host().logs.push_back({level, channel ? channel : "", text ? text : ""});
  }
  static const char* AddonDirectory(const char* name) {
    Host().addonDirectoryQueries.emplace_back(name ? name : "");
    return Host().addonDirectoryNull_ ? nullptr : Host().addonDirectory_.c_str();
  }
  static void RegisterKeybind(const char* id, KeybindHandler handler, const char* binding) {
    Host().keybinds[id] = {handler, binding ? binding : ""};
  }
  static void DeregisterKeybind(const char* id) { Host().keybinds.erase(id); }
  static void* LoadTexture(const char* id, std::uint32_t resource, void* module) {
    Host().textureRequests.push_back({id, resource, module});
    return nullptr;
  }
  static void AddQuickAccess(const char* id, const char* icon, const char* hover, const char* keybind,
                             const char* tooltip) {
    Host().quickAccess[id] = {icon, hover, keybind, tooltip};
  }
  static void RemoveQuickAccess(const char* id) { Host().quickAccess.erase(id); }
};

TestHost::TestHost(const std::string& libraryPath) {
  if (g_current != nullptr) throw std::logic_error("one TestHost at a time");
  library_ = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) throw std::runtime_error(dlerror());
  using GetDef = const AddonDefinition* (*)();
  auto getDef = reinterpret_cast<GetDef>(dlsym(library_, "GetAddonDef"));
  if (getDef == nullptr) throw std::runtime_error("GetAddonDef missing");
  definition_ = getDef();
  g_current = this;

  ImGui::SetAllocatorFunctions(&HostEntries::Alloc, &HostEntries::Free, nullptr);
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1280.0f, 800.0f);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

  api_.imguiContext = context_;
  api_.imguiAlloc = &HostEntries::Alloc;
  api_.imguiFree = &HostEntries::Free;
  api_.registerRender = &HostEntries::RegisterRender;
  api_.deregisterRender = &HostEntries::DeregisterRender;
  api_.log = &HostEntries::Log;
  api_.getAddonDirectory = &HostEntries::AddonDirectory;
  api_.registerKeybind = &HostEntries::RegisterKeybind;
  api_.deregisterKeybind = &HostEntries::DeregisterKeybind;
  api_.loadTextureFromResource = &HostEntries::LoadTexture;
  api_.addQuickAccess = &HostEntries::AddQuickAccess;
  api_.removeQuickAccess = &HostEntries::RemoveQuickAccess;
}

TestHost::~TestHost() {
  Unload();
  ImGui::SetCurrentContext(context_);
  ImGui::DestroyContext(context_);
  g_current = nullptr;
  // The library stays mapped: its static objects live for the process, as in the game.
}

void TestHost::Load() {
  // Without graphics no frame can ever use the addon's fonts, so the test host hides them and
  // the addon skips its glyph atlas build (about a second per load). The variable is only ever
  // replaced, never removed: glibc keeps the old text, so a thread reading it meanwhile is safe.
  static const std::string fontDirectory = [] {
    const char* configured = std::getenv("LUMORA_FONT_DIR");
    return std::string(configured != nullptr && configured[0] != '\0' ? configured : build_config::kFontDirectory);
  }();
  ::setenv("LUMORA_FONT_DIR", api_.swapChain != nullptr ? fontDirectory.c_str() : "/nonexistent/lumora-fonts", 1);
  definition_->load(&api_);
}

void TestHost::Unload() { definition_->unload(); }

void TestHost::SetDisplaySize(float width, float height) {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().DisplaySize = ImVec2(width, height);
}

void TestHost::SetAddonDirectory(const char* directory) {
  addonDirectoryNull_ = directory == nullptr;
  addonDirectory_ = directory ? directory : "";
}

void TestHost::RunCallbacks(int renderType) {
  // Copy first: a callback may deregister itself.
  const auto renders = this->renders;
  for (const auto& [type, callback] : renders)
    if (type == renderType) callback();
}

void TestHost::Frame(int count) {
  for (int i = 0; i < count; ++i) {
    ImGui::SetCurrentContext(context_);
    ImGui::NewFrame();
    RunCallbacks(kRenderTypeFrame);
    ImGui::SetCurrentContext(context_);
    ImGui::Render();
  }
}

void TestHost::OptionsFrame() {
  ImGui::SetCurrentContext(context_);
  ImGui::NewFrame();
  RunCallbacks(kRenderTypeFrame);
  ImGui::SetCurrentContext(context_);
  ImGui::Begin("Options");
  RunCallbacks(kRenderTypeOptions);
  ImGui::SetCurrentContext(context_);
  ImGui::End();
  ImGui::Render();
}

void TestHost::PressKeybind(const std::string& identifier, bool isRelease) {
  auto it = keybinds.find(identifier);
  if (it == keybinds.end()) throw std::logic_error("no such key bind: " + identifier);
  it->second.handler(identifier.c_str(), isRelease);
}

bool HasLogLine(const std::vector<LoggedLine>& logs, const std::string& text) {
  return std::any_of(logs.begin(), logs.end(), [&](const LoggedLine& l) { return l.text.find(text) != std::string::npos; });
}

}  // namespace lumora::test
