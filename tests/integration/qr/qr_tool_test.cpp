// lumora-tool qr end to end: the PNG and the text output are read back by a real QR reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "support/process.h"
#include "support/scratch_dir.h"

namespace lumora::test {
namespace {

namespace fs = std::filesystem;

// The symbol's side in modules. 57 is QR version 10 (17 + 4 x 10), and the text output must have
// this many rows and columns whatever the payload's length.
constexpr int kSize = 57;
constexpr int kQuietZone = 4;

using Outcome = ProcessResult;

class QrToolTest : public ::testing::Test {
 protected:
  // Runs a program (found on PATH) with its output captured, no shell in between.
  Outcome Run(const std::vector<std::string>& args) {
    // A program that could not be started is reported here with its error text, but the outcome is
    // still returned, so the caller's own exit code check runs as well.
    Outcome outcome = RunProcess(args);
    EXPECT_TRUE(outcome.started) << outcome.err;
    return outcome;
  }

  Outcome Tool(std::vector<std::string> args) {
    args.insert(args.begin(), {LUMORA_TOOL_PATH, "qr"});
    return Run(args);
  }

  // The decoded payload as raw bytes, or the reader's complaint.
  std::string Scan(const fs::path& image) {
    // The result is compared byte for byte with the input, so the reader must add or convert
    // nothing: --raw drops the symbology prefix, and binary mode keeps bytes that are not UTF-8 as
    // they are.
    const Outcome scan = Run({"zbarimg", "--quiet", "--raw", "-Sbinary", image.string()});
    // A failed scan becomes a text that no payload here equals, so the caller's comparison fails
    // and shows the reader's exit code.
    if (scan.exitCode != 0) return "<zbarimg exit " + std::to_string(scan.exitCode) + ">";
    return scan.out;
  }

  // Declared before dir_, which is initialised from it; members are built in declaration order.
  ScratchDir scratch_{"qr"};
  const fs::path dir_ = scratch_.Path();
};

// Fills the address up to the longest accepted payload. The prefix has 78 bytes, so 193 are added.
// A step of 7 through 16 digits visits each digit before repeating (07e5c3a18f6d4b29), which gives
// varied data instead of one repeated character.
std::string Address271() {
  std::string text = "https://passport.bilibili.com/h5-app/passport/login/scan?navhide=1&qrcode_key=";
  for (int i = 0; text.size() < 271; ++i) text += "0123456789abcdef"[(i * 7) % 16];
  return text;
}

TEST_F(QrToolTest, PngReadsBackAsTheSameBytes) {
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> scale;
  } cases[] = {
      {"scan address", "https://passport.bilibili.com/h5-app/passport/login/scan?navhide=1&qrcode_key=9a8b7c6d5e4f", {}},
      {"271 bytes", Address271(), {}},
      {"UTF-8 Chinese", "激战2的青岚：视频攻略大全", {"--scale", "2"}},
      {"one byte, large", "Z", {"--scale", "9"}},
      {"bytes that are not UTF-8", "\x01\x7F\x80\xFE\xFF", {}},
  };
  // The cases write to the same file, but their texts all differ, so an image left by the case
  // before cannot pass for a new one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path png = dir_ / "code.png";
    std::vector<std::string> args = {"--png", png.string()};
    args.insert(args.end(), c.scale.begin(), c.scale.end());
    args.push_back(c.text);
    const Outcome outcome = Tool(args);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(Scan(png), c.text);
  }
}

// A newline at the end of the text adds no empty last line, so the row count can be compared with
// kSize exactly.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(QrToolTest, TextRowsMatchThePngAndReadBack) {
  const std::string text = "https://passport.bilibili.com/h5-app/passport/login/scan?qrcode_key=扫码";
  const Outcome printed = Tool({text});
  ASSERT_EQ(printed.exitCode, 0) << printed.err;
  const std::vector<std::string> rows = Lines(printed.out);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSize));
  for (const std::string& row : rows) {
    ASSERT_EQ(row.size(), static_cast<std::size_t>(kSize));
    ASSERT_EQ(row.find_first_not_of("#."), std::string::npos) << row;
  }
  EXPECT_EQ(rows[0].substr(0, 8), "#######.");  // top-left finder, no quiet zone
  // Row 6 is the finder's bottom edge, its light separator, and then the first module of the
  // timing pattern, which is dark at column 8.
  EXPECT_EQ(rows[6].substr(0, 9), "#######.#");

  // The default PNG: 4 pixels a module, a 4-module light border, the same modules as the text.
  const fs::path png = dir_ / "code.png";
  ASSERT_EQ(Tool({"--png", png.string(), text}).exitCode, 0);
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load(png.c_str(), &width, &height, &channels, 1);
  ASSERT_NE(pixels, nullptr);
  const int scale = 4, side = (kSize + 2 * kQuietZone) * scale;
  EXPECT_EQ(width, side);
  EXPECT_EQ(height, side);
  int mismatches = 0;
  for (int y = 0; y < height && y < side; ++y) {
    for (int x = 0; x < width && x < side; ++x) {
      // Maps a pixel back to its module. With scale 4, y = 15 gives 3 - 4 = -1, still border; y =
      // 16 gives row 0; y = 243 gives row 56, the last; y = 244 gives 57, border again. Border
      // pixels must be light.
      const int row = y / scale - kQuietZone, column = x / scale - kQuietZone;
      const bool dark = row >= 0 && row < kSize && column >= 0 && column < kSize && rows[row][column] == '#';
      // Dark must be exactly 0 and light exactly 255; a grey pixel counts as a mismatch on either
      // side.
      if ((pixels[y * width + x] == 0) != dark || (pixels[y * width + x] != 0 && pixels[y * width + x] != 255))
        ++mismatches;
    }
  }
  stbi_image_free(pixels);
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(Scan(png), text);

  // The text alone is enough to rebuild a readable symbol.
  const int pgmScale = 3, pgmSide = (kSize + 2 * kQuietZone) * pgmScale;
  std::string pgm = "P5\n" + std::to_string(pgmSide) + " " + std::to_string(pgmSide) + "\n255\n";
  for (int y = 0; y < pgmSide; ++y) {
    for (int x = 0; x < pgmSide; ++x) {
      const int row = y / pgmScale - kQuietZone, column = x / pgmScale - kQuietZone;
      const bool dark = row >= 0 && row < kSize && column >= 0 && column < kSize && rows[row][column] == '#';
      // Appended as a single char, so the zero byte of a dark pixel becomes part of the string and
      // does not end it.
      pgm += dark ? '\0' : '\xFF';
    }
  }
  const fs::path pgmPath = dir_ / "code.pgm";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the reader starts.
  std::ofstream(pgmPath, std::ios::binary) << pgm;
  EXPECT_EQ(Scan(pgmPath), text);
}

TEST_F(QrToolTest, ScaleSetsThePixelsPerModule) {
  const fs::path png = dir_ / "code.png";
  ASSERT_EQ(Tool({"--scale", "1", "--png", png.string(), "A"}).exitCode, 0);
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load(png.c_str(), &width, &height, &channels, 1);
  ASSERT_NE(pixels, nullptr);
  stbi_image_free(pixels);
  EXPECT_EQ(width, kSize + 2 * kQuietZone);
  EXPECT_EQ(height, kSize + 2 * kQuietZone);
}

TEST_F(QrToolTest, InputThatDoesNotFitFails) {
  const fs::path png = dir_ / "code.png";
  // The lengths just outside the accepted range, 0 and 272. An empty text is still passed as an
  // argument, which makes it a different case from giving no text at all.
  for (const std::string& text : {std::string(), std::string(272, 'a')}) {
    SCOPED_TRACE(text.size());
    const Outcome printed = Tool({text});
    EXPECT_EQ(printed.exitCode, 1);
    EXPECT_EQ(printed.out, "");
    EXPECT_NE(printed.err.find("1 to 271 bytes"), std::string::npos) << printed.err;

    const Outcome saved = Tool({"--png", png.string(), text});
    EXPECT_EQ(saved.exitCode, 1);
    // Each test gets its own fixture and nothing was saved here before, so a file at this path
    // could only come from the refused run.
    EXPECT_FALSE(fs::exists(png));
  }
}

TEST_F(QrToolTest, BadArgumentsFail) {
  const fs::path png = dir_ / "code.png";
  const struct {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{}, 2},
      {{"a", "b"}, 2},
      {{"--png"}, 2},
      {{"--scale", "4", "a"}, 2},  // a scale means nothing without a PNG
      {{"--png", png.string(), "--scale", "0", "a"}, 2},
      {{"--png", png.string(), "--scale", "65", "a"}, 2},
      {{"--png", png.string(), "--scale", "4x", "a"}, 2},
      {{"--bogus", "a"}, 2},
      {{"--png", (dir_ / "missing" / "code.png").string(), "a"}, 1},
  };
  // Mistakes in the arguments exit with 2. The last case is well formed but its directory does not
  // exist, so it exits with 1. Each case must also print a reason.
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += arg + " ";
    SCOPED_TRACE(joined);
    const Outcome outcome = Tool(c.args);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_NE(outcome.err, "");
  }
  EXPECT_FALSE(fs::exists(png));
  // Text that looks like an option is passed after "--".
  const Outcome dashed = Tool({"--", "--scale"});
  EXPECT_EQ(dashed.exitCode, 0) << dashed.err;
}

}  // namespace
}  // namespace lumora::test
