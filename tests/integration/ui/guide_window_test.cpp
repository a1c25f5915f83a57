// The guide window as the host runs it: a scripted catalog server behind the production host
// names, the addon loaded with graphics (so its fonts and panels are drawn), and frames whose
// windows, items and texts are read from the host's ImGui context.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "integration/catalog/catalog_server_script.h"
#include "support/memory_graphics.h"
#include "window_probe.h"
#include "support/scratch_dir.h"

namespace lumora::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kLongTitle = "一个非常非常非常非常非常非常非常非常非常非常非常长的视频标题，在列表里放不下";

// Three collections: a title that matches "raid", one whose videos carry the Latin words,
// and an empty one.
CatalogSnapshot ServedCatalog() {
  CatalogSnapshot catalog;
  catalog.categories = {{CollectionId(1), "Raid 攻略", 2}, {CollectionId(2), "碎层 Fractals", 3},
                        {CollectionId(3), "空的选集", 0}};
  catalog.entries[CollectionId(1)] = {{EntrySlug(1, 0), "Vale Guardian 速通", 0},
                                      {EntrySlug(1, 1), "Gorseval 机制", 0}};
  catalog.entries[CollectionId(2)] = {{EntrySlug(2, 0), "Deepstone 深石", 0},
                                      {EntrySlug(2, 1), "攻城 guardian build", 0},
                                      {EntrySlug(2, 2), kLongTitle, 0}};
  catalog.entries[CollectionId(3)] = {};
  return catalog;
}

std::string GuideText(const std::string& collection, const std::string& slug, const std::string& title,
                      const std::string& creator, const std::string& time, int parts) {
  nlohmann::json list = nlohmann::json::array();
  for (int p = 1; p <= parts; ++p) list.push_back({{"partNo", p}, {"partTitle", "第" + std::to_string(p) + "段"}});
  return nlohmann::json{{"category", collection},
                        {"slug", slug},
                        {"sourceType", "bilibili-authorized"},
                        {"title", title},
                        {"description", "先看前半段，再看实战。"},
                        {"bilibili",
                         {{"bvid", "BV" + slug.substr(11)},
                          {"creatorName", creator},
                          {"publicationTime", time},
                          {"parts", list}}}}
      .dump();
}

class GuideWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!ScriptedServer::InSandbox(&why)) GTEST_SKIP() << why;
    scratch_ = std::make_unique<ScratchDir>("window");
    dir_ = scratch_->Path();
    script_.Serve(ServedCatalog());
    script_.Install(server_);
    ASSERT_TRUE(server_.Start(&why)) << why;
  }
  void TearDown() override {
    if (host_) host_->Unload();
    host_.reset();
    server_.Stop();
    scratch_.reset();
  }

  void Load(const char* library = LUMORA_ADDON_PATH) {
    host_ = std::make_unique<TestHost>(library);
    host_->SetGraphics(graphics_.Interface());
    host_->SetAddonDirectory(dir_.c_str());
    host_->Load();
  }
  TestHost& Host() { return *host_; }

  // Opens the window and runs frames until the served catalog is shown.
  FrameText OpenWithServedCatalog() {
    Host().PressKeybind("KB_LUMORAGUIDE_TOGGLE");
    return WaitFor("3 个");
  }

  // Runs frames until the frame's text holds `text` (at most 20 s).
  FrameText WaitFor(std::string_view text, FrameInput input = {}) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    FrameText frame;
    while (std::chrono::steady_clock::now() < end) {
      frame = RunFrame(Host(), input);
      if (frame.Has(text)) return frame;
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "never drawn: " << text << "\nlast frame:\n" << frame.text;
    return frame;
  }

  ImGuiWindow* Tree() { return FindGuideWindow(Host(), "tree-results"); }

  // Clicks a category's row (found by hovering), which toggles it.
  void ClickCategory(const std::string& category) {
    const auto at = FindItem(Host(), "tree-results", BranchId(Tree(), category));
    ASSERT_TRUE(at) << category;
    Click(Host(), *at);
  }
  FrameText ClickVideo(const std::string& category, const std::string& slug) {
    const auto at = FindItem(Host(), "tree-results", VideoId(Tree(), category, slug));
    EXPECT_TRUE(at) << slug;
    return at ? Click(Host(), *at) : FrameText{};
  }
  void TypeSearch(const std::string& text) {
    ImGuiWindow* panel = FindGuideWindow(Host(), "catalog-tree");
    ASSERT_NE(panel, nullptr);
    const auto at = FindItem(Host(), "catalog-tree", IdIn(panel->ID, "##search"));
    ASSERT_TRUE(at);
    Click(Host(), *at);
    FrameInput typing = MouseAt(*at);
    typing.typed = text;
    RunFrame(Host(), typing);
  }

  std::size_t GuideRequests(const std::string& slug) {
    std::size_t count = 0;
    for (const ScriptedRequest& request : server_.Requests())
      if (request.path.find(slug) != std::string::npos) ++count;
    return count;
  }

  MemoryGraphics graphics_;  // outlives the host
  ScriptedServer server_;
  CatalogServerScript script_;
  std::unique_ptr<TestHost> host_;
  std::unique_ptr<ScratchDir> scratch_;
  fs::path dir_;
};

TEST_F(GuideWindowTest, CatalogColumnBesideOrAboveThePlayer) {
  Load();
  OpenWithServedCatalog();
  struct Case {
    float width;
    bool stacked;
    float catalogWidth;  // content width = window width - 2 x 14 padding
  };
  const Case cases[] = {
      {920.0f, false, 0.3f * 892.0f},
      {700.0f, false, 222.0f},  // 0.3 x 672 = 201.6, clamped up
      {600.0f, false, 0.39f * 572.0f},
      {400.0f, true, 372.0f},
  };
  for (const Case& c : cases) {
    ImGui::SetCurrentContext(Host().Context());
    ImGui::SetWindowSize("###LumoraGuide", ImVec2(c.width, 600.0f));
    RunFrame(Host());
    RunFrame(Host());
    ImGuiWindow* catalog = FindGuideWindow(Host(), "catalog-tree");
    ImGuiWindow* player = FindGuideWindow(Host(), "player");
    ASSERT_NE(catalog, nullptr);
    ASSERT_NE(player, nullptr);
    EXPECT_NEAR(catalog->Size.x, c.catalogWidth, 1.0f) << c.width;  // child sizes are floored
    if (c.stacked) {
      EXPECT_GE(player->Pos.y, catalog->Pos.y + catalog->Size.y) << c.width;
      EXPECT_NEAR(player->Pos.x, catalog->Pos.x, 0.5f);
    } else {
      EXPECT_NEAR(player->Pos.y, catalog->Pos.y, 0.5f) << c.width;
      EXPECT_GE(player->Pos.x, catalog->Pos.x + catalog->Size.x) << c.width;
    }
  }
  // The window style is popped exactly: nothing is left on the host's stacks.
  EXPECT_EQ(Host().Context()->StyleVarStack.Size, 0);
  EXPECT_EQ(Host().Context()->ColorStack.Size, 0);
  EXPECT_EQ(Host().Context()->FontStack.Size, 0);
}

TEST_F(GuideWindowTest, SearchFiltersTheTreeAndOpensCollectionsOfMatchingVideos) {
  Load();
  FrameText frame = OpenWithServedCatalog();
  // Rows: title and count; all collections closed.
  EXPECT_TRUE(frame.Has("Raid 攻略 2")) << frame.text;
  EXPECT_TRUE(frame.Has("碎层 Fractals 3"));
  EXPECT_FALSE(frame.Has("Vale Guardian")) << frame.text;
  EXPECT_FALSE(BranchOpen(Tree(), CollectionId(1)));

  TypeSearch("  GUARDIAN ");
  frame = RunFrame(Host());
  // Both collections hold a matching video: forced open, listing only that video.
  EXPECT_TRUE(BranchOpen(Tree(), CollectionId(1)));
  EXPECT_TRUE(BranchOpen(Tree(), CollectionId(2)));
  EXPECT_TRUE(frame.Has("Vale Guardian 速通")) << frame.text;
  EXPECT_TRUE(frame.Has("攻城 guardian build"));
  EXPECT_FALSE(frame.Has("Gorseval"));
  EXPECT_FALSE(frame.Has("Deepstone"));
  EXPECT_FALSE(frame.Has("空的选集"));

  // A collection title match lists the collection, not forced open.
  RunFrame(Host(), SelectAll());
  frame = RunFrame(Host(), Typing("碎层"));
  EXPECT_TRUE(frame.Has("碎层 Fractals 3")) << frame.text;
  EXPECT_FALSE(frame.Has("Raid 攻略"));

  RunFrame(Host(), SelectAll());
  frame = RunFrame(Host(), Typing("nothing like this"));
  EXPECT_TRUE(frame.Has("没有匹配的选集或视频")) << frame.text;
}

TEST_F(GuideWindowTest, EmptyCollectionAndLongTitle) {
  Load();
  OpenWithServedCatalog();
  ClickCategory(CollectionId(3));
  EXPECT_TRUE(RunFrame(Host()).Has("暂无视频"));
  ClickCategory(CollectionId(3));

  ClickCategory(CollectionId(2));
  ImGui::SetCurrentContext(Host().Context());
  ImGui::SetWindowSize("###LumoraGuide", ImVec2(920.0f, 600.0f));
  const auto at = FindItem(Host(), "tree-results", VideoId(Tree(), CollectionId(2), EntrySlug(2, 2)));
  ASSERT_TRUE(at);
  // Hovering the cut row shows the whole title in a tooltip.
  RunFrame(Host(), MouseAt(*at));
  bool tooltip = false;
  for (ImGuiWindow* window : Host().Context()->Windows)
    tooltip = tooltip || (window->Active && (window->Flags & ImGuiWindowFlags_Tooltip));
  EXPECT_TRUE(tooltip);
  // A short row shows none.
  const auto shortRow = FindItem(Host(), "tree-results", VideoId(Tree(), CollectionId(2), EntrySlug(2, 0)));
  ASSERT_TRUE(shortRow);
  RunFrame(Host(), MouseAt(*shortRow));
  for (ImGuiWindow* window : Host().Context()->Windows)
    EXPECT_FALSE(window->Active && (window->Flags & ImGuiWindowFlags_Tooltip));
}

TEST_F(GuideWindowTest, SelectingAVideoLoadsItsDetails) {
  const std::string category = CollectionId(1);
  const std::string slug = EntrySlug(1, 0);
  script_.ServeGuideText(category, slug,
                         GuideText(category, slug, "Vale Guardian 速通", "青岚攻略组", "2024-05-01T20:15:00+08:00", 2));
  Load();
  OpenWithServedCatalog();
  ClickCategory(category);
  FrameText frame = ClickVideo(category, slug);
  frame = WaitFor("在 B 站打开");
  // Header: collection, title, creator and the date of the ISO time; below the player: the
  // part chooser, the button and the rights notice, the description.
  EXPECT_TRUE(frame.Has("Raid 攻略\n")) << frame.text;
  EXPECT_TRUE(frame.Has("青岚攻略组  ·  2024-05-01\n"));
  EXPECT_TRUE(frame.Has("P1  第1段"));
  EXPECT_TRUE(frame.Has("视频版权归「青岚攻略组」所有"));
  EXPECT_TRUE(frame.Has("视频简介"));
  EXPECT_TRUE(frame.Has("先看前半段，再看实战。"));
  EXPECT_NE(FindGuideWindow(Host(), "video-info"), nullptr);
  EXPECT_EQ(GuideRequests(slug), 1u);

  // Clicking the loaded video again asks for nothing.
  ClickVideo(category, slug);
  RunFrame(Host());
  EXPECT_EQ(GuideRequests(slug), 1u);
  EXPECT_FALSE(HasLogLine(Host().logs, "operation=detail"));
}

TEST_F(GuideWindowTest, FailedDetailReadsAndRetry) {
  const std::string category = CollectionId(2);
  const std::string missing = EntrySlug(2, 0);  // not served: 404
  const std::string broken = EntrySlug(2, 1);
  script_.ServeGuide(category, broken, {1}, nullptr, 500);
  Load();
  OpenWithServedCatalog();
  ClickCategory(category);

  ClickVideo(category, missing);
  FrameText frame = WaitFor("此视频已不可用。");
  RunFrame(Host());  // the log reaches the host at the start of a frame
  EXPECT_TRUE(HasLogLine(Host().logs, "catalog operation=detail stage=")) << frame.text;
  EXPECT_TRUE(HasLogLine(Host().logs, "status=404"));

  ClickVideo(category, broken);
  frame = WaitFor("视频信息加载失败。");
  EXPECT_TRUE(frame.Has("重试"));
  EXPECT_EQ(GuideRequests(broken), 1u);
  // A click on the failed video loads it again; so does the header's retry button.
  ClickVideo(category, broken);
  WaitFor("视频信息加载失败。");
  EXPECT_EQ(GuideRequests(broken), 2u);

  script_.ServeGuideText(category, broken, GuideText(category, broken, "攻城 guardian build", "", "2024-01-01", 1));
  ImGuiWindow* player = FindGuideWindow(Host(), "player");
  ASSERT_NE(player, nullptr);
  const auto retry = FindItem(Host(), "player", IdIn(player->ID, "重试"), 24.0f);
  ASSERT_TRUE(retry);
  Click(Host(), *retry);
  frame = WaitFor("在 B 站打开");
  EXPECT_EQ(GuideRequests(broken), 3u);
  // No creator: the meta line is the date alone and the notice names nobody. One part: no chooser.
  EXPECT_TRUE(frame.Has("\n2024-01-01\n")) << frame.text;
  EXPECT_TRUE(frame.Has("视频版权归原 UP 主所有"));
  EXPECT_FALSE(frame.Has("P1  第1段"));
}

TEST_F(GuideWindowTest, ClosingCancelsTheDetailReadAndReopeningAsksAgain) {
  const std::string category = CollectionId(1);
  const std::string slug = EntrySlug(1, 1);
  Gate gate;
  script_.ServeGuide(category, slug, {1, 2}, &gate);
  Load();
  OpenWithServedCatalog();
  ClickCategory(category);
  ClickVideo(category, slug);
  EXPECT_TRUE(RunFrame(Host()).Has("正在加载视频信息…"));
  ASSERT_TRUE(gate.WaitArrived());

  // Close with the title bar's close button.
  ImGuiWindow* window = FindGuideWindow(Host());
  ASSERT_NE(window, nullptr);
  const ImRect title = window->TitleBarRect();
  const ImVec2 close(title.Max.x - ImGui::GetStyle().FramePadding.x - window->CalcFontSize() / 2.0f - 4.0f,
                     title.GetCenter().y);
  RunFrame(Host(), MouseAt(close));
  ASSERT_EQ(Host().Context()->HoveredId, window->GetID("#CLOSE"));
  Click(Host(), close);
  EXPECT_EQ(FindGuideWindow(Host()), nullptr);
  gate.Release();
  for (int i = 0; i < 50; ++i) {
    RunFrame(Host());
    std::this_thread::sleep_for(10ms);
  }
  // The cancelled read is dropped without a log line.
  EXPECT_FALSE(HasLogLine(Host().logs, "operation=detail"));
  EXPECT_EQ(GuideRequests(slug), 1u);

  // The next visit asks again, since no answer was recorded.
  Host().PressKeybind("KB_LUMORAGUIDE_TOGGLE");
  const FrameText frame = WaitFor("在 B 站打开");
  EXPECT_EQ(GuideRequests(slug), 2u);
  EXPECT_TRUE(frame.Has("Gorseval 机制")) << frame.text;  // the selection survived
}

TEST_F(GuideWindowTest, PassthroughAndTheOptionsButton) {
  Load();
  OpenWithServedCatalog();
  ImGuiWindow* window = FindGuideWindow(Host());
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->Flags & ImGuiWindowFlags_NoMouseInputs);
  FrameText frame = RunFrame(Host(), WithOptions());
  EXPECT_TRUE(frame.Has("鼠标透传快捷键"));
  EXPECT_TRUE(frame.Has("在 Nexus 的按键绑定中设置。默认 Alt+Shift+P。"));
  EXPECT_TRUE(frame.Has("KB_LUMORAGUIDE_MOUSE_PASSTHROUGH"));
  EXPECT_FALSE(frame.Has("恢复宝典鼠标交互"));

  Host().PressKeybind("KB_LUMORAGUIDE_MOUSE_PASSTHROUGH");
  frame = RunFrame(Host(), WithOptions());
  EXPECT_TRUE(frame.Has("鼠标透传已开启 · 按 Nexus 中绑定的快捷键 恢复交互")) << frame.text;
  EXPECT_TRUE(frame.Has("恢复宝典鼠标交互"));
  window = FindGuideWindow(Host());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->Flags & ImGuiWindowFlags_NoMouseInputs);
  EXPECT_TRUE(FindGuideWindow(Host(), "tree-results")->Flags & ImGuiWindowFlags_NoMouseInputs);

  // The options page's button: the next frame focuses the window and ends passthrough.
  ImGuiWindow* options = nullptr;
  for (ImGuiWindow* w : Host().Context()->Windows)
    if (std::strcmp(w->Name, "Options") == 0) options = w;
  ASSERT_NE(options, nullptr);
  ImGui::SetCurrentContext(Host().Context());
  const ImGuiID button = IdIn(IdIn(options->ID, "LumoraGuideOptions"), "恢复宝典鼠标交互");
  std::optional<ImVec2> at;
  for (float y = options->InnerRect.Min.y; y < options->InnerRect.Max.y && !at; y += 4.0f) {
    RunFrame(Host(), WithOptions(MouseAt({40.0f, y})));
    if (Host().Context()->HoveredId == button) at = ImVec2(40.0f, y);
  }
  ASSERT_TRUE(at);
  for (bool down : {false, true, false}) RunFrame(Host(), WithOptions(MouseAt(*at, down)));
  frame = RunFrame(Host(), WithOptions());
  EXPECT_FALSE(frame.Has("鼠标透传已开启"));
  EXPECT_FALSE(frame.Has("恢复宝典鼠标交互"));
  window = FindGuideWindow(Host());
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->Flags & ImGuiWindowFlags_NoMouseInputs);
  EXPECT_EQ(Host().Context()->NavWindow, window);

  // The toggle key never closes the window and also ends passthrough.
  Host().PressKeybind("KB_LUMORAGUIDE_MOUSE_PASSTHROUGH");
  RunFrame(Host());
  Host().PressKeybind("KB_LUMORAGUIDE_TOGGLE");
  frame = RunFrame(Host());
  EXPECT_NE(FindGuideWindow(Host()), nullptr);
  EXPECT_FALSE(frame.Has("鼠标透传已开启"));
}

TEST_F(GuideWindowTest, EmptyCatalog) {
  script_.Serve(CatalogSnapshot{});
  Load(LUMORA_ADDON_BARE_PATH);  // no seed: the served empty catalog is the first one
  Host().PressKeybind("KB_LUMORAGUIDE_TOGGLE");
  const FrameText frame = WaitFor("暂无选集");
  EXPECT_FALSE(frame.Has(" 个"));
}

// No cache, no seed and no catalog server: loading, then the retry.
class GuideWindowOfflineTest : public GuideWindowTest {
 protected:
  void SetUp() override {
    std::string why;
    if (!ScriptedServer::InSandbox(&why)) GTEST_SKIP() << why;
    scratch_ = std::make_unique<ScratchDir>("window");
    dir_ = scratch_->Path();
  }
};

TEST_F(GuideWindowOfflineTest, LoadingThenRetry) {
  Load(LUMORA_ADDON_BARE_PATH);
  Host().PressKeybind("KB_LUMORAGUIDE_TOGGLE");
  FrameText frame = RunFrame(Host());
  frame = RunFrame(Host());
  EXPECT_TRUE(frame.Has("正在读取目录…") || frame.Has("选集加载失败。")) << frame.text;
  frame = WaitFor("选集加载失败。");
  EXPECT_TRUE(frame.Has("重试"));
  EXPECT_FALSE(frame.Has("正在读取目录…"));
}

}  // namespace
}  // namespace lumora::test
