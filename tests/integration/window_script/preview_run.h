// Runs the preview host as a separate process under Xvfb with an input script, and reads the
// screenshots it writes.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scratch_dir.h"

namespace lumora::test {

// out: the addon's log, "[level] channel: text" a line; err: the host's notes.
using RunResult = ProcessResult;

bool HaveXvfbRun();

// Empty when lumora-devserver can serve the preview here (inside the network sandbox), else why
// not.
std::string DevServerUnavailable();

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
  bool operator==(const Rgb&) const = default;
};

// Palette colours of the guide window as 8-bit values.
Rgb PaletteColour(float r, float g, float b);

struct Box {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;  // exclusive
  int y1 = 0;
  bool Contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;

  Rgb At(int x, int y) const;
  // Pixels within tolerance (per channel) of colour inside box.
  std::size_t CountColour(const Box& box, Rgb colour, int tolerance = 2) const;
};

bool LoadPng(const std::filesystem::path& path, Image& image);

// Pixels that differ between two images of the same size, and the box that holds them all
// (empty when none differ).
struct Difference {
  std::size_t pixels = 0;
  Box bounds;
};
Difference Compare(const Image& a, const Image& b, const Box* within = nullptr);

class PreviewScriptTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the script and runs lumora-preview --headless --no-options --script under
  // xvfb-run; extra arguments follow.
  RunResult RunScript(const std::string& script, std::vector<std::string> extra = {});
  // The same run as a child of lumora-devserver serving the sample catalog; its request log
  // ("devserver HOST GET TARGET -> STATUS") joins the run's stderr.
  RunResult RunScriptWithDevServer(const std::string& script, const std::vector<std::string>& devServerArgs = {},
                                   std::vector<std::string> extra = {});
  // The same command without xvfb-run, for runs refused before any window opens.
  RunResult RunWithoutDisplay(std::vector<std::string> args);
  // A screenshot of the last run, failing the test when it is missing.
  Image Shot(const std::string& name);
  std::string ShotPath(const std::string& name) const { return (dir_ / (name + ".png")).string(); }

  std::unique_ptr<ScratchDir> scratch_;
  std::filesystem::path dir_;
  std::filesystem::path dataDir_;
};

#define LUMORA_REQUIRE_XVFB() \
  if (!::lumora::test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed (scripts/setup installs xvfb)"

#define LUMORA_REQUIRE_DEVSERVER()                                                             \
  if (const std::string why = ::lumora::test::DevServerUnavailable(); !why.empty()) \
  GTEST_SKIP() << "no dev server: " << why

}  // namespace lumora::test
