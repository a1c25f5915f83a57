/*
 * Runs the built addon module inside a TestHost and judges it by what the host records:
 * registrations, log lines, texture requests and the ordered list of calls. A test first shapes
 * the host, by clearing API entries, picking another module or making an entry throw, and then
 * calls Load, Frame and Unload and compares the records. Whether the window shows is read from the
 * host's ImGui context, so a key press can be judged only after a following Frame. The last test
 * also depends on the addon's background worker and therefore waits and retries.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/addon_identity.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "support/scratch_dir.h"
#include "support/test_host.h"

namespace lumora::test {
namespace {

// Compared for equality as a whole line, so any change to the addon's wording fails the tests that
// look for it.
constexpr const char* kBanner = "native guide loaded (playback diagnostics enabled, anonymous max=480p)";

// Matches the part of the window name from "###" on, which ImGui uses for the window's identity,
// so the visible title before it may change. ImGui keeps a window in its list after it stops being
// drawn; the Active test is what makes a closed window yield null.
ImGuiWindow* GuideWindow(TestHost& host) {
  ImGui::SetCurrentContext(host.Context());
  for (ImGuiWindow* window : host.Context()->Windows)
    if (std::strstr(window->Name, "###LumoraGuide") != nullptr && window->Active) return window;
  return nullptr;
}

TEST(AddonDefinitionTest, DescribesTheAddon) {
  TestHost host;
  const AddonDefinition* def = host.Definition();
  // Only the sign is fixed here; the number may change as long as it stays below zero.
  EXPECT_LT(def->signature, 0);
  EXPECT_EQ(def->apiVersion, 6);
  EXPECT_STREQ(def->name, "青岚宝典");
  EXPECT_EQ(def->version.major, 2);
  EXPECT_EQ(def->version.minor, 0);
  EXPECT_EQ(def->version.build, 2);
  EXPECT_EQ(def->version.revision, 0);
  EXPECT_STREQ(def->description, "【激战2的青岚】视频攻略大全");
  EXPECT_EQ(def->flags, 0u);
  EXPECT_EQ(def->updateProvider, 2u);
  // Author and link need only be present, since their text is not part of what the test pins down.
  EXPECT_NE(def->author, nullptr);
  EXPECT_NE(def->updateLink, nullptr);
  EXPECT_NE(def->load, nullptr);
  EXPECT_NE(def->unload, nullptr);

  // RTLD_NOLOAD gives a handle only if the module is already in the process, so the checks below
  // look at the instance the host loaded and never bring in a second one.
  void* library = dlopen(LUMORA_ADDON_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  using GetDef = const AddonDefinition* (*)();
  auto getDef = reinterpret_cast<GetDef>(dlsym(library, "GetAddonDef"));
  // Pointer equality: the export must hand out the same definition object on a later call, not a
  // fresh copy.
  EXPECT_EQ(getDef(), def);
  EXPECT_NE(dlsym(library, "PyxNetworkRun"), nullptr);
  // Only the two exports: the module's ImGui and runtime stay private.
  EXPECT_EQ(dlsym(library, "_ZN5ImGui13SetCurrentContextEP12ImGuiContext"), nullptr);
  // A successful dlopen with RTLD_NOLOAD still adds a reference, which has to be given back here.
  dlclose(library);
}

TEST(AddonLifecycleTest, LoadRegistersEverythingAndUnloadRemovesIt) {
  TestHost host;
  host.Load();
  // Asserted rather than expected because the next two lines index the list.
  ASSERT_EQ(host.renders.size(), 2u);
  EXPECT_EQ(host.renders[0].first, 1);
  EXPECT_EQ(host.renders[1].first, 3);
  ASSERT_EQ(host.keybinds.size(), 2u);
  // The expected default is the literal text "(null)", not a null pointer.
  EXPECT_EQ(host.keybinds["KB_LUMORAGUIDE_TOGGLE"].defaultBinding, "(null)");
  EXPECT_EQ(host.keybinds["KB_LUMORAGUIDE_MOUSE_PASSTHROUGH"].defaultBinding, "ALT+SHIFT+P");
  ASSERT_EQ(host.quickAccess.count("QAS_LUMORAGUIDE"), 1u);
  const QuickAccessEntry& entry = host.quickAccess["QAS_LUMORAGUIDE"];
  EXPECT_EQ(entry.icon, "LUMORAGUIDE_ICON");
  EXPECT_EQ(entry.hoverIcon, "LUMORAGUIDE_ICON");
  EXPECT_EQ(entry.keybind, "KB_LUMORAGUIDE_TOGGLE");
  EXPECT_EQ(entry.tooltip, "青岚宝典");
  // One request is enough for the quick-access entry, because its icon and hover icon carry the
  // same identifier.
  ASSERT_EQ(host.textureRequests.size(), 1u);
  EXPECT_EQ(host.textureRequests[0].identifier, "LUMORAGUIDE_ICON");
  EXPECT_EQ(host.textureRequests[0].resourceId, 101u);
  EXPECT_NE(host.textureRequests[0].module, nullptr);
  ASSERT_FALSE(host.logs.empty());
  // Reading the last line means the banner must also be the final thing delivered by the time Load
  // returns.
  EXPECT_EQ(host.logs.back().text, kBanner);
  EXPECT_EQ(host.logs.back().level, 3);
  EXPECT_EQ(host.logs.back().channel, "LumoraGuide");

  host.Unload();
  EXPECT_TRUE(host.renders.empty());
  EXPECT_TRUE(host.keybinds.empty());
  EXPECT_TRUE(host.quickAccess.empty());
}

// Loads are not counted: the second Load adds neither callbacks nor log lines, so there are still
// 2 callbacks and not 4, and a single Unload undoes both. An Unload before any Load, or after the
// addon is already unloaded, has no effect.
TEST(AddonLifecycleTest, SecondLoadAndStrayUnloadChangeNothing) {
  TestHost host;
  host.Unload();
  EXPECT_TRUE(host.logs.empty());
  host.Load();
  const std::size_t logCount = host.logs.size();
  host.Load();
  EXPECT_EQ(host.renders.size(), 2u);
  EXPECT_EQ(host.logs.size(), logCount);
  host.Unload();
  host.Unload();
  EXPECT_TRUE(host.renders.empty());
}

// Each case takes one entry away from an otherwise complete host. Load must then give up before it
// registers or logs anything, even though the host's log entry is still there.
TEST(AddonLifecycleTest, MissingMandatoryEntryLoadsNothing) {
  struct Case {
    const char* name;
    void (*clear)(HostApi&);
  };
  const Case cases[] = {
      {"context", [](HostApi& api) { api.imguiContext = nullptr; }},
      {"alloc", [](HostApi& api) { api.imguiAlloc = nullptr; }},
      {"free", [](HostApi& api) { api.imguiFree = nullptr; }},
      {"register", [](HostApi& api) { api.registerRender = nullptr; }},
      {"deregister", [](HostApi& api) { api.deregisterRender = nullptr; }},
  };
  for (const Case& c : cases) {
    // A new host per case keeps the cleared entry from carrying over to the next one.
    TestHost host;
    c.clear(host.Api());
    host.Load();
    EXPECT_TRUE(host.renders.empty()) << c.name;
    EXPECT_TRUE(host.keybinds.empty()) << c.name;
    EXPECT_TRUE(host.logs.empty()) << c.name;
  }
  // Still unloaded: a complete host loads afterwards.
  TestHost host;
  host.Load();
  EXPECT_EQ(host.renders.size(), 2u);
}

TEST(AddonLifecycleTest, WithoutKeybindEntriesThereIsNoKeybindNorQuickAccess) {
  TestHost host;
  // Only the removing half is taken away, yet no keybind may be registered. The quick-access entry
  // goes too, as it refers to the toggle keybind.
  host.Api().deregisterKeybind = nullptr;
  host.Load();
  EXPECT_EQ(host.renders.size(), 2u);
  EXPECT_TRUE(host.keybinds.empty());
  EXPECT_TRUE(host.quickAccess.empty());
  // Nothing is asserted after this; it shows that frames run through without the keybinds.
  host.Frame(3);
}

TEST(AddonLifecycleTest, WithoutTextureLoaderTheHostIconIsUsed) {
  TestHost host;
  host.Api().loadTextureFromResource = nullptr;
  host.Load();
  EXPECT_EQ(host.quickAccess["QAS_LUMORAGUIDE"].icon, "ICON_NEXUS");
}

TEST(AddonLifecycleTest, ModuleWithoutIconResourceUsesTheHostIcon) {
  // Here the host does offer a texture loader, unlike in the test above, so the empty request list
  // shows that the addon notices the absent resource itself.
  TestHost host(LUMORA_ADDON_BARE_PATH);
  host.Load();
  EXPECT_TRUE(host.textureRequests.empty());
  EXPECT_EQ(host.quickAccess["QAS_LUMORAGUIDE"].icon, "ICON_NEXUS");
  EXPECT_EQ(host.quickAccess["QAS_LUMORAGUIDE"].hoverIcon, "ICON_NEXUS");
}

TEST(AddonLifecycleTest, ToggleKeyOpensTheWindowAndNeverClosesIt) {
  TestHost host;
  host.Load();
  host.Frame();
  // Establishes that the window starts closed, without which the later checks would prove nothing.
  EXPECT_EQ(GuideWindow(host), nullptr);
  host.PressKeybind("KB_LUMORAGUIDE_TOGGLE", true);  // releases are ignored
  host.Frame();
  EXPECT_EQ(GuideWindow(host), nullptr);
  host.PressKeybind("KB_LUMORAGUIDE_TOGGLE");
  host.Frame();
  EXPECT_NE(GuideWindow(host), nullptr);
  host.PressKeybind("KB_LUMORAGUIDE_TOGGLE");
  host.Frame();
  EXPECT_NE(GuideWindow(host), nullptr);
}

// The open window of the first session must not survive an unload, even within the same process.
TEST(AddonLifecycleTest, LoadUnloadLoadStartsClosedAgain) {
  TestHost host;
  host.Load();
  host.PressKeybind("KB_LUMORAGUIDE_TOGGLE");
  host.Frame(2);
  ASSERT_NE(GuideWindow(host), nullptr);
  host.Unload();
  host.Frame();  // nothing registered: no callbacks run
  // Without this, the check on the last line could be satisfied by the first load's banner.
  host.logs.clear();
  host.Load();
  EXPECT_EQ(host.logs.back().text, kBanner);
  host.Frame(2);
  EXPECT_EQ(GuideWindow(host), nullptr);
}

// The host calls of load and of unload, log lines aside (the catalog worker may add some).
std::vector<std::string> CallsBesideLog(const std::vector<std::string>& calls) {
  std::vector<std::string> kept;
  // rfind with position 0 can match only at the very start, so "log 3" is dropped while a call
  // that merely contains "log " further on is kept.
  for (const std::string& call : calls)
    if (call.rfind("log ", 0) != 0) kept.push_back(call);
  return kept;
}

TEST(AddonLifecycleTest, LoadAndUnloadCallTheHostInOrder) {
  TestHost host;
  host.Load();
  const std::vector<std::string> load = {
      "getAddonDirectory LumoraGuide",
      "registerRender 1",
      "registerRender 3",
      "registerKeybind KB_LUMORAGUIDE_TOGGLE",
      "registerKeybind KB_LUMORAGUIDE_MOUSE_PASSTHROUGH",
      "loadTextureFromResource LUMORAGUIDE_ICON",
      "addQuickAccess QAS_LUMORAGUIDE",
  };
  // Whole lists are compared, so an extra, missing or moved call fails as well.
  EXPECT_EQ(CallsBesideLog(host.calls), load);
  // The banner is flushed before the first registration.
  const auto banner = std::find(host.calls.begin(), host.calls.end(), "log 3");
  const auto firstRender = std::find(host.calls.begin(), host.calls.end(), "registerRender 1");
  EXPECT_LT(banner - host.calls.begin(), firstRender - host.calls.begin());

  host.calls.clear();
  host.Unload();
  // The kinds are undone in reverse, quick access, then keybinds, then render callbacks, but
  // within a kind the order is that of registration. The quick-access entry thus goes before the
  // keybind it names.
  const std::vector<std::string> unload = {
      "removeQuickAccess QAS_LUMORAGUIDE",
      "deregisterKeybind KB_LUMORAGUIDE_TOGGLE",
      "deregisterKeybind KB_LUMORAGUIDE_MOUSE_PASSTHROUGH",
      "deregisterRender 1",
      "deregisterRender 3",
  };
  EXPECT_EQ(CallsBesideLog(host.calls), unload);
}

// A host entry that throws during unload costs that step only: every later step still runs,
// and the addon ends unloaded, ready to load again.
TEST(AddonLifecycleTest, UnloadRunsToTheEndWhenAHostEntryThrows) {
  for (const char* entry : {"removeQuickAccess", "deregisterKeybind", "deregisterRender"}) {
    SCOPED_TRACE(entry);
    TestHost host;
    host.Load();
    host.calls.clear();
    // Set after Load, so only the unload steps meet the exception.
    host.ThrowIn(entry);
    host.Unload();
    const std::vector<std::string> unload = CallsBesideLog(host.calls);
    // The throwing call is expected in the list too, since it was attempted. Only presence is
    // checked here; the order is covered by the previous test.
    for (const char* call : {"removeQuickAccess QAS_LUMORAGUIDE", "deregisterKeybind KB_LUMORAGUIDE_TOGGLE",
                             "deregisterKeybind KB_LUMORAGUIDE_MOUSE_PASSTHROUGH", "deregisterRender 1",
                             "deregisterRender 3"})
      EXPECT_NE(std::find(unload.begin(), unload.end(), call), unload.end()) << call;
    // The final flush still ran: the failed step's line reached the host.
    EXPECT_TRUE(HasLogLine(host.logs, "unload step=")) << entry;

    host.ThrowIn("");
    host.calls.clear();
    // A deregisterRender that threw may leave its callbacks in the host's record, and the count of
    // 2 after the reload would then be wrong.
    host.renders.clear();
    host.Load();
    EXPECT_EQ(host.renders.size(), 2u);
    host.PressKeybind("KB_LUMORAGUIDE_TOGGLE");
    host.Frame(2);
    EXPECT_NE(GuideWindow(host), nullptr);
  }
}

// A line queued between frames reaches the host at the start of the next frame, not before.
// The catalog worker queues one when the cache file beside the settings is not a cache.
TEST(AddonLifecycleTest, EachFrameFlushesTheLog) {
  constexpr const char* kQueued = "catalog cache stage=invalid-file";
  // Declared before the host, so it is destroyed after it, and filled before Load so that the
  // worker finds the file.
  ScratchDir scratch("frame-flush");
  std::ofstream(scratch.Path() / std::u16string(kCatalogCacheFileName)) << "not a cache";
  TestHost host;
  host.SetAddonDirectory(scratch.Path().c_str());
  // The worker may queue the line before load's own flush; then load delivered it: again.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // Each attempt must judge only the lines of its own load.
    host.logs.clear();
    host.Load();
    if (!HasLogLine(host.logs, kQueued)) break;
    host.Unload();
  }
  // Stops here if all 20 attempts lost the race, because the loop below needs a loaded addon whose
  // line has not been delivered yet.
  ASSERT_FALSE(HasLogLine(host.logs, kQueued));
  bool delivered = false;
  // Waits at most 500 times 20 ms, about 10 seconds plus the time of the frames, and ends as soon
  // as the line arrives.
  for (int frame = 0; frame < 500 && !delivered; ++frame) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Checked after the sleep and before the frame: the worker may have queued the line by now,
    // but it must not have reached the host on its own.
    ASSERT_FALSE(HasLogLine(host.logs, kQueued)) << "delivered between frames";
    host.Frame();
    delivered = HasLogLine(host.logs, kQueued);
  }
  EXPECT_TRUE(delivered);
}

}  // namespace
}  // namespace lumora::test
