/*
 * Plays the host to one addon. The constructor sets up a windowless ImGui context and fills a
 * record of plain function pointers, Load hands that record to the addon, and the addon's calls
 * land in RecordingEntries. Those static functions find the live RecordingHost through g_current,
 * note the call and update its public containers. Frame, OptionsFrame and PressKeybind then drive
 * the addon through what it registered there. One host may exist at a time, and its destructor
 * unloads the addon before the context goes.
 */
#include "support/recording_host.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "imgui.h"
#include "shell/host_record.h"

namespace lumora::test {
namespace {
RecordingHost* g_current = nullptr;
}

// The host's entries are plain function pointers; they reach the one live host.
struct RecordingEntries {
  static RecordingHost& Host() { return *g_current; }
  // The recorded entries call this before they change the host's containers, so an entry chosen
  // with ThrowIn is listed in `calls` but has no other effect: with "log" chosen, `calls` gains
  // "log 3" while `logs` stays as it was.
  static void Call(const char* entry, const std::string& argument) {
    Host().calls.push_back(std::string(entry) + " " + argument);
    if (Host().throwIn_ == entry) throw std::runtime_error(std::string("host entry ") + entry + " failed");
  }
  static const char* Text(const char* text) { return text ? text : "(null)"; }

  static void* Alloc(std::size_t size, void*) {
    // ImGui keeps its allocator functions for the whole process, so this can run when no host is
    // live.
    if (g_current != nullptr) ++g_current->allocations;
    return std::malloc(size);
  }
  static void Free(void* pointer, void*) { std::free(pointer); }
  static void RegisterRender(int type, RenderCallback callback) {
    Call("registerRender", std::to_string(type));
    Host().renders.emplace_back(type, callback);
  }
  static void DeregisterRender(RenderCallback callback) {
    auto& renders = Host().renders;
    // Looked up before the erase because the call line needs the type number. An unregistered
    // callback gives "deregisterRender unknown" and removes nothing.
    const auto found = std::find_if(renders.begin(), renders.end(), [&](auto& r) { return r.second == callback; });
    Call("deregisterRender", found == renders.end() ? "unknown" : std::to_string(found->first));
    renders.erase(std::remove_if(renders.begin(), renders.end(), [&](auto& r) { return r.second == callback; }),
                  renders.end());
  }
  static void Log(int level, const char* channel, const char* text) {
    Call("log", std::to_string(level));
    Host().logs.push_back({level, channel ? channel : "", text ? text : ""});
  }
  static const char* AddonDirectory(const char* name) {
    Call("getAddonDirectory", Text(name));
    Host().addonDirectoryQueries.emplace_back(name ? name : "");
    // The pointer leads into addonDirectory_, so it holds only until the next SetAddonDirectory or
    // the end of the host.
    return Host().addonDirectoryNull_ ? nullptr : Host().addonDirectory_.c_str();
  }
  static void RegisterKeybind(const char* id, KeybindHandler handler, const char* binding) {
    Call("registerKeybind", Text(id));
    // A second registration of the same id replaces the first here, while `calls` keeps both.
    Host().keybinds[id] = {handler, binding ? binding : ""};
  }
  static void DeregisterKeybind(const char* id) {
    Call("deregisterKeybind", Text(id));
    Host().keybinds.erase(id);
  }
  static void* LoadTexture(const char* id, std::uint32_t resource, void* module) {
    Call("loadTextureFromResource", Text(id));
    Host().textureRequests.push_back({id, resource, module});
    return nullptr;
  }
  static void AddQuickAccess(const char* id, const char* icon, const char* hover, const char* keybind,
                             const char* tooltip) {
    Call("addQuickAccess", Text(id));
    Host().quickAccess[id] = {icon, hover, keybind, tooltip};
  }
  static void RemoveQuickAccess(const char* id) {
    Call("removeQuickAccess", Text(id));
    Host().quickAccess.erase(id);
  }
};

RecordingHost::RecordingHost(const AddonDefinition* definition) : definition_(definition) {
  // Both checks come before g_current is set: a constructor that throws runs no destructor, so
  // nothing would reset it.
  if (g_current != nullptr) throw std::logic_error("one test host at a time");
  if (definition_ == nullptr) throw std::runtime_error("GetAddonDef gave no record");
  g_current = this;

  // Set before CreateContext, so that the context's own memory is counted and is freed by the
  // matching function.
  ImGui::SetAllocatorFunctions(&RecordingEntries::Alloc, &RecordingEntries::Free, nullptr);
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1280.0f, 800.0f);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  // There is no renderer backend to build the font atlas; asking for its pixels builds it, which
  // NewFrame needs.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

  api_ = MakeHostRecord<RecordingEntries>(context_);
}

RecordingHost::~RecordingHost() {
  // An exception from a host entry during unload would escape this destructor and end the process.
  throwIn_.clear();
  Unload();
  ImGui::SetCurrentContext(context_);
  ImGui::DestroyContext(context_);
  g_current = nullptr;
  // The library stays loaded: its static objects live for the process, as in the game.
}

void RecordingHost::Load() { definition_->load(&api_); }

void RecordingHost::Unload() { definition_->unload(); }

void RecordingHost::SetDisplaySize(float width, float height) {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().DisplaySize = ImVec2(width, height);
}

void RecordingHost::SetAddonDirectory(const char* directory) {
  // Null and "" differ: null makes the entry return null, "" makes it return an empty string.
  addonDirectoryNull_ = directory == nullptr;
  addonDirectory_ = directory ? directory : "";
}

void RecordingHost::RunCallbacks(int renderType) {
  // Copy first: a callback may deregister itself.
  const auto renders = this->renders;
  for (const auto& [type, callback] : renders)
    if (type == renderType) callback();
}

void RecordingHost::Frame(int count) {
  for (int i = 0; i < count; ++i) {
    ImGui::SetCurrentContext(context_);
    ImGui::NewFrame();
    RunCallbacks(kRenderTypeFrame);
    // A callback may have switched the current context; Render must finish the frame in the one
    // where NewFrame began it.
    ImGui::SetCurrentContext(context_);
    ImGui::Render();
  }
}

void RecordingHost::OptionsFrame() {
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

void RecordingHost::PressKeybind(const std::string& identifier, bool isRelease) {
  auto it = keybinds.find(identifier);
  if (it == keybinds.end()) throw std::logic_error("no such key bind: " + identifier);
  it->second.handler(identifier.c_str(), isRelease);
}

bool HasLogLine(const std::vector<LoggedLine>& logs, const std::string& text) {
  return std::any_of(logs.begin(), logs.end(), [&](const LoggedLine& l) { return l.text.find(text) != std::string::npos; });
}

}  // namespace lumora::test
