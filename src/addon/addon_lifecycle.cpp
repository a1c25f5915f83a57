/*
 * Brings the addon up inside the host and takes it down again. Loading first builds the parts that
 * may throw, and only then publishes the host pointer in the shared state, which the log sink and
 * the render callbacks check before they use it. Unloading removes the registrations, stops the
 * background work, frees the state and clears the pointer last, after which a new load is
 * accepted.
 */
#include "addon/addon_lifecycle.h"

#include <cstring>
#include <exception>

#include "catalog/catalog_store.h"
#include "helper/helper_supervisor.h"
#include "imgui.h"
#include "platform/module.h"
#include "playback/preview.h"
#include "shell/catalog_transport.h"
#include "shell/fonts.h"
#include "base/log.h"
#include "base/paths.h"
#include "shell/settings.h"
#include "ui/account.h"
#include "ui/guide_state.h"
#include "ui/guide_window.h"
#include "ui/search_input.h"

namespace lumora {
namespace {

// The host pointer doubles as the loaded marker; the two flags record which optional registrations
// were made, so that unload removes just those.
struct ShellState {
  HostApi* host = nullptr;
  bool keybindsRegistered = false;
  bool quickAccessRegistered = false;
};

ShellState g_shell;

// FlushLog has already taken the lines out of the queue when it calls this, so without a host or
// its log entry they are dropped.
void HostLogSink(int level, const char* channel, const char* text) {
  if (g_shell.host != nullptr && g_shell.host->log != nullptr) g_shell.host->log(level, channel, text);
}

// The log, keybind, quick-access and texture entries are not required here; each is tested for
// null where it is used.
bool HasMandatoryEntries(const HostApi* host) {
  return host != nullptr && host->imguiContext != nullptr && host->imguiAlloc != nullptr &&
         host->imguiFree != nullptr && host->registerRender != nullptr && host->deregisterRender != nullptr;
}

// Load steps 2 to 8: the parts that may throw. Returns false after undoing them.
bool BuildLoadedState(HostApi* host) {
  try {
    ReplaceCatalogTransport();
    // Dear ImGui keeps its allocators and current context in globals, so both are pointed at the
    // host's before LoadFonts runs.
    ImGui::SetAllocatorFunctions(host->imguiAlloc, host->imguiFree, nullptr);
    ImGui::SetCurrentContext(static_cast<ImGuiContext*>(host->imguiContext));
    LoadFonts();
    // Must precede the cache path below, which is derived from the settings path.
    LoadSettings(host);
    const platform::ResourceBytes seed = platform::FindModuleResource(platform::kSeedResource,
                                                                      platform::ResourceType::RcData);
    const std::u16string& settingsPath = CurrentSettings().settingsPath;
    // The cache file sits beside the settings file. Without a settings path it stays empty, which
    // LoadCatalogCache and SaveCatalogCache treat as having no cache.
    const std::u16string cachePath =
        settingsPath.empty() ? std::u16string() : JoinPath(DirectoryOf(settingsPath), kCatalogCacheFileName);
    StartCatalogStore(cachePath, seed);
    return true;
  } catch (...) {
    // The cleanup has to happen here: the host pointer is not set yet, so a later AddonUnload
    // would return at once.
    ReleaseFonts();
    DestroyCatalogTransport();
    ImGui::SetCurrentContext(nullptr);
    return false;
  }
}

void RegisterKeybindsAndQuickAccess(HostApi* host) {
  // The removing entry is required along with the adding one, because a registration that cannot
  // be taken back would outlive the unload. Returning here skips quick access too, whose entry
  // refers to the toggle keybind.
  if (host->registerKeybind == nullptr || host->deregisterKeybind == nullptr) return;
  host->registerKeybind(kToggleKeybind, &KeybindCallback, "(null)");
  host->registerKeybind(kPassthroughKeybind, &KeybindCallback, "ALT+SHIFT+P");
  g_shell.keybindsRegistered = true;
  Guide().keybindsRegistered = true;

  if (host->addQuickAccess == nullptr || host->removeQuickAccess == nullptr) return;
  const char* icon = kHostIconTexture;
  void* module = platform::ModuleHandle();
  // The host's own icon stays in use when the host cannot load textures from a module or the
  // module has no icon resource.
  if (host->loadTextureFromResource != nullptr &&
      platform::FindModuleResource(platform::kIconResource, platform::ResourceType::Png).data != nullptr) {
    host->loadTextureFromResource(kIconTexture, platform::kIconResource, module);
    icon = kIconTexture;
  }
  host->addQuickAccess(kQuickAccessId, icon, icon, kToggleKeybind, kAddonName);
  g_shell.quickAccessRegistered = true;
}

// One teardown step: whatever it throws, the steps after it still run.
template <typename Step>
void UnloadStep(const char* name, Step step) {
  try {
    step();
  } catch (...) {
    LogPrint(kLogFailure, "unload step=%s failed", name);
  }
}

}  // namespace

const HostApi* LoadedHost() { return g_shell.host; }

void AddonLoad(HostApi* host) {
  // A second load while already loaded changes nothing.
  if (g_shell.host != nullptr || !HasMandatoryEntries(host)) return;
  if (!BuildLoadedState(host)) return;
  // Set before the flush and the render registrations below, since the sink and both render
  // callbacks do nothing without it.
  g_shell.host = host;

  try {
    // Search input is optional: if attaching throws, loading goes on without it.
    if (void* window = platform::GameWindowFromSwapChain(host->swapChain))
      AttachSearchInput(window, platform::ModuleHandle());
  } catch (...) {
  }
  try {
    const std::u16string& settingsPath = CurrentSettings().settingsPath;
    PrepareNetworkHelper(platform::ModuleHandle(), settingsPath.empty() ? u"" : DirectoryOf(settingsPath));
  } catch (...) {
    LogPrint(kLogFailure, "network-helper stage=schedule-failed");
  }
  LogPrint(kLogInfo, "native guide loaded (playback diagnostics enabled, anonymous max=480p)");
  FlushLog(&HostLogSink);

  host->registerRender(kRenderTypeFrame, &FrameRenderCallback);
  host->registerRender(kRenderTypeOptions, &OptionsRenderCallback);
  RegisterKeybindsAndQuickAccess(host);
}

// Each step runs through UnloadStep, so one failure does not keep later state alive. Registrations
// go first, so the host is told to stop calling in before the state behind the callbacks is torn
// down.
void AddonUnload() {
  HostApi* host = g_shell.host;
  if (host == nullptr) return;
  // Saving comes first, while the settings are still intact; ResetSettings runs near the end.
  UnloadStep("save-settings", [] { SaveSettings(); });
  if (g_shell.quickAccessRegistered)
    UnloadStep("quick-access", [host] { host->removeQuickAccess(kQuickAccessId); });
  if (g_shell.keybindsRegistered) {
    UnloadStep("toggle-keybind", [host] { host->deregisterKeybind(kToggleKeybind); });
    UnloadStep("passthrough-keybind", [host] { host->deregisterKeybind(kPassthroughKeybind); });
  }
  UnloadStep("frame-render", [host] { host->deregisterRender(&FrameRenderCallback); });
  UnloadStep("options-render", [host] { host->deregisterRender(&OptionsRenderCallback); });
  UnloadStep("search-input", &ShutdownSearchInput);
  UnloadStep("interrupt-helper", &InterruptNetworkHelper);
  // Preview work is told to stop before it is waited for, and sign-in below follows the same
  // order. The waits come before the account and preview state is reset, so running tasks do not
  // lose it underneath them.
  UnloadStep("stop-preview", &StopPreview);
  UnloadStep("preview-tasks", &WaitForPreviewTasks);
  UnloadStep("cancel-sign-in", &CancelBilibiliLogin);
  UnloadStep("sign-in-request", &WaitForSignInRequest);
  UnloadStep("account-state", &ResetAccountState);
  UnloadStep("preview-state", &ResetPreviewState);
  UnloadStep("catalog-transport", &DestroyCatalogTransport);
  UnloadStep("catalog-store", &StopCatalogStore);
  UnloadStep("network-helper", &ShutdownNetworkHelper);
  // Delivers what the steps above logged, while the host pointer is still set. Lines logged by
  // later steps stay queued until a flush after the next load.
  UnloadStep("final-flush", [] { FlushLog(&HostLogSink); });
  UnloadStep("fonts", &ReleaseFonts);
  UnloadStep("guide-state", &ResetGuideState);
  g_shell.keybindsRegistered = false;
  g_shell.quickAccessRegistered = false;
  UnloadStep("settings", &ResetSettings);
  ImGui::SetCurrentContext(nullptr);
  // Cleared last, so AddonLoad refuses a new load until the teardown is through.
  g_shell.host = nullptr;
}

// Also drains the log queue, which is how lines from other threads reach the host. Exceptions stop
// here so that none crosses into the host's code.
void FrameRenderCallback() {
  try {
    FlushLog(&HostLogSink);
    if (g_shell.host != nullptr) RenderGuideFrame(*g_shell.host);
  } catch (...) {
  }
}

void OptionsRenderCallback() {
  try {
    if (g_shell.host != nullptr) RenderGuideOptions(*g_shell.host);
  } catch (...) {
  }
}

// Acts on the press and ignores the release. It only raises a flag, so several presses before the
// flag is cleared count as one request.
void KeybindCallback(const char* identifier, bool isRelease) {
  if (isRelease || identifier == nullptr) return;
  if (std::strcmp(identifier, kToggleKeybind) == 0) {
    Guide().openRequest.store(true);
  } else if (std::strcmp(identifier, kPassthroughKeybind) == 0) {
    Guide().passthroughToggleRequest.store(true);
  }
}

}  // namespace lumora
