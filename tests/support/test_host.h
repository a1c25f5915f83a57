// An in-process addon host for tests: loads the addon library with dlopen, records every
// call the addon makes into the host, and runs headless ImGui frames (no renderer).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/graphics_interface.h"
#include "shell/host_api.h"

struct ImGuiContext;

namespace lumora::test {

struct LoggedLine {
  int level;
  std::string channel;
  std::string text;
};

struct RegisteredKeybind {
  KeybindHandler handler;
  std::string defaultBinding;
};

struct QuickAccessEntry {
  std::string icon;
  std::string hoverIcon;
  std::string keybind;
  std::string tooltip;
};

struct TextureRequest {
  std::string identifier;
  std::uint32_t resourceId;
  void* module;
};

class TestHost {
 public:
  // The library stays loaded for the life of the test process, as it would in the game.
  explicit TestHost(const std::string& libraryPath = LUMORA_ADDON_PATH);
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  const AddonDefinition* Definition() const { return definition_; }
  // The record handed to load; tests may clear entries before calling Load.
  HostApi& Api() { return api_; }

  void Load();
  void Unload();
  // One host frame: the frame callbacks run inside NewFrame and Render.
  void Frame(int count = 1);
  // One frame in which the host shows this addon's options in a window "Options".
  void OptionsFrame();
  void PressKeybind(const std::string& identifier, bool isRelease = false);

  ImGuiContext* Context() const { return context_; }
  void SetDisplaySize(float width, float height);
  // Null keeps the addon directory entry present but returning null.
  void SetAddonDirectory(const char* directory);
  // The swap-chain slot: a graphics interface (e.g. MemoryGraphics), or null for none. Set
  // it before Load: without graphics the addon loads without its fonts.
  void SetGraphics(LumoraGraphicsInterface* graphics) { api_.swapChain = graphics; }

  std::vector<LoggedLine> logs;
  std::vector<std::pair<int, RenderCallback>> renders;
  std::map<std::string, RegisteredKeybind> keybinds;
  std::map<std::string, QuickAccessEntry> quickAccess;
  std::vector<TextureRequest> textureRequests;
  std::vector<std::string> addonDirectoryQueries;
  long allocations = 0;

 private:
  void RunCallbacks(int renderType);

  void* library_ = nullptr;
  const AddonDefinition* definition_ = nullptr;
  HostApi api_{};
  ImGuiContext* context_ = nullptr;
  std::string addonDirectory_;
  bool addonDirectoryNull_ = true;

  friend struct HostEntries;
};

// True when any logged line contains the text.
bool HasLogLine(const std::vector<LoggedLine>& logs, const std::string& text);

}  // namespace lumora::test
