// Load, frames and unload of the mingw-built addon library through a host of our own.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "imgui.h"
#include "imgui_internal.h"
#include "support/fake_host.h"

namespace lumora::wintest {
namespace {

// Plays the addon's host: FakeHost loads the module, hands it an API table, runs frames, presses
// keybinds and records what the addon registers, logs and requests. The tests read those records
// after each step, mostly through ExpectRegistered and ExpectNothingRegistered, and look into the
// ImGui context to see whether the guide window is open. They cover a normal run, repeated loads
// and unloads, a reload, and API tables with a mandatory entry missing.
constexpr const char* kBanner = "native guide loaded (playback diagnostics enabled, anonymous max=480p)";

// ImGui keeps a window in the context's list after it has stopped being drawn, so finding the name
// is not enough; Active tells whether it was submitted in the latest frame. The part from ### on
// is what ImGui derives the window's identity from, so the visible title before it may change. The
// host's context stays current afterwards.
bool GuideWindowShown(FakeHost& host) {
  ImGui::SetCurrentContext(host.Context());
  for (ImGuiWindow* window : host.Context()->Windows)
    if (std::strstr(window->Name, "###LumoraGuide") != nullptr && window->Active) return true;
  return false;
}

// Expects the banner to be the newest log line, so it must run before anything else logs. A failed
// ASSERT leaves this function but not the calling test.
void ExpectRegistered(FakeHost& host) {
  // Asserted because the next lines index both elements.
  ASSERT_EQ(host.renders.size(), 2u);
  EXPECT_EQ(host.renders[0].first, 1);
  EXPECT_EQ(host.renders[1].first, 3);
  ASSERT_EQ(host.keybinds.size(), 2u);
  EXPECT_EQ(host.keybinds["KB_LUMORAGUIDE_TOGGLE"].defaultBinding, "(null)");
  EXPECT_EQ(host.keybinds["KB_LUMORAGUIDE_MOUSE_PASSTHROUGH"].defaultBinding, "ALT+SHIFT+P");
  ASSERT_EQ(host.quickAccess.count("QAS_LUMORAGUIDE"), 1u);
  const QuickAccessEntry& entry = host.quickAccess["QAS_LUMORAGUIDE"];
  EXPECT_EQ(entry.icon, "LUMORAGUIDE_ICON");
  EXPECT_EQ(entry.hoverIcon, "LUMORAGUIDE_ICON");
  EXPECT_EQ(entry.keybind, "KB_LUMORAGUIDE_TOGGLE");
  EXPECT_EQ(entry.tooltip, "青岚宝典");
  ASSERT_FALSE(host.logs.empty());
  EXPECT_EQ(host.logs.back().text, kBanner);
  EXPECT_EQ(host.logs.back().level, 3);
  EXPECT_EQ(host.logs.back().channel, "LumoraGuide");
}

// Logs and texture requests are left out: they are a history of calls, which unloading does not
// take back.
void ExpectNothingRegistered(FakeHost& host) {
  EXPECT_TRUE(host.renders.empty());
  EXPECT_TRUE(host.keybinds.empty());
  EXPECT_TRUE(host.quickAccess.empty());
}

TEST(WindowsAddonLifecycleTest, LoadFramesAndUnload) {
  FakeHost host;
  host.Load();
  ExpectRegistered(host);
  // The icon comes from this very module's resource 101.
  ASSERT_EQ(host.textureRequests.size(), 1u);
  EXPECT_EQ(host.textureRequests[0].identifier, "LUMORAGUIDE_ICON");
  EXPECT_EQ(host.textureRequests[0].resourceId, 101u);
  EXPECT_EQ(host.textureRequests[0].module, static_cast<void*>(host.Module()));

  // Loading alone must not open the guide, however many frames go by.
  host.Frame(3);
  EXPECT_FALSE(GuideWindowShown(host));
  host.PressKeybind("KB_LUMORAGUIDE_TOGGLE", true);  // releases are ignored
  host.Frame();
  EXPECT_FALSE(GuideWindowShown(host));
  host.PressKeybind("KB_LUMORAGUIDE_TOGGLE");
  host.Frame(2);
  EXPECT_TRUE(GuideWindowShown(host));
  // Runs while the guide is open; there is no expectation on it beyond returning normally.
  host.OptionsFrame();

  host.Unload();
  ExpectNothingRegistered(host);
  host.Frame();  // nothing registered: the host runs no callbacks
}

TEST(WindowsAddonLifecycleTest, SecondLoadAndStrayUnloadChangeNothing) {
  FakeHost host;
  // An unload before any load must pass silently, without even a log line.
  host.Unload();
  EXPECT_TRUE(host.logs.empty());
  host.Load();
  // Counted after the first load, so that a second load which registers again shows up as a higher
  // number, for example four renders instead of two.
  const std::size_t logCount = host.logs.size();
  const std::size_t textureCount = host.textureRequests.size();
  host.Load();
  EXPECT_EQ(host.renders.size(), 2u);
  EXPECT_EQ(host.logs.size(), logCount);
  EXPECT_EQ(host.textureRequests.size(), textureCount);
  host.Unload();
  host.Unload();
  ExpectNothingRegistered(host);
}

TEST(WindowsAddonLifecycleTest, LoadAfterUnloadStartsClosedAgain) {
  FakeHost host;
  host.Load();
  host.PressKeybind("KB_LUMORAGUIDE_TOGGLE");
  host.Frame(2);
  ASSERT_TRUE(GuideWindowShown(host));
  host.Unload();
  // Emptied so that the banner ExpectRegistered finds at the back must come from the second load.
  host.logs.clear();
  host.keybinds.clear();
  host.Load();
  ExpectRegistered(host);
  // The guide was open when the addon was unloaded, so a closed one here shows that the open state
  // did not survive into the next load.
  host.Frame(2);
  EXPECT_FALSE(GuideWindowShown(host));
  host.Unload();
  ExpectNothingRegistered(host);
}

TEST(WindowsAddonLifecycleTest, MissingMandatoryEntryLoadsNothing) {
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
    // A fresh host per case, so exactly one entry is missing at a time.
    FakeHost host;
    // Must happen before Load, which is where the addon gets to see the table.
    c.clear(host.Api());
    host.Load();
    // In the deregister case registerRender is still usable, so an empty list shows that the addon
    // checks the entries before it registers anything.
    EXPECT_TRUE(host.renders.empty()) << c.name;
    EXPECT_TRUE(host.keybinds.empty()) << c.name;
    EXPECT_TRUE(host.logs.empty()) << c.name;
  }
  // Still unloaded: a complete host loads afterwards.
  FakeHost host;
  host.Load();
  ExpectRegistered(host);
}

}  // namespace
}  // namespace lumora::wintest
