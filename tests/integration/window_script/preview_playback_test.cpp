// Sample videos played inside the guide window, end to end: lumora-preview --select --play
// against lumora-devserver, which serves the catalog, the video service, the generated media
// and the network helper's download. The addon installs the helper into its data folder and
// streams through real helper processes.
//
// The generated pictures carry their frame number in twelve boxes along the bottom tenth
// (box k white when bit k is set, 25 frames a second), so a screenshot tells which moment of
// the video the window shows. The script starts once play is pressed (the selector takes
// longer for a video far down the tree), and the seek bar is clicked by its name, so the runs
// hold for every video of the table whatever its place in the tree and its details' height.
// The window is the default 1280 x 800 with the guide window at its first-use place and size.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "preview_run.h"

namespace lumora::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kVideo = "BV1dqe7pky5j";
constexpr int kFramesPerSecond = 25;
constexpr int kTrackSeconds = 120;
// The player column, where the video area lies.
constexpr int kColumnLeft = 340;
constexpr int kColumnRight = 980;
// Rows below the seek bar's lower edge that hold the transport row (buttons, volume, time text).
constexpr int kTransportTop = 4;
constexpr int kTransportBottom = 60;

// The same generated media plays for every video; what differs is the way to the video in
// the tree, the part and the details around the player (part chooser, title length).
struct SampleVideo {
  const char* bvid;
  int part;  // 0: the part chooser is left alone
  const char* what;
};

const SampleVideo kSamples[] = {
    {"BV1dqe7pky5j", 0, "one part, near the top of the tree"},
    {"BV1TY9S2s1Cw", 2, "seven parts, far down the tree; the second part"},
    {"BV1tz38eyi9B", 2, "the catalog's longest title, two parts; the second part"},
};

void PrintTo(const SampleVideo& sample, std::ostream* out) { *out << sample.bvid << " (" << sample.what << ")"; }

// The boxes are grey levels (scaling blurs their edges into darker greys); the window's dark
// colours all lean to blue, so a neutral dark pixel belongs to the picture.
bool Neutral(const Rgb& p) { return std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) <= 8; }
int Luma(const Rgb& p) { return (p.r + p.g + p.b) / 3; }
bool CodeWhite(const Rgb& p) { return Neutral(p) && Luma(p) >= 180; }
bool CodeBlack(const Rgb& p) { return Neutral(p) && Luma(p) <= 60; }

struct Picture {
  Box box;  // the code strip's row band and the picture's width
  int codeY = 0;
  std::optional<int> frame;
};

// Rows whose longest run of grey pixels spans most of the column: the code strip. The lowest band of them gives the picture's edges and the row to read the boxes on.
Picture FindPicture(const Image& image) {
  Picture picture;
  int bandBottom = -1, bandTop = -1, bestLeft = 0, bestRight = 0;
  for (int y = image.height - 1; y >= 0; --y) {
    int runStart = -1, left = 0, right = 0;
    for (int x = kColumnLeft; x <= kColumnRight; ++x) {
      const bool code = x < kColumnRight && Neutral(image.At(x, y));
      if (code && runStart < 0) runStart = x;
      if (!code && runStart >= 0) {
        if (x - runStart > right - left) left = runStart, right = x;
        runStart = -1;
      }
    }
    const bool strip = right - left >= 300;
    if (strip) {
      if (bandBottom < 0) bandBottom = y;
      bandTop = y;
      if (right - left > bestRight - bestLeft) bestLeft = left, bestRight = right;
    } else if (bandBottom >= 0) {
      break;
    }
  }
  if (bandBottom < 0) return picture;
  picture.box = {bestLeft, bandTop, bestRight, bandBottom + 1};
  picture.codeY = (bandTop + bandBottom) / 2;
  const int width = bestRight - bestLeft;
  int number = 0;
  for (int k = 0; k < 12; ++k) {
    const Rgb p = image.At(bestLeft + k * width / 12 + width / 24, picture.codeY);
    if (CodeWhite(p)) number |= 1 << k;
    else if (!CodeBlack(p)) return picture;
  }
  picture.frame = number;
  return picture;
}

// Processes still running an executable from below `dir` (the installed helper).
std::vector<int> ProcessesRunningFrom(const fs::path& dir) {
  std::vector<int> found;
  const std::string prefix = fs::weakly_canonical(dir).string();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
    if (!error && exe.string().starts_with(prefix)) found.push_back(std::stoi(name));
  }
  return found;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Where the host pressed the item "click-item" named: "click-item player/##seek at X Y".
std::optional<int> ClickedItemY(const std::string& notes) {
  const std::string mark = "click-item player/##seek at ";
  const std::size_t at = notes.find(mark);
  if (at == std::string::npos) return std::nullopt;
  int x = 0, y = 0;
  if (std::sscanf(notes.c_str() + at + mark.size(), "%d %d", &x, &y) != 2) return std::nullopt;
  return y;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class PreviewPlaybackTest : public PreviewScriptTest, public ::testing::WithParamInterface<SampleVideo> {};

TEST_P(PreviewPlaybackTest, PlaysThroughTheHelperAndSeeksToTheMiddle) {
  LUMORA_REQUIRE_XVFB();
  LUMORA_REQUIRE_DEVSERVER();
  const SampleVideo& sample = GetParam();
  // Frames count from the press of play. Headless scripts keep to 60 frames a second at most,
  // so shots 60 frames apart are at least a second apart; the open takes a few seconds here.
  // The seek bar is found with the pointer (a few dozen frames) before the click.
  const std::string script = "at 5 move 1270 790\n"
                             "at 530 screenshot " + ShotPath("first") + "\n"
                             "at 590 screenshot " + ShotPath("second") + "\n"
                             "at 591 click-item player ##seek 0.5\n"
                             "at 750 screenshot " + ShotPath("middle") + "\n"
                             "at 751 quit\n";
  std::vector<std::string> args = {"--select", sample.bvid, "--play", "--script-after-select"};
  if (sample.part != 0) args.insert(args.end(), {"--part", std::to_string(sample.part)});
  const RunResult run = RunScriptWithDevServer(script, {"--quiet"}, args);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("network-helper stage=installed"), std::string::npos) << run.out;
  // The control helper and the two media helpers.
  EXPECT_GE(Count(run.out, "network-helper stage=started pid="), 3u) << run.out;
  EXPECT_NE(run.out.find("playback stage=engine-opened"), std::string::npos) << run.out;
  // The chosen part was played (the log names the catalog's spelling of the BV id).
  const std::string request = Lower("playback stage=request bvid=" + std::string(sample.bvid) +
                                    " part=" + std::to_string(sample.part != 0 ? sample.part : 1) + " ");
  EXPECT_NE(Lower(run.out).find(request), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("playback stage=frame hresult"), std::string::npos) << run.out;

  const std::optional<int> seekY = ClickedItemY(run.err);
  ASSERT_TRUE(seekY) << "the seek bar was not clicked: " << run.err;

  const Image first = Shot("first"), second = Shot("second"), middle = Shot("middle");
  const Picture a = FindPicture(first), b = FindPicture(second), c = FindPicture(middle);
  ASSERT_TRUE(a.frame && b.frame && c.frame) << "no frame code in the video area: " << dir_;
  // The seek bar lies below the picture.
  EXPECT_GT(*seekY, a.box.y1) << dir_;
  // A second apart at least: about 25 frames on, give or take the frame that was on screen.
  EXPECT_GE(*b.frame - *a.frame, kFramesPerSecond - 5) << *a.frame << " then " << *b.frame;
  // Between the shots only the time text changes in the transport row: the buttons, the volume
  // and the pointer's place are the same.
  const Box transportRow = {kColumnLeft, *seekY + kTransportTop, kColumnRight, *seekY + kTransportBottom};
  EXPECT_GT(Compare(first, second, &transportRow).pixels, 0u) << "the time text did not change";
  // The seek bar's middle is the video's middle; a second or more of playing follows.
  const int middleFrame = kTrackSeconds * kFramesPerSecond / 2;
  EXPECT_GE(*c.frame, middleFrame - 2 * kFramesPerSecond) << *c.frame;
  EXPECT_LE(*c.frame, middleFrame + 20 * kFramesPerSecond) << *c.frame;
  EXPECT_GT(Compare(second, middle, &transportRow).pixels, 0u);

  // Unload ended every helper process.
  EXPECT_TRUE(ProcessesRunningFrom(dataDir_).empty());
}

INSTANTIATE_TEST_SUITE_P(SampleVideos, PreviewPlaybackTest, ::testing::ValuesIn(kSamples),
                         [](const ::testing::TestParamInfo<SampleVideo>& info) { return std::string(info.param.bvid); });

class PreviewQuitTest : public PreviewScriptTest {};

// Quitting a few frames after play was pressed unloads the addon while the open is under way
// (here it takes seconds): the run ends normally and leaves no helper process behind.
TEST_F(PreviewQuitTest, QuitRightAfterPlayLeavesNoHelperProcess) {
  LUMORA_REQUIRE_XVFB();
  LUMORA_REQUIRE_DEVSERVER();
  const std::string script = "at 76 screenshot " + ShotPath("opening") + "\n"
                             "at 76 quit\n";
  const RunResult run = RunScriptWithDevServer(script, {"--quiet"}, {"--select", kVideo, "--play"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("playback stage=request"), std::string::npos) << run.out;
  EXPECT_TRUE(ProcessesRunningFrom(dataDir_).empty());
}

}  // namespace
}  // namespace lumora::test
