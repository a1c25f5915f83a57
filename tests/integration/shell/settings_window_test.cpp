// The settings file, the fonts gate and the opacity option through the addon as the host
// loads it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "support/memory_graphics.h"
#include "support/scratch_dir.h"
#include "support/test_host.h"

namespace lumora::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChineseTitle = "青岚宝典";          // drawn from "青岚宝典###LumoraGuide"
constexpr const char* kFallbackTitle = "Lumora Guide";  // drawn from "Lumora Guide###LumoraGuide"
constexpr const char* kWindowNotice = "The Lumora Guide needs the Windows Microsoft YaHei font and a Direct3D 11 device.";
constexpr const char* kOptionsNotice = "Lumora Guide needs the Windows Microsoft YaHei font and a Direct3D 11 device.";
constexpr const char* kSaveFailedNotice = "无法保存不透明度，当前调整仍然有效。";

// The legacy file is read from beside the library itself.
fs::path LegacyFile() { return fs::path(LUMORA_ADDON_PATH).parent_path() / "LumoraGuide.ini"; }

ImGuiWindow* GuideWindow(TestHost& host) {
  for (ImGuiWindow* window : host.Context()->Windows)
    if (std::strstr(window->Name, "###LumoraGuide") != nullptr && window->Active) return window;
  return nullptr;
}


// One host frame like TestHost::OptionsFrame, with the mouse where the test puts it,
// returning every text drawn in it. ImGui's text log ends with each top-level window and
// hands what it gathered to the clipboard, so the log is restarted in the options window and
// the clipboard collects it all.
struct Mouse {
  ImVec2 position{-1000.0f, -1000.0f};
  bool down = false;
};

struct FrameResult {
  std::string text;
  ImGuiID hovered = 0;
  ImGuiID slider = 0;  // the id "##opacity" has on the options page
};

void CollectText(void* userData, const char* text) { static_cast<std::string*>(userData)->append(text).append("\n"); }

FrameResult RunFrame(TestHost& host, Mouse mouse = {}) {
  FrameResult result;
  ImGui::SetCurrentContext(host.Context());
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = mouse.position;
  io.MouseDown[0] = mouse.down;
  io.SetClipboardTextFn = &CollectText;
  io.ClipboardUserData = &result.text;
  ImGui::NewFrame();
  ImGui::LogToClipboard();
  const auto renders = host.renders;
  for (const auto& [type, callback] : renders)
    if (type == 1) callback();
  ImGui::SetCurrentContext(host.Context());
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(520.0f, 400.0f));
  ImGui::Begin("Options", nullptr, ImGuiWindowFlags_NoMove);
  ImGui::LogToClipboard();
  ImGui::PushID("LumoraGuideOptions");
  result.slider = ImGui::GetID("##opacity");
  ImGui::PopID();
  for (const auto& [type, callback] : renders)
    if (type == 3) callback();
  ImGui::SetCurrentContext(host.Context());
  ImGui::End();
  ImGui::LogFinish();
  ImGui::Render();
  io.SetClipboardTextFn = nullptr;
  io.ClipboardUserData = nullptr;
  result.hovered = host.Context()->HoveredId;
  return result;
}

// The second of two frames: a window drawn for the first time shows its content from its
// second frame on.
FrameResult SettledFrame(TestHost& host) {
  RunFrame(host);
  return RunFrame(host);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The guide window's title as drawn in its title bar (the window keeps the name it was
// created with; the "###" part keeps its identity).
std::string TitleShown(const FrameResult& frame) {
  std::istringstream lines(frame.text);
  for (std::string line; std::getline(lines, line);)
    if (line == kChineseTitle || line == kFallbackTitle) return line;
  return "";
}

class SettingsWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::remove(LegacyFile());
    directory_ = (scratch_.Path() / "LumoraGuide").string();
    host_.SetAddonDirectory(directory_.c_str());
  }
  void TearDown() override {
    host_.Unload();
    fs::remove(LegacyFile());
    EXPECT_TRUE(graphics_.Misuse().empty());
  }

  fs::path SettingsFile() const { return fs::path(directory_) / "settings.ini"; }

  void LoadWithGraphics() {
    host_.SetGraphics(graphics_.Interface());
    host_.Load();
  }

  // Finds the slider by moving the mouse down the options page until ImGui hovers it.
  float SliderRow() {
    for (float y = 0.0f; y < 400.0f; y += 2.0f) {
      const FrameResult frame = RunFrame(host_, {{40.0f, y}, false});
      if (frame.hovered != 0 && frame.hovered == frame.slider) return y;
    }
    ADD_FAILURE() << "the opacity slider was not found";
    return -1.0f;
  }

  // Presses at each x in turn on the slider's row, then releases.
  std::string Drag(std::initializer_list<float> xs) {
    const float y = SliderRow();
    for (float x : xs) RunFrame(host_, {{x, y}, true});
    return RunFrame(host_, {{*(xs.end() - 1), y}, false}).text;
  }

  // Order matters: the graphics outlive the host that hands them to the addon.
  MemoryGraphics graphics_;
  ScratchDir scratch_{"settings"};
  TestHost host_;
  std::string directory_;
};

// The slider's ends: at most 360 pixels wide, starting at the options window's padding.
constexpr float kSliderLeft = 10.0f;
constexpr float kSliderRight = 360.0f;

TEST_F(SettingsWindowTest, WithoutGraphicsTheWindowShowsTheEnglishNotice) {
  host_.Load();
  host_.PressKeybind("KB_LUMORAGUIDE_TOGGLE");
  const FrameResult frame = SettledFrame(host_);
  EXPECT_EQ(TitleShown(frame), kFallbackTitle);
  EXPECT_TRUE(Contains(frame.text, kWindowNotice)) << frame.text;
  EXPECT_TRUE(Contains(frame.text, kOptionsNotice)) << frame.text;
  EXPECT_FALSE(Contains(frame.text, "播放显示"));
}

TEST_F(SettingsWindowTest, WithDeviceAndFontTheWindowIsChinese) {
  LoadWithGraphics();
  host_.PressKeybind("KB_LUMORAGUIDE_TOGGLE");
  const FrameResult frame = SettledFrame(host_);
  EXPECT_EQ(TitleShown(frame), kChineseTitle);
  EXPECT_FALSE(Contains(frame.text, "needs the Windows"));
  EXPECT_TRUE(Contains(frame.text, "播放显示")) << frame.text;
  EXPECT_TRUE(Contains(frame.text, "不透明度 100%")) << frame.text;
  EXPECT_FALSE(Contains(frame.text, kSaveFailedNotice));

  // The window draws with the atlas uploaded to the device.
  ASSERT_EQ(graphics_.Textures().size(), 1u);
  void* atlas = graphics_.Textures().begin()->first;
  ImGuiWindow* window = GuideWindow(host_);
  ASSERT_NE(window, nullptr);
  const ImVector<ImDrawCmd>& commands = window->DrawList->CmdBuffer;
  EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [&](const ImDrawCmd& c) { return c.TextureId == atlas; }));

  host_.Frame(5);
  EXPECT_EQ(graphics_.CreateCalls(), 1);
  host_.Unload();
  EXPECT_TRUE(graphics_.Textures().empty());
}

TEST_F(SettingsWindowTest, DevicesThatCannotTakeTheAtlas) {
  graphics_.SetMaxTextureSide(2048);  // feature level 9_1: the 4096-wide atlas does not fit
  LoadWithGraphics();
  host_.PressKeybind("KB_LUMORAGUIDE_TOGGLE");
  FrameResult frame = SettledFrame(host_);
  EXPECT_EQ(TitleShown(frame), kFallbackTitle);
  EXPECT_TRUE(Contains(frame.text, kWindowNotice));
  EXPECT_TRUE(Contains(frame.text, kOptionsNotice));
  EXPECT_EQ(graphics_.CreateCalls(), 0);

  // The host makes a bigger device: the atlas goes up.
  graphics_.SetMaxTextureSide(16384);
  graphics_.ReplaceDevice();
  frame = RunFrame(host_);
  EXPECT_EQ(TitleShown(frame), kChineseTitle);
  EXPECT_EQ(graphics_.CreateCalls(), 1);

  // A device where the upload fails: the notice, and no retry on that device.
  graphics_.SetFailCreation(true);
  graphics_.ReplaceDevice();
  frame = RunFrame(host_);
  EXPECT_EQ(TitleShown(frame), kFallbackTitle);
  EXPECT_TRUE(graphics_.Textures().empty());  // the old device's texture went with it
  graphics_.SetFailCreation(false);
  for (int i = 0; i < 3; ++i) frame = RunFrame(host_);
  EXPECT_EQ(TitleShown(frame), kFallbackTitle);
  EXPECT_EQ(graphics_.CreateCalls(), 2);

  // Device lost and recreated.
  graphics_.ReplaceDevice();
  frame = RunFrame(host_);
  EXPECT_EQ(TitleShown(frame), kChineseTitle);
  EXPECT_EQ(graphics_.CreateCalls(), 3);
  graphics_.ReplaceDevice();
  frame = RunFrame(host_);
  EXPECT_EQ(TitleShown(frame), kChineseTitle);
  EXPECT_EQ(graphics_.CreateCalls(), 4);
  EXPECT_EQ(graphics_.Textures().size(), 1u);

  // No device at all.
  graphics_.RemoveDevice();
  frame = RunFrame(host_);
  EXPECT_EQ(TitleShown(frame), kFallbackTitle);
}

// Alpha the guide window's vertices are drawn with at most: 255 x opacity / 100.
int MaxVertexAlpha(TestHost& host) {
  ImGuiWindow* window = GuideWindow(host);
  if (window == nullptr) return -1;
  int alpha = 0;
  for (const ImDrawVert& v : window->DrawList->VtxBuffer)
    alpha = std::max<int>(alpha, (v.col >> IM_COL32_A_SHIFT) & 0xFF);
  return alpha;
}

TEST_F(SettingsWindowTest, OpacityComesFromTheSettingsFile) {
  fs::create_directories(directory_);
  WriteText(SettingsFile(), "[Display]\r\nOpacity = 60 \r\n");
  LoadWithGraphics();
  host_.PressKeybind("KB_LUMORAGUIDE_TOGGLE");
  const FrameResult frame = SettledFrame(host_);
  EXPECT_TRUE(Contains(frame.text, "不透明度 60%")) << frame.text;
  EXPECT_EQ(MaxVertexAlpha(host_), 153);

  // Unchanged: unload writes nothing.
  host_.Unload();
  EXPECT_EQ(ReadText(SettingsFile()), "[Display]\r\nOpacity = 60 \r\n");
}

TEST_F(SettingsWindowTest, LegacyValueCarriesOverAndIsSavedOnlyAfterAChange) {
  WriteText(LegacyFile(), "[Browser]\nOpacity=45\n");
  LoadWithGraphics();
  EXPECT_TRUE(Contains(SettledFrame(host_).text, "不透明度 45%"));
  host_.Unload();
  EXPECT_FALSE(fs::exists(SettingsFile()));

  host_.Load();
  const std::string text = Drag({kSliderLeft});
  EXPECT_TRUE(Contains(text, "不透明度 20%")) << text;
  EXPECT_EQ(ReadText(SettingsFile()), "[Display]\nOpacity=20\n");
  // The legacy file is never written.
  EXPECT_EQ(ReadText(LegacyFile()), "[Browser]\nOpacity=45\n");

  // The settings file now wins over the legacy file.
  host_.Unload();
  host_.Load();
  EXPECT_TRUE(Contains(SettledFrame(host_).text, "不透明度 20%"));
}

TEST_F(SettingsWindowTest, ReleasingTheSliderSavesOnlyAChangedValue) {
  LoadWithGraphics();
  host_.PressKeybind("KB_LUMORAGUIDE_TOGGLE");
  RunFrame(host_);
  EXPECT_EQ(MaxVertexAlpha(host_), 255);

  EXPECT_TRUE(Contains(Drag({kSliderRight, kSliderLeft}), "不透明度 20%"));
  EXPECT_EQ(ReadText(SettingsFile()), "[Display]\nOpacity=20\n");
  // The window follows at once.
  EXPECT_EQ(MaxVertexAlpha(host_), 51);

  // An edit that ends on the saved value, and a click that changes nothing: no write.
  fs::remove(SettingsFile());
  Drag({kSliderLeft, kSliderRight, kSliderLeft});
  Drag({kSliderLeft});
  EXPECT_FALSE(fs::exists(SettingsFile()));

  EXPECT_TRUE(Contains(Drag({kSliderRight}), "不透明度 100%"));
  EXPECT_EQ(ReadText(SettingsFile()), "[Display]\nOpacity=100\n");
}

TEST_F(SettingsWindowTest, RelativeDirectoryMeansEverySaveFails) {
  host_.SetAddonDirectory("addons/LumoraGuide");
  LoadWithGraphics();
  EXPECT_FALSE(Contains(SettledFrame(host_).text, kSaveFailedNotice));
  const std::string text = Drag({kSliderLeft});
  // The adjusted value keeps working; the notice says it was not saved.
  EXPECT_TRUE(Contains(text, "不透明度 20%")) << text;
  EXPECT_TRUE(Contains(text, kSaveFailedNotice)) << text;
  EXPECT_FALSE(fs::exists("addons"));
}

TEST_F(SettingsWindowTest, UnwritableDirectoryShowsTheNoticeUntilASaveWorks) {
  // A file where the addon directory should be.
  WriteText(directory_, "");
  LoadWithGraphics();
  EXPECT_TRUE(Contains(Drag({kSliderLeft}), kSaveFailedNotice));
  fs::remove(directory_);
  // Back at the value last saved: nothing to write, so nothing clears the notice yet.
  EXPECT_TRUE(Contains(Drag({kSliderRight}), kSaveFailedNotice));
  EXPECT_FALSE(fs::exists(SettingsFile()));
  const std::string text = Drag({kSliderLeft});
  EXPECT_FALSE(Contains(text, kSaveFailedNotice)) << text;
  EXPECT_EQ(ReadText(SettingsFile()), "[Display]\nOpacity=20\n");
}

}  // namespace
}  // namespace lumora::test
