// The player panel as the host runs it: the addon built with a scripted tracks request and an
// engine double (media_double.h), a scripted catalog server behind the production host names,
// in-memory graphics, and frames whose items, texts and draw lists are read from the host's
// ImGui context.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

#include "integration/catalog/catalog_server_script.h"
#include "integration/player/media_double.h"
#include "integration/ui/window_probe.h"
#include "support/memory_graphics.h"

namespace lumora::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Acts as a user of the loaded addon: it runs frames, finds items by hovering, clicks them, and
// checks the drawn texts and the calls the engine double recorded. SetUp serves the small catalog
// returned here, constructs the host, resets the double's script and then loads the addon. Tests
// steer the addon through the MediaDoubleControl block inside its module, and through the
// EngineScript of the opened playback; both are shared with the addon's threads and have their own
// locks. Opening happens on a worker, so tests run frames until a text or condition appears
// instead of expecting it in the next frame.
CatalogSnapshot ServedCatalog() {
  CatalogSnapshot catalog;
  catalog.categories = {{CollectionId(1), "Raid 攻略", 3}};
  catalog.entries[CollectionId(1)] = {{EntrySlug(1, 0), "Vale Guardian 速通", 0},
                                      {EntrySlug(1, 1), "没有分段的视频", 0},
                                      {EntrySlug(1, 2), "三段视频", 0}};
  return catalog;
}

MediaDoubleControl& Control() {
  // RTLD_NOLOAD yields a handle just when the module is already in the process, so this finds the
  // copy the host uses and does not load one of its own. The TestHost must therefore exist before
  // the first call.
  void* module = dlopen(LUMORA_MEDIA_DOUBLE_ADDON_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (module == nullptr) throw std::runtime_error("the media double module is not loaded");
  auto entry = reinterpret_cast<MediaDoubleEntry>(dlsym(module, kMediaDoubleEntry));
  // Gives back the reference this dlopen took. The host's own reference keeps the module mapped,
  // so the entry point stays usable below.
  dlclose(module);
  if (entry == nullptr) throw std::runtime_error("LumoraMediaDouble missing");
  return *entry();
}

// Hovers down the left edge of a window's content until the item is hovered; then along each
// row that began with an item. Where it was hovered, if it was.
std::optional<ImVec2> FindIn(TestHost& host, ImGuiWindow* window, ImGuiID id) {
  // A window that does not exist gives no position. The search runs real frames, so the panel goes
  // on living meanwhile, and the mouse stays at the place where the item was found.
  if (window == nullptr) return std::nullopt;
  const ImRect area = window->InnerRect;
  const float left = std::max(window->ContentRegionRect.Min.x, area.Min.x) + 6.0f;
  std::vector<float> rows;
  ImGuiID previous = 0;
  // One frame per step of 4 pixels: an area 400 pixels high costs up to 100 frames before the
  // second pass begins.
  for (float y = area.Min.y + 1.0f; y < area.Max.y; y += 4.0f) {
    RunFrame(host, MouseAt({left, y}));
    const ImGuiID hovered = host.Context()->HoveredId;
    if (hovered == id) return ImVec2(left, y);
    // A changed, nonzero id marks the start of a new row. The 2 pixels move the later horizontal
    // pass off the item's upper edge.
    if (hovered != 0 && hovered != previous) rows.push_back(y + 2.0f);
    previous = hovered;
  }
  for (const float y : rows) {
    // The left edge was covered by the first pass, so this one starts a step further in. It finds
    // items that stand to the right of another item, such as buttons in a row.
    for (float x = left + 8.0f; x < area.Max.x; x += 8.0f) {
      RunFrame(host, MouseAt({x, y}));
      if (host.Context()->HoveredId == id) return ImVec2(x, y);
    }
  }
  return std::nullopt;
}

// The helpers use ASSERT macros, which leave the helper but not the test that called it; a test
// therefore also checks the condition it depends on.
class PlayerWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!ScriptedServer::InSandbox(&why)) GTEST_SKIP() << why;
    dir_ = fs::temp_directory_path() /
           ("lumora-player-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that ended early may have left the directory behind; its stored files must not
    // influence this test.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    script_.Serve(ServedCatalog());
    script_.ServeGuide(CollectionId(1), EntrySlug(1, 0), {1});
    script_.ServeGuide(CollectionId(1), EntrySlug(1, 1), {});
    script_.ServeGuide(CollectionId(1), EntrySlug(1, 2), {1, 2, 3});
    script_.Install(server_);
    ASSERT_TRUE(server_.Start(&why)) << why;
    // Must come before ResetControl, which looks for the module this host brings in.
    host_ = std::make_unique<TestHost>(LUMORA_MEDIA_DOUBLE_ADDON_PATH);
    host_->SetGraphics(graphics_.Interface());
    host_->SetAddonDirectory(dir_.c_str());
    // The block is a static of the module and can carry a script over if the module stays mapped
    // between tests. It is reset before Load, so the addon starts with the defaults.
    ResetControl();
    host_->Load();
  }
  void TearDown() override {
    // The host is absent when SetUp skipped the test or when the test destroyed it itself.
    if (host_) {
      // Lets a tracks request go that a test left on hold, before the addon is unloaded.
      Release();
      host_->Unload();
    }
    host_.reset();
    server_.Stop();
    // Taking the error code keeps a failed cleanup from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void ResetControl() {
    MediaDoubleControl& control = Control();
    std::lock_guard<std::mutex> hold(control.lock);
    control.hold = false;
    control.refuseStatus = 0;
    control.helperState = HelperUnavailable;
    control.height = 480;
    control.heights = {480, 360};
    control.durationMs = 120000;
    control.tracksCalls = 0;
    control.tracksBvid.clear();
    control.preferredHeight = 0;
    // Forgets the engine of an earlier test, so a non-null Engine() means that this test's
    // playback was opened.
    control.engine.reset();
    control.next.reset();
    control.playbacksOpened = 0;
  }
  // Ends the hold. The flag changes under the lock and the waiting request is notified, so it
  // cannot miss the change.
  void Release() {
    MediaDoubleControl& control = Control();
    std::lock_guard<std::mutex> hold(control.lock);
    control.hold = false;
    control.changed.notify_all();
  }
  // Returns a shared copy, so a test can keep the first engine's script and inspect it after a
  // second playback has taken its place.
  std::shared_ptr<EngineScript> Engine() {
    MediaDoubleControl& control = Control();
    std::lock_guard<std::mutex> hold(control.lock);
    return control.engine;
  }
  // Runs the change with the block's lock held. The lock is not recursive, so the change must not
  // call Engine, Release or ResetControl.
  template <typename Change>
  void Script(Change change) {
    MediaDoubleControl& control = Control();
    std::lock_guard<std::mutex> hold(control.lock);
    change(control);
  }
  template <typename Change>
  void ChangeEngine(Change change) {
    // Engine() has released the block's lock before the engine's own lock is taken, so the two are
    // not held together here.
    std::shared_ptr<EngineScript> engine = Engine();
    ASSERT_TRUE(engine);
    std::lock_guard<std::mutex> hold(engine->lock);
    change(*engine);
  }

  TestHost& Host() { return *host_; }

  // Runs frames until the frame's text holds `text` (at most 10 s).
  FrameText WaitFor(std::string_view text, FrameInput input = {}) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    FrameText frame;
    while (std::chrono::steady_clock::now() < end) {
      frame = RunFrame(Host(), input);
      if (frame.Has(text)) return frame;
      std::this_thread::sleep_for(2ms);
    }
    // A timeout records the failure and still returns the last frame, so the caller's own checks
    // run on it and print its text.
    ADD_FAILURE() << "never drawn: " << text << "\nlast frame:\n" << frame.text;
    return frame;
  }
  // Runs a frame before each test of the condition, since the panel takes over a worker's result
  // while drawing. It returns false after 10 seconds and records nothing, so callers wrap it in an
  // assertion.
  template <typename Done>
  bool FramesUntil(Done done) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
      RunFrame(Host());
      if (done()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  // The category name appears once the catalog has arrived, so the tree can be used when this
  // returns.
  FrameText Open() {
    Host().PressKeybind("KB_LUMORAGUIDE_TOGGLE");
    return WaitFor("Raid 攻略");
  }
  ImGuiWindow* Tree() { return FindGuideWindow(Host(), "tree-results"); }
  ImGuiWindow* Player() { return FindGuideWindow(Host(), "player"); }
  ImGuiWindow* Actions() { return FindGuideWindow(Host(), "player-actions"); }

  // Opens the collection and clicks the video, as a user would.
  void Select(int entry) {
    // Clicking an open branch would close it and hide the video, so the click is made just for a
    // closed one.
    if (!BranchOpen(Tree(), CollectionId(1))) {
      const auto branch = FindItem(Host(), "tree-results", BranchId(Tree(), CollectionId(1)));
      ASSERT_TRUE(branch);
      Click(Host(), *branch);
    }
    const auto video = FindItem(Host(), "tree-results", VideoId(Tree(), CollectionId(1), EntrySlug(1, entry)));
    ASSERT_TRUE(video);
    Click(Host(), *video);
    // Parks the mouse in a far corner, so no tooltip or hover state of the clicked item affects
    // the next frames.
    RunFrame(Host(), MouseAt({1270.0f, 790.0f}));
  }
  // The player's own items, by id, found by hovering.
  std::optional<ImVec2> Find(const char* label) { return FindIn(Host(), Player(), IdIn(Player()->ID, label)); }
  // Quality and fullscreen belong to a window of their own. Ids are derived from the window's id,
  // so looking them up through Find would give a different id.
  std::optional<ImVec2> FindAction(const char* label) {
    return FindIn(Host(), Actions(), IdIn(Actions()->ID, label));
  }
  void ClickAt(std::optional<ImVec2> at) {
    ASSERT_TRUE(at);
    Click(Host(), *at);
    RunFrame(Host(), MouseAt({1270.0f, 790.0f}));
  }

  // Selects the one-part video and waits until its playback is installed (paused).
  void SelectAndOpen() {
    Open();
    Select(0);
    ASSERT_TRUE(FramesUntil([&] { return Engine() != nullptr; }));
    WaitFor("1×");  // the speed button: the controls are drawn
  }

  MemoryGraphics graphics_;  // outlives the host
  ScriptedServer server_;
  CatalogServerScript script_;
  std::unique_ptr<TestHost> host_;
  fs::path dir_;
};

TEST_F(PlayerWindowTest, StatusTextsWithoutPlayback) {
  FrameText frame = Open();
  EXPECT_TRUE(frame.Has("请选择一个视频")) << frame.text;
  // No video: no play target over the area.
  EXPECT_FALSE(Find("##video-play-toggle"));

  // The guide served for this entry has no parts, so there is nothing to play and no tracks
  // request is made.
  Select(1);
  frame = WaitFor("暂无可用播放源");
  EXPECT_FALSE(frame.Has("播放 B 站视频"));
  EXPECT_EQ(Control().tracksCalls, 0);
}

TEST_F(PlayerWindowTest, SelectingOpensPausedAndTheAreaPlays) {
  Open();
  Select(0);
  ASSERT_TRUE(FramesUntil([&] { return Engine() != nullptr; }));
  // The detail had just arrived: its BV id was used as is.
  EXPECT_EQ(Control().tracksBvid, "BV0001000000");
  // Checked before the click below: opening alone must not start playback.
  EXPECT_FALSE(Engine()->Called("play"));
  // The engine exists once the worker made it; the panel shows it after the next poll.
  FrameText frame = WaitFor("480P");
  EXPECT_TRUE(frame.Has("00:00 / 02:00")) << frame.text;
  ClickAt(Find("##video-play-toggle"));
  ASSERT_TRUE(FramesUntil([&] { return Engine()->Called("play"); }));
  // Frames reach a texture on the host's device.
  ASSERT_TRUE(FramesUntil([&] { return Engine()->transfers > 0; }));
  bool videoTexture = false;
  // The picture's texture is recognised by its size, 64 by 36, among the textures the host's
  // device made.
  for (const auto& [id, texture] : graphics_.Textures()) videoTexture |= texture->width == 64 && texture->height == 36;
  EXPECT_TRUE(videoTexture);
}

TEST_F(PlayerWindowTest, VolumeToZeroThenMuteRestoresTheLastVolume) {
  SelectAndOpen();
  const auto slider = Find("##volume");
  ASSERT_TRUE(slider);
  // Grab the slider (which sets the value under the pointer), then drag it all the way left.
  RunFrame(Host(), MouseAt(*slider));
  RunFrame(Host(), MouseAt(*slider, true));
  // 400 pixels left of the grab point lies beyond the slider's edge with the button still down, so
  // the value stops at 0.
  RunFrame(Host(), MouseAt({slider->x - 400.0f, slider->y}, true));
  RunFrame(Host(), MouseAt({slider->x - 400.0f, slider->y}));
  EXPECT_TRUE(Engine()->Called("volume 0.000"));
  EXPECT_TRUE(Engine()->Called("muted"));
  // The drag has already produced volume calls; the count makes sure that the mute button adds a
  // new one.
  const int before = Engine()->CallCount("volume");
  ClickAt(Find("##mute"));
  // Back to the value the drag passed last above 0, unmuted.
  std::string last;
  std::string lastCall;
  {
    // The addon may add calls meanwhile, so the list is read under the engine's lock.
    std::lock_guard<std::mutex> hold(Engine()->lock);
    for (const std::string& call : Engine()->calls)
      if (call.rfind("volume", 0) == 0) last = call;
    lastCall = Engine()->calls.back();
  }
  EXPECT_GT(Engine()->CallCount("volume"), before);
  EXPECT_NE(last, "volume 0.000");
  // The volume is set back first and the mute lifted last.
  EXPECT_EQ(lastCall, "unmuted");
}

TEST_F(PlayerWindowTest, WithoutDurationNoSeekBarAndNoTime) {
  Script([](MediaDoubleControl& control) {
    // `next` is the script the next opened playback uses, so it has to be in place before the
    // video is selected.
    control.next = std::make_shared<EngineScript>();
    control.next->duration = std::numeric_limits<double>::quiet_NaN();
  });
  SelectAndOpen();
  const FrameText frame = RunFrame(Host());
  EXPECT_FALSE(frame.Has("00:00")) << frame.text;
  // The seek bar depends on a known duration; play and stop must remain without one.
  EXPECT_FALSE(Find("##seek"));
  EXPECT_TRUE(Find("##play-toggle"));
  EXPECT_TRUE(Find("##stop"));
}

TEST_F(PlayerWindowTest, SquareVideoIsPillarBoxedAndCentred) {
  Script([](MediaDoubleControl& control) {
    control.next = std::make_shared<EngineScript>();
    control.next->width = 48;
    control.next->height = 48;
  });
  SelectAndOpen();
  void* texture = nullptr;
  ASSERT_TRUE(FramesUntil([&] {
    for (const auto& [id, made] : graphics_.Textures())
      if (made->width == 48 && made->height == 48) texture = id;
    return texture != nullptr;
  }));
  // The texture can be created in a frame that did not draw it yet; one more frame puts it into
  // the draw list.
  RunFrame(Host());
  ImGuiWindow* player = Player();
  ASSERT_NE(player, nullptr);
  // Starting inside out makes the box shrink onto the vertices found. If the texture was not
  // drawn, min stays above max and the check below stops the test.
  ImVec2 min(1e9f, 1e9f);
  ImVec2 max(-1e9f, -1e9f);
  const ImDrawList& list = *player->DrawList;
  unsigned offset = 0;
  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    if (cmd.TextureId == texture) {
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        // An index is relative to its command's vertex offset, so both are added to reach the
        // vertex.
        const ImVec2 p = list.VtxBuffer[list.IdxBuffer[offset + i] + cmd.VtxOffset].pos;
        min = ImMin(min, p);
        max = ImMax(max, p);
      }
    }
    // Advances for commands with other textures too, because their indices lie in the same buffer;
    // skipping them would read the wrong vertices afterwards.
    offset += cmd.ElemCount;
  }
  ASSERT_LT(min.x, max.x) << "the picture was not drawn";
  EXPECT_NEAR(max.x - min.x, max.y - min.y, 1.0f);
  const ImRect content = player->ContentRegionRect;
  EXPECT_NEAR((min.x + max.x) / 2.0f, (content.Min.x + content.Max.x) / 2.0f, 1.0f);
  EXPECT_GT(max.x - min.x, 50.0f);
  EXPECT_LT(max.x - min.x, content.GetWidth() - 50.0f);  // bars on both sides
}

TEST_F(PlayerWindowTest, QualitySwitchReopensAtTheSamePosition) {
  Script([](MediaDoubleControl& control) {
    control.height = 720;
    control.heights = {720, 480};
  });
  SelectAndOpen();
  // Keeps the first engine's script alive, so its shutdown can be checked after the switch.
  std::shared_ptr<EngineScript> first = Engine();
  ChangeEngine([](EngineScript& engine) {
    engine.time = 40.0;
    engine.paused = false;
  });
  ClickAt(FindAction("##quality"));
  // ImGui gives a combo's popup this name at the first nesting level, and it exists once the combo
  // has been opened.
  ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
  ASSERT_NE(popup, nullptr);
  // Prepared before the choice is clicked, because the click sets off the new request. The fresh
  // script also makes the second engine distinguishable from the first.
  Script([](MediaDoubleControl& control) {
    control.height = 480;
    control.next = std::make_shared<EngineScript>();
  });
  const auto choice = FindIn(Host(), popup, popup->GetID("480P"));
  ASSERT_TRUE(choice);
  Click(Host(), *choice);
  // The first engine was playing, so the second must be started without another click, at the 40
  // seconds set above.
  ASSERT_TRUE(FramesUntil([&] { return Engine() != first && Engine()->Called("play"); }));
  EXPECT_EQ(Control().preferredHeight, 480u);
  EXPECT_TRUE(Engine()->Called("seek 40.000"));
  EXPECT_TRUE(first->shutDown);
  EXPECT_TRUE(WaitFor("480P").Has("00:"));
}

TEST_F(PlayerWindowTest, StopWhileOpening) {
  // With hold set, the tracks request does not get its answer, so the panel stays in the opening
  // state for as long as the test needs.
  Script([](MediaDoubleControl& control) { control.hold = true; });
  Open();
  Select(0);
  FrameText frame = WaitFor("取消加载");
  EXPECT_TRUE(frame.Has("正在缓冲…")) << frame.text;
  EXPECT_TRUE(frame.Has("缓冲后播放"));
  ClickAt(Find("取消加载"));
  frame = WaitFor("视频已就绪");
  EXPECT_TRUE(frame.Has("播放 B 站视频")) << frame.text;
  // The cancel came before the tracks were answered, so no playback may have been opened from
  // them.
  EXPECT_EQ(Control().playbacksOpened, 0);
}

TEST_F(PlayerWindowTest, PlayAfterBufferingWhileOpening) {
  Script([](MediaDoubleControl& control) { control.hold = true; });
  Open();
  Select(0);
  WaitFor("缓冲后播放");
  ClickAt(Find("缓冲后播放"));
  // The changed text shows that the wish to play was noted while the request was still held; just
  // then is the request released.
  const FrameText frame = WaitFor("缓冲完成后将播放");
  EXPECT_TRUE(frame.Has("取消加载")) << frame.text;
  Release();
  ASSERT_TRUE(FramesUntil([&] { return Engine() != nullptr && Engine()->Called("play"); }));
}

TEST_F(PlayerWindowTest, ClosingDuringPlaybackStopsAndReopeningResumes) {
  SelectAndOpen();
  ClickAt(Find("##video-play-toggle"));
  ASSERT_TRUE(FramesUntil([&] { return Engine()->Called("play"); }));
  std::shared_ptr<EngineScript> first = Engine();
  // Position and speed are changed in the engine itself, so the panel has to take them from there
  // when the window closes.
  ChangeEngine([](EngineScript& engine) {
    engine.time = 50.0;
    engine.rate = 0.5;
  });
  ImGuiWindow* window = FindGuideWindow(Host());
  const ImRect title = window->TitleBarRect();
  // The close button sits at the right end of the title bar. With the edge at 1000, a padding of 8
  // and a font size of 13, the click lands at 981.5.
  const ImVec2 close(title.Max.x - ImGui::GetStyle().FramePadding.x - window->CalcFontSize() / 2.0f - 4.0f,
                     title.GetCenter().y);
  Click(Host(), close);
  EXPECT_EQ(FindGuideWindow(Host()), nullptr);
  ASSERT_TRUE(FramesUntil([&] { return first->shutDown; }));

  Host().PressKeybind("KB_LUMORAGUIDE_TOGGLE");
  // Reopening creates a second engine, which has to receive the old position and, below, the old
  // speed.
  ASSERT_TRUE(FramesUntil([&] { return Engine() != first && Engine()->Called("seek 50.000"); }));
  EXPECT_TRUE(Engine()->Called("rate 0.500"));
}

TEST_F(PlayerWindowTest, RefusedPlayOffersTheWebsite) {
  // 412 is shown as a refusal by the site, with a way to watch there; the next test uses 502,
  // which is shown as a failed open.
  Script([](MediaDoubleControl& control) { control.refuseStatus = 412; });
  Open();
  Select(0);
  const FrameText frame = WaitFor("B 站拒绝了播放请求（412）");
  EXPECT_TRUE(frame.Has("在 B 站观看")) << frame.text;
  EXPECT_TRUE(frame.Has("重试"));
  EXPECT_FALSE(frame.Has("在 B 站打开"));  // the details hide their own page button
}

TEST_F(PlayerWindowTest, FailedOpenOffersARetryNamingTheHelperWhenItIsUnavailable) {
  Script([](MediaDoubleControl& control) {
    control.refuseStatus = 502;
    control.helperState = HelperReady;
  });
  Open();
  Select(0);
  FrameText frame = WaitFor("播放失败，可重试");
  EXPECT_TRUE(frame.Has("重新获取播放地址")) << frame.text;
  Script([](MediaDoubleControl& control) { control.helperState = HelperPreparing; });
  // A single frame is enough: the helper's state is asked for while drawing, and the text follows
  // it without a new request. A helper that is still preparing keeps the general text.
  EXPECT_TRUE(RunFrame(Host()).Has("播放失败，可重试"));
  Script([](MediaDoubleControl& control) { control.helperState = HelperUnavailable; });
  frame = RunFrame(Host());
  EXPECT_TRUE(frame.Has("网络助手未就绪，可重试")) << frame.text;
  EXPECT_TRUE(frame.Has("重新获取播放地址")) << frame.text;
  Script([](MediaDoubleControl& control) { control.refuseStatus = 0; });
  ClickAt(Find("重新获取播放地址"));
  // The retry leads to playing, unlike a plain selection, which opens paused.
  ASSERT_TRUE(FramesUntil([&] { return Engine() != nullptr && Engine()->Called("play"); }));
}

TEST_F(PlayerWindowTest, InWindowFullscreen) {
  SelectAndOpen();
  const float before = Player()->Size.x;
  ClickAt(FindAction("##fullscreen"));
  const FrameText frame = RunFrame(Host());
  EXPECT_GT(Player()->Size.x, before + 100.0f);
  EXPECT_EQ(FindGuideWindow(Host(), "video-info"), nullptr);
  ImGuiWindow* catalog = FindGuideWindow(Host(), "catalog-tree");
  // ImGui keeps a window's record after it stops being drawn, so the tree may still be found but
  // must be inactive.
  EXPECT_TRUE(catalog == nullptr || !catalog->Active);
  EXPECT_TRUE(frame.Has("视频版权归")) << frame.text;
  ClickAt(FindAction("##fullscreen"));
  EXPECT_NEAR(Player()->Size.x, before, 1.0f);
}

TEST_F(PlayerWindowTest, UnloadWhileOpeningReturnsPromptly) {
  Script([](MediaDoubleControl& control) { control.hold = true; });
  Open();
  Select(0);
  WaitFor("取消加载");
  const auto start = std::chrono::steady_clock::now();
  // The request is still on hold here, so the addon must abandon it rather than wait for an
  // answer.
  Host().Unload();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 1s);
  EXPECT_EQ(Control().playbacksOpened, 0);
  // Destroyed after the last use of Control(), which needs the module. An empty host_ also keeps
  // TearDown from unloading a second time.
  host_.reset();
}

}  // namespace
}  // namespace lumora::test
