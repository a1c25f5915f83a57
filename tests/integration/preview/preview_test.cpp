// The preview host as a user runs it: a separate process, headless under Xvfb, writing a PNG.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "support/process.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using lumora::test::RunProcess;
using RunResult = lumora::test::ProcessResult;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool HaveXvfbRun() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
    if (access((std::string(dir) + "/xvfb-run").c_str(), X_OK) == 0) return true;
  return false;
}

struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};

bool LoadPng(const fs::path& path, Image& image) {
  int channels = 0;
  unsigned char* pixels = stbi_load(path.c_str(), &image.width, &image.height, &channels, 3);
  if (pixels == nullptr) return false;
  image.rgb.assign(pixels, pixels + static_cast<std::size_t>(image.width) * image.height * 3);
  stbi_image_free(pixels);
  return true;
}

std::size_t DistinctColours(const Image& image) {
  std::set<unsigned> colours;
  for (std::size_t i = 0; i + 2 < image.rgb.size(); i += 3)
    colours.insert(image.rgb[i] << 16 | image.rgb[i + 1] << 8 | image.rgb[i + 2]);
  return colours.size();
}

class PreviewTest : public ::testing::Test {
 protected:

  // The preview under its own X server; skips the test when there is none to start.
  RunResult RunHeadless(std::vector<std::string> args) {
    std::vector<std::string> command = {"xvfb-run", "-a", LUMORA_PREVIEW_PATH, "--headless",
                                        "--data-dir", (dir_ / "data").string()};
    command.insert(command.end(), args.begin(), args.end());
    return RunProcess(command);
  }

  lumora::test::ScratchDir scratch_{"preview-test"};
  const fs::path dir_ = scratch_.Path();
};

#define REQUIRE_XVFB() \
  if (!HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed (scripts/setup installs xvfb)"

TEST_F(PreviewTest, HeadlessRunWritesScreenshotOfRequestedSizeAndPrintsTheAddonLog) {
  REQUIRE_XVFB();
  const fs::path shot = dir_ / "shot.png";
  const RunResult run = RunHeadless({"--open", "--frames", "10", "--size", "640x400", "--screenshot", shot});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  Image image;
  ASSERT_TRUE(LoadPng(shot, image)) << "no readable PNG at " << shot;
  EXPECT_EQ(image.width, 640);
  EXPECT_EQ(image.height, 400);
  // Windows, text and icons: far more than a cleared background.
  EXPECT_GT(DistinctColours(image), 16u);

  EXPECT_NE(run.out.find("[3] LumoraGuide: native guide loaded"), std::string::npos) << run.out;
}

std::size_t ChangedPixels(const Image& a, const Image& b) {
  std::size_t changed = 0;
  for (std::size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3)
    if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2]) ++changed;
  return changed;
}

// The toggle key bind is registered without a default, so the host puts it on F7; --open
// presses it directly. Only those open the guide window.
TEST_F(PreviewTest, OpenAndTheToggleKeyOpenTheGuideWindow) {
  REQUIRE_XVFB();
  auto shoot = [&](const std::string& name, std::vector<std::string> args, Image& image) {
    const fs::path shot = dir_ / (name + ".png");
    args.insert(args.end(), {"--frames", "5", "--no-options", "--screenshot", shot.string()});
    const RunResult run = RunHeadless(args);
    ASSERT_EQ(run.exitCode, 0) << name << "\n" << run.err;
    ASSERT_TRUE(LoadPng(shot, image)) << name;
  };
  Image closed;
  shoot("closed", {}, closed);
  ASSERT_FALSE(closed.rgb.empty());

  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"open", {"--open"}, true},
      {"f7", {"--press", "F7"}, true},
      {"f7-lower-case", {"--press", "f7"}, true},
      {"f8", {"--press", "F8"}, false},
      {"shift-f7", {"--press", "SHIFT+F7"}, false},
      {"passthrough", {"--press", "ALT+SHIFT+P"}, false},
  };
  for (const Case& c : cases) {
    Image image;
    shoot(c.name, c.args, image);
    ASSERT_EQ(image.rgb.size(), closed.rgb.size()) << c.name;
    const std::size_t changed = ChangedPixels(closed, image);
    if (c.opens) {
      // The guide window covers a large part of the 1280x800 frame once it is open.
      EXPECT_GT(changed, closed.rgb.size() / 3 / 10) << c.name;
    } else {
      EXPECT_EQ(changed, 0u) << c.name;
    }
  }
}

// At 400 wide the guide window (first shown at 60,60) fills the frame's right part, where the
// host's Options window starts (top right, 280 x 320): the guide must stay in front of it.
TEST_F(PreviewTest, OptionsWindowDoesNotCoverTheGuideWindowOnANarrowFrame) {
  REQUIRE_XVFB();
  auto shoot = [&](const std::string& name, const std::string& optionsSwitch, Image& image) {
    const fs::path shot = dir_ / (name + ".png");
    std::vector<std::string> args = {"--open", "--frames", "5", "--size", "400x600", "--screenshot", shot.string()};
    if (!optionsSwitch.empty()) args.push_back(optionsSwitch);
    const RunResult run = RunHeadless(args);
    ASSERT_EQ(run.exitCode, 0) << name << "\n" << run.err;
    ASSERT_TRUE(LoadPng(shot, image)) << name;
  };
  Image without;
  Image with;
  shoot("without-options", "--no-options", without);
  shoot("with-options", "", with);
  ASSERT_EQ(without.width, 400);
  ASSERT_EQ(with.rgb.size(), without.rgb.size());
  // Where the two meet: inside the guide window and inside the Options window's place.
  std::size_t changed = 0;
  std::size_t total = 0;
  for (int y = 64; y < 320; ++y) {
    for (int x = 116; x < 390; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * 400 + x) * 3;
      ++total;
      if (with.rgb[i] != without.rgb[i] || with.rgb[i + 1] != without.rgb[i + 1] || with.rgb[i + 2] != without.rgb[i + 2])
        ++changed;
    }
  }
  // Text that arrives a frame earlier or later may differ; a window on top changes most of it.
  EXPECT_LT(changed, total / 20) << changed << " of " << total << " pixels differ";
}

TEST_F(PreviewTest, ScreenshotThatCannotBeWrittenFailsTheRun) {
  REQUIRE_XVFB();
  const RunResult run = RunHeadless({"--frames", "2", "--screenshot", (dir_ / "missing" / "shot.png").string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
}

// Refused before any window opens, so these need no X server.
TEST_F(PreviewTest, BadCommandLinesAreRefusedWithAReason) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {{"--size", "0x600"}, 2, "--size"},
      {{"--size", "800"}, 2, "--size"},
      {{"--size", "800x600x2"}, 2, "--size"},
      {{"--frames", "-3"}, 2, "--frames"},
      {{"--frames"}, 2, "needs a value"},
      {{"--headless"}, 2, "--headless needs --frames"},
      {{"--screenshot", "x.png"}, 2, "--screenshot needs --frames"},
      {{"--fullscreen"}, 2, "unknown argument"},
      {{"--press", "ALT+"}, 2, "--press"},
      {{"--press", "HYPER+K"}, 2, "--press"},
      {{"--addon", "/nonexistent/liblumora_guide.so", "--frames", "1"}, 1, "/nonexistent/liblumora_guide.so"},
      {{"--addon", "libm.so.6", "--frames", "1"}, 1, "does not export GetAddonDef"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> command = {LUMORA_PREVIEW_PATH};
    command.insert(command.end(), c.args.begin(), c.args.end());
    const RunResult run = RunProcess(command);
    std::string joined;
    for (const auto& arg : c.args) joined += arg + " ";
    EXPECT_EQ(run.exitCode, c.exitCode) << joined;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << joined << "\n" << run.err;
  }
}

}  // namespace
