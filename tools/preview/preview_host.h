// The preview host's side of the addon host interface: the record handed to the addon's
// load, and what the addon registers through it (render callbacks, key binds, quick-access
// entries, textures), drawn and dispatched the way the game's addon host would.
#pragma once

#include <SDL.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "key_binding.h"
#include "shell/host_api.h"
#include "textures.h"

struct ImGuiContext;

namespace lumora::preview {

struct HostKeybind {
  KeybindHandler handler = nullptr;
  std::string defaultBinding;
  std::optional<KeyBinding> binding;  // nothing when the default text names no known key
  bool down = false;
};

struct HostQuickAccess {
  std::string identifier;
  std::string icon;
  std::string hoverIcon;
  std::string keybind;
  std::string tooltip;
};

class PreviewHost {
 public:
  // dataDirectory: addon directories are created inside it; iconFile: the PNG served as the
  // addon's resource 101 (see LoadTextureFromResource in the .cpp).
  PreviewHost(ImGuiContext* context, TextureStore& textures, std::string dataDirectory, std::string iconFile);
  ~PreviewHost();
  PreviewHost(const PreviewHost&) = delete;
  PreviewHost& operator=(const PreviewHost&) = delete;

  // dlopen and GetAddonDef; false with error set when the library is not a usable addon.
  bool OpenLibrary(const std::string& path, std::string& error);
  const AddonDefinition& Definition() const { return *definition_; }

  // Slot 0 of the record: the graphics interface the addon uploads its textures through.
  void SetGraphicsInterface(void* graphics) { api_.swapChain = graphics; }

  void Load();
  // Unload, then release the library; safe to call twice.
  void Unload();

  // Inside the host's ImGui frame.
  void RunFrameCallbacks();
  void DrawOptionsWindow(float displayWidth);
  void DrawToolbar(float displayHeight, bool& showOptions);

  // Press and release, as the bound key would; false when no such key bind is registered.
  bool TriggerKeybind(const std::string& identifier);
  // Keyboard events from the window; textInput: an ImGui text field has the keyboard.
  void HandleKey(const SDL_KeyboardEvent& event, bool textInput);

  std::size_t RenderCallbackCount() const { return renders_.size(); }
  // The addon directories handed out so far.
  std::vector<std::string> AddonDirectoryPaths() const {
    std::vector<std::string> paths;
    for (const auto& entry : addonDirectories_) paths.push_back(entry.second);
    return paths;
  }

 private:
  friend struct HostEntries;

  void RunCallbacks(int renderType);
  const char* AddonDirectory(const char* name);
  void* LoadTextureFromResource(const char* identifier, std::uint32_t resourceId, void* module);

  ImGuiContext* context_;
  TextureStore& textures_;
  std::string dataDirectory_;
  std::string iconFile_;
  void* library_ = nullptr;
  void* moduleBase_ = nullptr;
  const AddonDefinition* definition_ = nullptr;
  bool loaded_ = false;
  HostApi api_{};

  std::vector<std::pair<int, RenderCallback>> renders_;
  std::map<std::string, HostKeybind> keybinds_;
  std::vector<HostQuickAccess> quickAccess_;
  std::map<std::string, std::string> addonDirectories_;  // name -> path; the strings handed out
};

}  // namespace lumora::preview
