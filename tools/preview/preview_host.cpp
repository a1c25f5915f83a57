/*
 * Plays the game's part for one addon: loads its library, hands it a record of host functions, and
 * runs what it registers. OpenLibrary finds and checks the addon's definition, Load passes it the
 * record, and the addon then calls back through HostEntries, which fills the lists of the host in
 * g_host. Each frame, those lists feed the render callbacks, the options window and the toolbar,
 * while key events reach the handlers through HandleKey. Unload reverses this, and the library
 * must stay open until its last registered pointer is gone.
 */
#include "preview_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "imgui.h"
#include "imgui_internal.h"
#include "shell/host_record.h"

namespace lumora::preview {
namespace {

// The record's entries are plain function pointers; they reach the one live host.
PreviewHost* g_host = nullptr;
// Keeps each Log line whole when several threads log at once, since the print and its flush happen
// under one lock.
std::mutex g_logMutex;

constexpr std::uint32_t kIconResource = 101;

void Note(const std::string& text) { std::fprintf(stderr, "lumora-preview: %s\n", text.c_str()); }

// Two ranges are needed because SDL's key codes for F12 and F13 are not adjacent; a single span
// would also take in keys such as the arrows.
bool IsFunctionKey(SDL_Keycode key) {
  return (key >= SDLK_F1 && key <= SDLK_F12) || (key >= SDLK_F13 && key <= SDLK_F24);
}

// The texture number itself is the id, widened to pointer size before the cast; it is not an
// address to follow.
ImTextureID TextureId(const Texture& texture) {
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture.id));
}

}  // namespace

// Entries are static because the record holds plain function pointers with no room for an object.
// Those that touch host state go through g_host and do nothing, or return null, when no host
// exists.
struct HostEntries {
  static void* Alloc(std::size_t size, void*) { return std::malloc(size); }
  static void Free(void* pointer, void*) { std::free(pointer); }

  static void RegisterRender(int type, RenderCallback callback) {
    if (g_host == nullptr || callback == nullptr) return;
    // An undrawn type earns a note but is stored all the same, so it still counts among the
    // leftovers reported by Unload.
    if (type != kRenderTypeFrame && type != kRenderTypeOptions)
      Note("render type " + std::to_string(type) + " is registered but this host draws only types 1 and 3");
    g_host->renders_.emplace_back(type, callback);
  }

  static void DeregisterRender(RenderCallback callback) {
    if (g_host == nullptr) return;
    // Removes every entry with this callback, whatever its render type, so one call undoes
    // repeated registrations.
    auto& renders = g_host->renders_;
    renders.erase(std::remove_if(renders.begin(), renders.end(), [&](auto& r) { return r.second == callback; }),
                  renders.end());
  }

  static void Log(int level, const char* channel, const char* text) {
    std::lock_guard lock(g_logMutex);
    std::printf("[%d] %s: %s\n", level, channel ? channel : "", text ? text : "");
    std::fflush(stdout);
  }

  static const char* AddonDirectory(const char* name) { return g_host ? g_host->AddonDirectory(name) : nullptr; }

  // A bind whose text gives no key is still registered: HandleKey skips it, but the toolbar's
  // Press button and quick-access entries can trigger it by identifier.
  static void RegisterKeybind(const char* identifier, KeybindHandler handler, const char* defaultBinding) {
    if (g_host == nullptr || identifier == nullptr || handler == nullptr) return;
    HostKeybind keybind;
    keybind.handler = handler;
    keybind.defaultBinding = defaultBinding ? defaultBinding : "(null)";
    keybind.binding = ParseKeyBinding(keybind.defaultBinding);
    if (keybind.binding)
      Note(std::string("key bind ") + identifier + " on " + keybind.binding->Text());
    else
      Note(std::string("key bind ") + identifier + ": no key for '" + keybind.defaultBinding +
           "'; use the host window's Press button");
    // Registering a known identifier replaces the old bind, including its down state, so a key
    // held at that moment sends no release to the new handler.
    g_host->keybinds_[identifier] = std::move(keybind);
  }

  static void DeregisterKeybind(const char* identifier) {
    if (g_host != nullptr && identifier != nullptr) g_host->keybinds_.erase(identifier);
  }

  static void* LoadTexture(const char* identifier, std::uint32_t resourceId, void* module) {
    return g_host ? g_host->LoadTextureFromResource(identifier, resourceId, module) : nullptr;
  }

  static void AddQuickAccess(const char* identifier, const char* icon, const char* hoverIcon, const char* keybind,
                             const char* tooltip) {
    if (g_host == nullptr || identifier == nullptr) return;
    // Null texts become empty strings, since building a std::string from a null pointer is
    // undefined.
    HostQuickAccess entry{identifier, icon ? icon : "", hoverIcon ? hoverIcon : "", keybind ? keybind : "",
                          tooltip ? tooltip : ""};
    auto& entries = g_host->quickAccess_;
    // A known identifier is replaced in place, so the button keeps its position in the toolbar; a
    // new one goes to the end.
    auto it = std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.identifier == identifier; });
    if (it != entries.end())
      *it = std::move(entry);
    else
      entries.push_back(std::move(entry));
  }

  static void RemoveQuickAccess(const char* identifier) {
    if (g_host == nullptr || identifier == nullptr) return;
    auto& entries = g_host->quickAccess_;
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](auto& e) { return e.identifier == identifier; }),
                  entries.end());
  }
};

PreviewHost::PreviewHost(ImGuiContext* context, TextureStore& textures, std::string dataDirectory,
                         std::string iconFile)
    : context_(context), textures_(textures), dataDirectory_(std::move(dataDirectory)), iconFile_(std::move(iconFile)) {
  g_host = this;
  api_ = MakeHostRecord<HostEntries>(context_);
}

PreviewHost::~PreviewHost() {
  // Must run while g_host is still set, because the addon's unload function deregisters through
  // HostEntries, which ignores calls without a host.
  Unload();
  g_host = nullptr;
}

bool PreviewHost::OpenLibrary(const std::string& path, std::string& error) {
  // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a frame, and
  // RTLD_LOCAL keeps the addon's symbols from resolving references in libraries loaded later. If a
  // later check fails, the handle stays open until Unload closes it.
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) {
    const char* reason = dlerror();
    error = reason ? reason : ("cannot load " + path);
    return false;
  }
  using GetAddonDefFunction = const AddonDefinition* (*)();
  auto getDef = reinterpret_cast<GetAddonDefFunction>(dlsym(library_, "GetAddonDef"));
  if (getDef == nullptr) {
    error = path + " does not export GetAddonDef";
    return false;
  }
  Dl_info info{};
  // The address of an exported function leads to the library's load address, which
  // LoadTextureFromResource later compares with the module handle the addon passes.
  if (dladdr(reinterpret_cast<void*>(getDef), &info) != 0) moduleBase_ = info.dli_fbase;
  definition_ = getDef();
  if (definition_ == nullptr || definition_->load == nullptr || definition_->unload == nullptr) {
    error = path + ": GetAddonDef gave no load and unload functions";
    return false;
  }
  // The versions must be equal; a newer or an older addon is turned away before its load function
  // runs.
  if (definition_->apiVersion != kHostApiVersion) {
    error = path + " wants host interface version " + std::to_string(definition_->apiVersion) +
            "; this host offers " + std::to_string(kHostApiVersion);
    return false;
  }
  return true;
}

void PreviewHost::Load() {
  // Does nothing without a definition or on a second call, so the addon's load function runs once
  // for each Unload.
  if (definition_ == nullptr || loaded_) return;
  loaded_ = true;
  definition_->load(&api_);
  // The addon may have switched ImGui's current context, so the host's own is put back. Unload and
  // RunCallbacks do the same after addon code has run.
  ImGui::SetCurrentContext(context_);
}

// The order matters: the addon's unload runs first and may deregister, then leftover registrations
// are dropped, and only then is the library closed. definition_ came from that library, so it is
// cleared with it. A repeated call finds nothing to do, which lets the destructor call this after
// an explicit Unload.
void PreviewHost::Unload() {
  if (loaded_) {
    definition_->unload();
    ImGui::SetCurrentContext(context_);
    loaded_ = false;
    // Whatever the addon left registered points into a library that is about to go.
    if (!renders_.empty() || !keybinds_.empty() || !quickAccess_.empty())
      Note("the addon left " + std::to_string(renders_.size()) + " render callbacks, " +
           std::to_string(keybinds_.size()) + " key binds and " + std::to_string(quickAccess_.size()) +
           " quick-access entries registered after unload");
    renders_.clear();
    keybinds_.clear();
    quickAccess_.clear();
  }
  if (library_ != nullptr) {
    dlclose(library_);
    library_ = nullptr;
    definition_ = nullptr;
  }
}

void PreviewHost::RunCallbacks(int renderType) {
  // A callback may deregister itself or another one; a deregistered one is not called again.
  const auto snapshot = renders_;
  // Walking the copy keeps the loop valid when a callback changes renders_. A callback registered
  // during the walk is not in the copy and waits for the next run.
  for (const auto& entry : snapshot) {
    if (entry.first != renderType) continue;
    if (std::find(renders_.begin(), renders_.end(), entry) == renders_.end()) continue;
    entry.second();
    ImGui::SetCurrentContext(context_);
  }
}

void PreviewHost::RunFrameCallbacks() { RunCallbacks(kRenderTypeFrame); }

void PreviewHost::DrawOptionsWindow(float displayWidth) {
  // The pivot (1, 0) places the window's top right corner: at a display width of 1280 the right
  // edge starts at 1272 and, being 280 wide, the left edge at 992.
  ImGui::SetNextWindowPos(ImVec2(displayWidth - 8.0f, 8.0f), ImGuiCond_FirstUseEver, ImVec2(1.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(280.0f, 320.0f), ImGuiCond_FirstUseEver);
  // Never over the addon's windows (at 400 wide it would hide the catalog): it takes no focus
  // when it appears and stays behind them until the user clicks it.
  if (ImGui::Begin("Options", nullptr, ImGuiWindowFlags_NoFocusOnAppearing)) RunCallbacks(kRenderTypeOptions);
  if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows))
    ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
  // End is called even when Begin returned false, as ImGui requires; only the callbacks are
  // skipped for a collapsed window.
  ImGui::End();
}

void PreviewHost::DrawToolbar(float displayHeight, bool& showOptions) {
  // Here the pivot (0, 1) anchors the bottom left corner, so the bar grows upwards from 8 pixels
  // above the display's lower edge.
  ImGui::SetNextWindowPos(ImVec2(8.0f, displayHeight - 8.0f), ImGuiCond_FirstUseEver, ImVec2(0.0f, 1.0f));
  ImGui::Begin("Host", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse);
  // The host's bar stays above the addon's windows, as the game's overlay does.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  // Holds a key bind identifier copied from the clicked entry. The copy stays valid even if the
  // handler, run after the loops, removes that entry or bind.
  std::string pressed;
  for (const HostQuickAccess& entry : quickAccess_) {
    ImGui::PushID(entry.identifier.c_str());
    bool clicked = false;
    if (const Texture* icon = textures_.Find(entry.icon)) {
      clicked = ImGui::ImageButton(TextureId(*icon), ImVec2(32.0f, 32.0f));
      const Texture* hover = textures_.Find(entry.hoverIcon);
      if (hover != nullptr && hover != icon && ImGui::IsItemHovered()) {
        // Drawn over the plain icon, as the hover state of the host's button.
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        // The button's rectangle includes the frame padding around the image. With a padding of 4
        // by 3 it measures 40 by 38, and trimming each side leaves the 32 by 32 area of the plain
        // icon.
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        ImGui::GetWindowDrawList()->AddImage(TextureId(*hover), ImVec2(min.x + pad.x, min.y + pad.y),
                                             ImVec2(max.x - pad.x, max.y - pad.y));
      }
    } else {
      clicked = ImGui::Button(entry.identifier.c_str());
    }
    if (ImGui::IsItemHovered() && !entry.tooltip.empty()) ImGui::SetTooltip("%s", entry.tooltip.c_str());
    if (clicked) pressed = entry.keybind;
    ImGui::PopID();
    ImGui::SameLine();
  }
  ImGui::Checkbox("Options", &showOptions);
  if (!keybinds_.empty() && ImGui::CollapsingHeader("Key binds")) {
    for (const auto& [identifier, keybind] : keybinds_) {
      ImGui::PushID(identifier.c_str());
      if (ImGui::SmallButton("Press")) pressed = identifier;
      ImGui::SameLine();
      ImGui::Text("%s  %s", keybind.binding ? keybind.binding->Text().c_str() : "(no key)", identifier.c_str());
      ImGui::PopID();
    }
  }
  ImGui::End();
  // After the window: the handler runs outside the host's own drawing, as a key press would.
  if (!pressed.empty() && !TriggerKeybind(pressed)) Note("quick access: no key bind " + pressed);
}

bool PreviewHost::TriggerKeybind(const std::string& identifier) {
  auto it = keybinds_.find(identifier);
  if (it == keybinds_.end()) return false;
  // Copied out before the first call, since the handler may deregister its own bind and leave the
  // iterator dangling.
  const KeybindHandler handler = it->second.handler;
  // The second argument is the release flag, as in HandleKey, so a trigger is a full press and
  // release within one call.
  handler(identifier.c_str(), false);
  handler(identifier.c_str(), true);
  return true;
}

void PreviewHost::HandleKey(const SDL_KeyboardEvent& event, bool textInput) {
  // Collect first: a handler may change the registrations.
  std::vector<std::pair<std::string, KeybindHandler>> calls;
  bool release = event.type == SDL_KEYUP;
  for (auto& [identifier, keybind] : keybinds_) {
    if (!keybind.binding) continue;
    if (!release) {
      // Held keys repeat their down event; skipping repeats gives the handler one press for each
      // physical press.
      if (event.repeat != 0 || !keybind.binding->Matches(event.keysym.sym, event.keysym.mod)) continue;
      // Typing into a text field must not fire binds of plain keys.
      if (textInput && !keybind.binding->alt && !keybind.binding->ctrl && !IsFunctionKey(keybind.binding->key))
        continue;
      keybind.down = true;
    } else {
      // The modifiers may already be up; the bind's own key decides.
      if (!keybind.down || keybind.binding->key != event.keysym.sym) continue;
      keybind.down = false;
    }
    calls.emplace_back(identifier, keybind.handler);
  }
  for (const auto& [identifier, handler] : calls) handler(identifier.c_str(), release);
}

const char* PreviewHost::AddonDirectory(const char* name) {
  // The name becomes one path component; nothing may climb out of the data folder.
  const std::string text = name ? name : "";
  if (text.empty() || text == "." || text == ".." || text.find('/') != std::string::npos ||
      text.find('\0') != std::string::npos) {
    Note("addon directory: refusing name '" + text + "'");
    return nullptr;
  }
  if (dataDirectory_.empty()) {
    Note("addon directory: no data folder (set --data-dir, XDG_DATA_HOME or HOME)");
    return nullptr;
  }
  // Only directories that were created or found are remembered, so a failed attempt is tried again
  // on the next call.
  if (auto it = addonDirectories_.find(text); it != addonDirectories_.end()) return it->second.c_str();
  const std::filesystem::path path = std::filesystem::path(dataDirectory_) / text;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec || !std::filesystem::is_directory(path)) {
    Note("addon directory: cannot create " + path.string() + ": " + (ec ? ec.message() : "not a directory"));
    return nullptr;
  }
  // The returned pointer refers to the string kept in the map; one taken from the local path would
  // dangle on return.
  return addonDirectories_.emplace(text, path.string()).first->second.c_str();
}

// The host only learns (identifier, resource number, module handle). On Linux the module
// handle is the library's load address and its resources are not exported, so the host serves
// resource 101 (the quick-access icon) from the icon file the library embeds, but only to the
// library it loaded.
void* PreviewHost::LoadTextureFromResource(const char* identifier, std::uint32_t resourceId, void* module) {
  if (identifier == nullptr) return nullptr;
  // A known identifier is answered before the module and resource checks, so asking again returns
  // the existing texture without reading the icon file.
  if (const Texture* existing = textures_.Find(identifier)) return const_cast<Texture*>(existing);
  // The null test comes first because moduleBase_ may itself be null when no library address was
  // found, and the two would then compare equal.
  if (module == nullptr || module != moduleBase_) {
    Note(std::string("texture ") + identifier + ": module handle is not the loaded addon");
    return nullptr;
  }
  if (resourceId != kIconResource || iconFile_.empty()) {
    Note(std::string("texture ") + identifier + ": no resource " + std::to_string(resourceId));
    return nullptr;
  }
  std::string error;
  const Texture* texture = textures_.AddImageFile(identifier, iconFile_, error);
  if (texture == nullptr) Note(std::string("texture ") + identifier + ": " + error);
  return const_cast<Texture*>(texture);
}

}  // namespace lumora::preview
