/*
 * Runs the preview host as a child process and turns the screenshots it leaves on disk into pixels
 * that tests can count and compare. SetUp gives each test its own scratch directory; the run
 * methods write the input script there, build the command line and hand back the finished
 * process's result. Shot then decodes a PNG from the same directory, so it has to follow the run
 * that wrote it. Images are packed RGB, three bytes a pixel, and the colour count and the
 * comparison both read them through Image::At.
 */
#include "preview_run.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace lumora::test {

namespace fs = std::filesystem;

bool HaveXvfbRun() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  // Empty PATH entries are skipped, so the current directory is not searched on their account.
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/xvfb-run").c_str(), X_OK) == 0) return true;
  return false;
}

std::string DevServerUnavailable() {
#ifndef LUMORA_DEVSERVER_PATH
  return "lumora-devserver is not part of this build";
#else
  // A non-empty reason wins even when LUMORA_NETNS is 1.
  if (const char* why = std::getenv("LUMORA_NETNS_UNAVAILABLE"); why != nullptr && why[0] != '\0')
    return std::string("network sandbox unavailable: ") + why;
  const char* inside = std::getenv("LUMORA_NETNS");
  if (inside == nullptr || std::string(inside) != "1") return "not inside the network sandbox (run through ctest or scripts/netns)";
  return {};
#endif
}

Rgb PaletteColour(float r, float g, float b) {
  // Rounds to the nearest step without clamping: 0.5 gives 127.5, hence 128.
  auto channel = [](float value) { return static_cast<int>(std::lround(value * 255.0f)); };
  return {channel(r), channel(g), channel(b)};
}

Rgb Image::At(int x, int y) const {
  // Rows are stored top to bottom without padding: in a 1280 wide image (2, 1) starts at byte
  // (1280 + 2) * 3 = 3846. Nothing checks the range here, so x and y must lie inside the image.
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

std::size_t Image::CountColour(const Box& box, Rgb colour, int tolerance) const {
  std::size_t count = 0;
  // Clipped to the image because At needs valid coordinates; a box that sticks out counts only its
  // inner part.
  for (int y = std::max(box.y0, 0); y < std::min(box.y1, height); ++y) {
    for (int x = std::max(box.x0, 0); x < std::min(box.x1, width); ++x) {
      const Rgb pixel = At(x, y);
      if (std::abs(pixel.r - colour.r) <= tolerance && std::abs(pixel.g - colour.g) <= tolerance &&
          std::abs(pixel.b - colour.b) <= tolerance)
        ++count;
    }
  }
  return count;
}

bool LoadPng(const fs::path& path, Image& image) {
  int channels = 0;
  // The final 3 makes stb_image deliver RGB whatever the file holds, which the index arithmetic in
  // At relies on.
  unsigned char* pixels = stbi_load(path.c_str(), &image.width, &image.height, &channels, 3);
  if (pixels == nullptr) return false;
  image.rgb.assign(pixels, pixels + static_cast<std::size_t>(image.width) * image.height * 3);
  stbi_image_free(pixels);
  return true;
}

Difference Compare(const Image& a, const Image& b, const Box* within) {
  Difference difference;
  if (a.width != b.width || a.height != b.height) {
    // The largest size_t stands for a size mismatch: a check for 0 differences fails, but a check
    // for more than some number passes.
    difference.pixels = static_cast<std::size_t>(-1);
    return difference;
  }
  // Starts inside out so that the first differing pixel sets all four edges. Differences at (5, 7)
  // and (9, 3) end as {5, 3, 10, 8}, the right and lower edges being exclusive.
  int x0 = a.width, y0 = a.height, x1 = 0, y1 = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (within != nullptr && !within->Contains(x, y)) continue;
      if (a.At(x, y) == b.At(x, y)) continue;
      ++difference.pixels;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x + 1);
      y1 = std::max(y1, y + 1);
    }
  }
  if (difference.pixels > 0) difference.bounds = {x0, y0, x1, y1};
  return difference;
}

void PreviewScriptTest::SetUp() {
  scratch_ = std::make_unique<ScratchDir>("window-script");
  dir_ = scratch_->Path();
  dataDir_ = dir_ / "data";
}

void PreviewScriptTest::TearDown() {
  // Kept for a look when something failed, or when asked for.
  if (HasFailure() || std::getenv("LUMORA_KEEP_SCREENSHOTS") != nullptr) {
    std::fprintf(stderr, "screenshots and logs kept in %s\n", dir_.c_str());
    // Has to come before the reset below, which destroys the ScratchDir.
    scratch_->Keep();
  }
  scratch_.reset();
}

RunResult PreviewScriptTest::RunScript(const std::string& script, std::vector<std::string> extra) {
  const fs::path scriptPath = dir_ / "walk.script";
  // The temporary stream closes at the end of this statement, so the script is fully written
  // before the process starts. A second run in the same test overwrites it.
  std::ofstream(scriptPath) << script;
  std::vector<std::string> command = {"xvfb-run",    "-a",           LUMORA_PREVIEW_PATH, "--headless",
                                      "--no-options", "--data-dir",  dataDir_.string(),   "--script",
                                      scriptPath.string()};
  command.insert(command.end(), extra.begin(), extra.end());
  return RunProcess(command);
}

RunResult PreviewScriptTest::RunScriptWithDevServer(const std::string& script,
                                                   const std::vector<std::string>& devServerArgs,
                                                   std::vector<std::string> extra) {
#ifdef LUMORA_DEVSERVER_PATH
  const fs::path scriptPath = dir_ / "walk.script";
  std::ofstream(scriptPath) << script;
  std::vector<std::string> command = {LUMORA_DEVSERVER_PATH};
  command.insert(command.end(), devServerArgs.begin(), devServerArgs.end());
  // Everything after "--" is the command the dev server runs as its child; its own arguments must
  // stay before it.
  command.insert(command.end(), {"--", "xvfb-run", "-a", LUMORA_PREVIEW_PATH, "--headless", "--no-options",
                                 "--data-dir", dataDir_.string(), "--script", scriptPath.string()});
  command.insert(command.end(), extra.begin(), extra.end());
  return RunProcess(command);
#else
  ADD_FAILURE() << "lumora-devserver is not part of this build";
  return {};
#endif
}

RunResult PreviewScriptTest::RunWithoutDisplay(std::vector<std::string> args) {
  // Nothing is added to args: the caller supplies --headless, --data-dir and --script itself.
  std::vector<std::string> command = {LUMORA_PREVIEW_PATH};
  command.insert(command.end(), args.begin(), args.end());
  return RunProcess(command);
}

Image PreviewScriptTest::Shot(const std::string& name) {
  Image image;
  // A missing file fails the test without stopping it, and the returned image then has no pixel
  // data; check HasFailure() before reading pixels.
  EXPECT_TRUE(LoadPng(ShotPath(name), image)) << "no screenshot " << ShotPath(name);
  return image;
}

}  // namespace lumora::test
