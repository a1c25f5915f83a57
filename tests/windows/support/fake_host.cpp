#include "support/fake_host.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "imgui.h"
#include "support/test_paths.h"

namespace lumora::wintest {
namespace {
FakeHost* g_current = nullptr;
}

// The host's entries are plain function pointers; they reach the one live fake host.
struct FakeHostEntries {
  static FakeHost& Host() { return *g_current; }

  static void* Alloc(std::size_t size, void*) { return std::malloc(size); }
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

FakeHost::FakeHost() : FakeHost(AddonPath()) {}

FakeHost::FakeHost(const std::wstring& libraryPath) {
  if (g_current != nullptr) throw std::logic_error("one FakeHost at a time");
  module_ = LoadLibraryW(libraryPath.c_str());
  if (module_ == nullptr) throw std::runtime_error("LoadLibraryW failed: " + std::to_string(GetLastError()));
  using GetDef = const AddonDefinition* (*)();
  auto getDef = reinterpret_cast<GetDef>(reinterpret_cast<void*>(GetProcAddress(module_, "GetAddonDef")));
  if (getDef == nullptr) throw std::runtime_error("GetAddonDef missing");
  definition_ = getDef();
  g_current = this;

  ImGui::SetAllocatorFunctions(&FakeHostEntries::Alloc, &FakeHostEntries::Free, nullptr);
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
  api_.imguiAlloc = &FakeHostEntries::Alloc;
  api_.imguiFree = &FakeHostEntries::Free;
  api_.registerRender = &FakeHostEntries::RegisterRender;
  api_.deregisterRender = &FakeHostEntries::DeregisterRender;
  api_.log = &FakeHostEntries::Log;
  api_.getAddonDirectory = &FakeHostEntries::AddonDirectory;
  api_.registerKeybind = &FakeHostEntries::RegisterKeybind;
  api_.deregisterKeybind = &FakeHostEntries::DeregisterKeybind;
  api_.loadTextureFromResource = &FakeHostEntries::LoadTexture;
  api_.addQuickAccess = &FakeHostEntries::AddQuickAccess;
  api_.removeQuickAccess = &FakeHostEntries::RemoveQuickAccess;
}

FakeHost::~FakeHost() {
  Unload();
  ImGui::SetCurrentContext(context_);
  ImGui::DestroyContext(context_);
  g_current = nullptr;
  // No FreeLibrary: the library's static objects live for the process, as in the game.
}

void FakeHost::Load() { definition_->load(&api_); }

void FakeHost::Unload() { definition_->unload(); }

void FakeHost::SetAddonDirectory(const char* directory) {
  addonDirectoryNull_ = directory == nullptr;
  addonDirectory_ = directory ? directory : "";
}

void FakeHost::RunCallbacks(int renderType) {
  // Copy first: a callback may deregister itself.
  const auto renders = this->renders;
  for (const auto& [type, callback] : renders)
    if (type == renderType) callback();
}

void FakeHost::Frame(int count) {
  for (int i = 0; i < count; ++i) {
    ImGui::SetCurrentContext(context_);
    ImGui::NewFrame();
    RunCallbacks(kRenderTypeFrame);
    ImGui::SetCurrentContext(context_);
    ImGui::Render();
  }
}

void FakeHost::OptionsFrame() {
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

void FakeHost::PressKeybind(const std::string& identifier, bool isRelease) {
  auto it = keybinds.find(identifier);
  if (it == keybinds.end()) throw std::logic_error("no such key bind: " + identifier);
  it->second.handler(identifier.c_str(), isRelease);
}

bool HasLogLine(const std::vector<LoggedLine>& logs, const std::string& text) {
  return std::any_of(logs.begin(), logs.end(),
                     [&](const LoggedLine& l) { return l.text.find(text) != std::string::npos; });
}

}  // namespace lumora::wintest
