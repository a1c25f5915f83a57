// The addon host of the tests, without the loading of the library: it fills the host record,
// records every call the addon makes into the host (and their order), and runs headless ImGui
// frames with a context of its own. The Linux test host (dlopen) and the Windows fake host
// (LoadLibraryW) are this host with their platform's way of finding GetAddonDef.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

class RecordingHost {
 public:
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  const AddonDefinition* Definition() const { return definition_; }
  // The record handed to load; tests may clear entries before calling Load.
  HostApi& Api() { return api_; }

  virtual void Load();
  void Unload();
  // One host frame: the frame callbacks run between NewFrame and Render.
  void Frame(int count = 1);
  // One frame in which the host also shows this addon's options in a window "Options".
  void OptionsFrame();
  void PressKeybind(const std::string& identifier, bool isRelease = false);

  ImGuiContext* Context() const { return context_; }
  void SetDisplaySize(float width, float height);
  // Null keeps the addon directory entry present but returning null (the default).
  void SetAddonDirectory(const char* directory);
  // The named host entry ("removeQuickAccess", "log", ...) throws std::runtime_error when the
  // addon calls it; empty for none.
  void ThrowIn(std::string entry) { throwIn_ = std::move(entry); }

  std::vector<LoggedLine> logs;
  std::vector<std::pair<int, RenderCallback>> renders;
  std::map<std::string, RegisteredKeybind> keybinds;
  std::map<std::string, QuickAccessEntry> quickAccess;
  std::vector<TextureRequest> textureRequests;
  std::vector<std::string> addonDirectoryQueries;
  // Every call into the host in order, as "entry argument" ("registerRender 1",
  // "registerKeybind KB_...", "log 3", "deregisterRender frame", ...).
  std::vector<std::string> calls;
  long allocations = 0;

 protected:
  // Makes the ImGui context and the record; `definition` is the loaded library's record.
  explicit RecordingHost(const AddonDefinition* definition);
  // Unloads the addon and destroys the context.
  virtual ~RecordingHost();

 private:
  void RunCallbacks(int renderType);

  const AddonDefinition* definition_ = nullptr;
  HostApi api_{};
  ImGuiContext* context_ = nullptr;
  std::string addonDirectory_;
  bool addonDirectoryNull_ = true;
  std::string throwIn_;

  friend struct RecordingEntries;
};

// True when any logged line contains the text.
bool HasLogLine(const std::vector<LoggedLine>& logs, const std::string& text);

}  // namespace lumora::test
