/*
 * Checks loading the guide font into an ImGui atlas and uploading that atlas as a texture, with an
 * in-memory graphics device that counts creations and records misuse. The fonts are global state:
 * LoadFonts fills it, EnsureFontTexture ties it to one device, and ReleaseFonts clears it. One
 * fixture shares a single loaded atlas between its tests and drops just the texture after each,
 * while the other loads and releases within each test. An ImGui context must exist before the load
 * and is destroyed after the release.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "imgui.h"
#include "platform/graphics.h"
#include "shell/fonts.h"
#include "support/memory_graphics.h"
#include "support/scratch_dir.h"

namespace lumora::test {
namespace {

// Points the font lookup at another folder for the life of the object.
class FontDirectory {
 public:
  explicit FontDirectory(const std::string& folder) {
    // The old value is copied into a string, because setenv may invalidate the pointer that getenv
    // returned.
    if (const char* old = ::getenv("LUMORA_FONT_DIR")) previous_ = old;
    ::setenv("LUMORA_FONT_DIR", folder.c_str(), 1);
  }
  ~FontDirectory() {
    // An unset variable and an empty one are different states; the optional keeps them apart, so
    // the variable is unset again if it was unset before.
    if (previous_) ::setenv("LUMORA_FONT_DIR", previous_->c_str(), 1);
    else ::unsetenv("LUMORA_FONT_DIR");
  }

 private:
  std::optional<std::string> previous_;
};

// Makes a new wrapper on each call, so the tests that repeat EnsureFontTexture also show that a
// device is recognised by what lies beneath the wrapper.
platform::GraphicsDevice DeviceOf(MemoryGraphics& graphics) {
  return platform::GraphicsDevice::FromSwapChain(graphics.Interface());
}

// One atlas build for the suite: it takes a second or two.
class FontTextureTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    context_ = ImGui::CreateContext();
    loaded_ = LoadFonts();
  }
  static void TearDownTestSuite() {
    ReleaseFonts();
    ImGui::DestroyContext(context_);
  }
  // A failed load stops each test here, before it touches a missing font.
  void SetUp() override { ASSERT_TRUE(loaded_) << "the system font (fonts-noto-cjk) is needed"; }
  // The texture belongs to this test's graphics: drop it before they go.
  void TearDown() override {
    GuideFonts& fonts = Fonts();
    // This runs even when SetUp has failed, and then there may be no container. The id is cleared
    // so that the shared atlas does not keep pointing at a released texture.
    if (fonts.container != nullptr) fonts.container->SetTexID(nullptr);
    fonts.texture.Reset();
    // Forgetting the device makes the next test start with an upload of its own.
    fonts.device.Reset();
    // Checked after the releases, so a wrong release is caught as well.
    EXPECT_TRUE(graphics_.Misuse().empty());
  }

  static inline ImGuiContext* context_ = nullptr;
  static inline bool loaded_ = false;
  MemoryGraphics graphics_;
};

TEST_F(FontTextureTest, FontCoversTheGuideRangesAtSixteenPixels) {
  ImFont* font = GuideFont();
  ASSERT_NE(font, nullptr);
  EXPECT_FLOAT_EQ(font->FontSize, 16.0f);
  EXPECT_EQ(Fonts().container->TexWidth, 4096);
  for (ImFontConfig& config : Fonts().container->ConfigData) {
    EXPECT_EQ(config.OversampleH, 1);
    EXPECT_EQ(config.OversampleV, 1);
  }
  const ImWchar present[] = {
      u'A', u'\u00E9', u'\u0416', u'\u2014', u'\u3001', u'\u3042', u'\u30A2', u'\u3400', u'\u9752', u'\u5C9A',
      u'\uFF01', u'\uFF21',
      u'\uD55C', u'\u3131', u'\u1100',  // Hangul from the merged face
  };
  // The ordinary lookup returns a fallback glyph for a missing character, which would hide a gap
  // in the ranges.
  for (ImWchar c : present) EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << std::hex << c;
  const ImWchar absent[] = {u'\u20AC', u'\u0E01', u'\uA000'};  // outside every range
  for (ImWchar c : absent) EXPECT_EQ(font->FindGlyphNoFallback(c), nullptr) << std::hex << c;
}

TEST_F(FontTextureTest, UploadsTheAtlasOncePerDevice) {
  ASSERT_TRUE(EnsureFontTexture(DeviceOf(graphics_)));
  ASSERT_EQ(graphics_.Textures().size(), 1u);
  void* id = Fonts().container->TexID;
  const MemoryTexture* texture = graphics_.Find(id);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->format, LUMORA_PIXELS_RGBA8);
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  // The atlas keeps ownership of these pixels, so nothing is freed here.
  Fonts().container->GetTexDataAsRGBA32(&pixels, &width, &height);
  EXPECT_EQ(texture->width, width);
  EXPECT_EQ(texture->height, height);
  // Must hold before the memcmp below, which reads this many bytes from both buffers.
  ASSERT_EQ(texture->pixels.size(), static_cast<std::size_t>(width) * height * 4);
  EXPECT_EQ(std::memcmp(texture->pixels.data(), pixels, texture->pixels.size()), 0);

  // The common frame: nothing but a comparison.
  for (int frame = 0; frame < 5; ++frame) EXPECT_TRUE(EnsureFontTexture(DeviceOf(graphics_)));
  // Six calls so far have led to one creation.
  EXPECT_EQ(graphics_.CreateCalls(), 1);
  EXPECT_EQ(Fonts().container->TexID, id);
}

TEST_F(FontTextureTest, NewDeviceGetsItsOwnUpload) {
  ASSERT_TRUE(EnsureFontTexture(DeviceOf(graphics_)));
  const std::uintptr_t firstDevice = graphics_.DeviceId();
  graphics_.ReplaceDevice();
  ASSERT_TRUE(EnsureFontTexture(DeviceOf(graphics_)));
  EXPECT_EQ(graphics_.CreateCalls(), 2);
  ASSERT_EQ(graphics_.Textures().size(), 1u);  // the old device's texture was released
  const MemoryTexture* texture = graphics_.Find(Fonts().container->TexID);
  ASSERT_NE(texture, nullptr);
  EXPECT_NE(texture->device, firstDevice);
  EXPECT_EQ(texture->device, graphics_.DeviceId());
}

TEST_F(FontTextureTest, SmallDeviceRefusesTheWideAtlas) {
  graphics_.SetMaxTextureSide(2048);  // a feature level 9_1 device
  // The atlas is 4096 wide and the device allows 2048. The refusal comes before any creation, so
  // the count stays at 0.
  EXPECT_FALSE(EnsureFontTexture(DeviceOf(graphics_)));
  EXPECT_FALSE(EnsureFontTexture(DeviceOf(graphics_)));
  EXPECT_EQ(graphics_.CreateCalls(), 0);
  EXPECT_EQ(Fonts().container->TexID, nullptr);

  // A device that was fine before and now reports a small limit is a new device too.
  graphics_.SetMaxTextureSide(4096);
  EXPECT_FALSE(EnsureFontTexture(DeviceOf(graphics_)));  // same device: not tried again
  graphics_.ReplaceDevice();
  EXPECT_TRUE(EnsureFontTexture(DeviceOf(graphics_)));
}

TEST_F(FontTextureTest, FailedCreationIsNotRetriedOnTheSameDevice) {
  graphics_.SetFailCreation(true);
  EXPECT_FALSE(EnsureFontTexture(DeviceOf(graphics_)));
  graphics_.SetFailCreation(false);
  // Creation would work again by now, but the failure is remembered for this device. The count of
  // 1 shows that a broken device is not asked again on every frame.
  for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(EnsureFontTexture(DeviceOf(graphics_)));
  EXPECT_EQ(graphics_.CreateCalls(), 1);

  graphics_.ReplaceDevice();
  EXPECT_TRUE(EnsureFontTexture(DeviceOf(graphics_)));
  EXPECT_EQ(graphics_.CreateCalls(), 2);
}

TEST_F(FontTextureTest, NoDeviceIsNeverReady) {
  EXPECT_FALSE(EnsureFontTexture(platform::GraphicsDevice()));
  graphics_.RemoveDevice();
  EXPECT_FALSE(static_cast<bool>(DeviceOf(graphics_)));
  EXPECT_FALSE(EnsureFontTexture(DeviceOf(graphics_)));
  EXPECT_EQ(graphics_.CreateCalls(), 0);
}

TEST_F(FontTextureTest, InterfaceOfAnotherVersionIsNoDevice) {
  LumoraGraphicsInterface other = *graphics_.Interface();
  other.version = LUMORA_GRAPHICS_INTERFACE_VERSION + 1;
  EXPECT_FALSE(static_cast<bool>(platform::GraphicsDevice::FromSwapChain(&other)));
  // Starts from the intact interface again, so that the size is the one thing wrong: it is one
  // pointer too short.
  other = *graphics_.Interface();
  other.size = sizeof(LumoraGraphicsInterface) - sizeof(void*);
  EXPECT_FALSE(static_cast<bool>(platform::GraphicsDevice::FromSwapChain(&other)));
}

class FontLoadTest : public testing::Test {
 protected:
  void SetUp() override { context_ = ImGui::CreateContext(); }
  void TearDown() override {
    // Also runs after a test that has already released the fonts, so a second release has to be
    // harmless.
    ReleaseFonts();
    ImGui::DestroyContext(context_);
  }
  ImGuiContext* context_ = nullptr;
};

TEST_F(FontLoadTest, ReleaseDropsTheTextureAndTheFont) {
  MemoryGraphics graphics;
  ASSERT_TRUE(LoadFonts());
  ASSERT_TRUE(EnsureFontTexture(DeviceOf(graphics)));
  // Called while the local graphics object is alive, because the texture has to be returned to it.
  ReleaseFonts();
  EXPECT_TRUE(graphics.Textures().empty());
  EXPECT_EQ(GuideFont(), nullptr);
  EXPECT_EQ(Fonts().container, nullptr);
  EXPECT_FALSE(EnsureFontTexture(DeviceOf(graphics)));
  EXPECT_TRUE(graphics.Misuse().empty());
}

TEST_F(FontLoadTest, UnusableFontFilesGiveNoFont) {
  ScratchDir folder;
  const std::string collection = folder.File("NotoSansCJK-Regular.ttc");
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file
  };
  std::string truncated = ReadText("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc").substr(0, 64);
  const std::string single = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const Case cases[] = {
      {"missing", std::nullopt},
      {"empty", std::string()},
      {"not a font", std::string(4096, 'x')},
      {"truncated collection", truncated},
      // A single-face font has no face 2.
      {"no such face", std::filesystem::exists(single) ? ReadText(single) : std::string("ttcf")},
  };
  // Declared after the folder and so destroyed before it: the variable is restored while the
  // folder still exists.
  FontDirectory redirect(folder.Path().string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous row's file; removing a file that is not there is no error.
    std::filesystem::remove(collection);
    if (c.content) WriteText(collection, *c.content);
    EXPECT_FALSE(LoadFonts());
    EXPECT_EQ(GuideFont(), nullptr);
    EXPECT_EQ(Fonts().container, nullptr);
  }
  // The collection file as a folder is no file either.
  std::filesystem::remove(collection);
  // The name now exists but cannot be read as a font, so a check for existence alone would not be
  // enough.
  std::filesystem::create_directory(collection);
  EXPECT_FALSE(LoadFonts());
}

}  // namespace
}  // namespace lumora::test
