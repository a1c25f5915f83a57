// An in-process addon host for the Windows tests: loads the addon library with LoadLibraryW,
// records every call the addon makes into the host, and runs headless ImGui frames with a
// context of its own (no swap chain, no renderer).
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "shell/host_api.h"

struct ImGuiContext;

namespace lumora::wintest {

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

class FakeHost {
 public:
  // The library stays loaded for the life of the test process, as it would in the game.
  explicit FakeHost(const std::wstring& libraryPath);
  FakeHost();  // the addon library beside the test executable
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  HMODULE Module() const { return module_; }
  const AddonDefinition* Definition() const { return definition_; }
  // The record handed to load; tests may clear entries before calling Load.
  HostApi& Api() { return api_; }

  void Load();
  void Unload();
  // One host frame: the frame callbacks run between NewFrame and Render.
  void Frame(int count = 1);
  // One frame in which the host also shows this addon's options in a window "Options".
  void OptionsFrame();
  void PressKeybind(const std::string& identifier, bool isRelease = false);

  ImGuiContext* Context() const { return context_; }
  // Null keeps the addon directory entry present but returning null (the default).
  void SetAddonDirectory(const char* directory);

  std::vector<LoggedLine> logs;
  std::vector<std::pair<int, RenderCallback>> renders;
  std::map<std::string, RegisteredKeybind> keybinds;
  std::map<std::string, QuickAccessEntry> quickAccess;
  std::vector<TextureRequest> textureRequests;
  std::vector<std::string> addonDirectoryQueries;

 private:
  void RunCallbacks(int renderType);

  HMODULE module_ = nullptr;
  const AddonDefinition* definition_ = nullptr;
  HostApi api_{};
  ImGuiContext* context_ = nullptr;
  std::string addonDirectory_;
  bool addonDirectoryNull_ = true;

  friend struct FakeHostEntries;
};

// True when any logged line contains the text.
bool HasLogLine(const std::vector<LoggedLine>& logs, const std::string& text);

}  // namespace lumora::wintest
