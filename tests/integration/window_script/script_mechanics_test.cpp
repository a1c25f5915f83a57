// The input script drives the preview host the way a hand on the mouse and keyboard would:
// key binds, clicks on the guide window and on the host's own bar, hovering, screenshots of
// chosen frames and the end of the run.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "preview_run.h"

namespace lumora::test {
namespace {

// The guide window opens at ImGui's default place with its first-use size; its close button
// sits at the right end of the title bar. Coordinates are for the default 1280 x 800 frame.
constexpr Box kGuideWindow = {60, 60, 980, 660};
constexpr int kCloseX = 961;
constexpr int kCloseY = 72;
// The host bar's quick-access icon, bottom left.
constexpr int kQuickAccessX = 36;
constexpr int kQuickAccessY = 741;

std::size_t FramePixels(const Image& image) { return static_cast<std::size_t>(image.width) * image.height; }

// Text drawn in the accent colour: small glyphs rarely reach the exact colour, but their
// pixels stay green-blue and bright, unlike every other palette colour.
std::size_t AccentInk(const Image& image, const Box& box) {
  std::size_t count = 0;
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x) {
      const Rgb p = image.At(x, y);
      if (p.g >= 110 && p.g - p.r >= 60) ++count;
    }
  return count;
}

TEST_F(PreviewScriptTest, ScriptOpensHoversClosesAndReopensTheGuideWindow) {
  LUMORA_REQUIRE_XVFB();
  const std::string script =
      "# F7 is the toggle key bind: the host gives a bind without a default key F7\n"
      "at 1 key F7\n"
      "at 4 screenshot " + ShotPath("open") + "\n"
      "at 5 move 700 400\n"
      "at 7 screenshot " + ShotPath("idle") + "\n"
      "at 8 move " + std::to_string(kCloseX) + " " + std::to_string(kCloseY) + "\n"
      "at 10 screenshot " + ShotPath("hover") + "\n"
      "at 11 click " + std::to_string(kCloseX) + " " + std::to_string(kCloseY) + "\n"
      "at 14 screenshot " + ShotPath("closed") + "\n"
      "at 15 click " + std::to_string(kQuickAccessX) + " " + std::to_string(kQuickAccessY) + "\n"
      "at 19 screenshot " + ShotPath("reopened") + "\n"
      "# the toggle never closes an open window\n"
      "at 20 key F7\n"
      "at 24 screenshot " + ShotPath("still-open") + "\n"
      "at 24 quit\n";
  // No --frames: the script's quit ends the run.
  const RunResult run = RunScript(script);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("[3] LumoraGuide: native guide loaded"), std::string::npos) << run.out;
  // Each screenshot of the frame it names, in order, and none after the quit.
  std::size_t position = 0;
  for (const char* frame : {"frame 4)", "frame 7)", "frame 10)", "frame 14)", "frame 19)", "frame 24)"}) {
    position = run.err.find(frame, position);
    EXPECT_NE(position, std::string::npos) << frame << "\n" << run.err;
  }
  EXPECT_EQ(run.err.find("frame 25)"), std::string::npos) << run.err;

  const Image open = Shot("open");
  const Image idle = Shot("idle");
  const Image hover = Shot("hover");
  const Image closed = Shot("closed");
  const Image reopened = Shot("reopened");
  const Image stillOpen = Shot("still-open");
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(open.width, 1280);
  ASSERT_EQ(open.height, 800);

  // Hovering the close button lights it and nothing else.
  const Difference hovered = Compare(idle, hover);
  EXPECT_GT(hovered.pixels, 20u);
  EXPECT_TRUE(hovered.bounds.x0 >= kCloseX - 20 && hovered.bounds.x1 <= kCloseX + 20 &&
              hovered.bounds.y0 >= kCloseY - 14 && hovered.bounds.y1 <= kCloseY + 14)
      << "changed box " << hovered.bounds.x0 << "," << hovered.bounds.y0 << " - " << hovered.bounds.x1 << ","
      << hovered.bounds.y1;

  // The click on the close button takes the window away; the quick-access icon (the host's
  // button for the toggle bind) brings it back; F7 while open keeps it.
  const std::size_t windowPixels = static_cast<std::size_t>(kGuideWindow.x1 - kGuideWindow.x0) *
                                   (kGuideWindow.y1 - kGuideWindow.y0);
  EXPECT_GT(Compare(open, closed, &kGuideWindow).pixels, windowPixels / 2);
  EXPECT_GT(Compare(reopened, closed, &kGuideWindow).pixels, windowPixels / 2);
  EXPECT_GT(Compare(stillOpen, closed, &kGuideWindow).pixels, windowPixels / 2);
  // Closed: the guide's area shows the host's cleared background only.
  const Rgb background = closed.At(kGuideWindow.x0 + 100, kGuideWindow.y0 + 100);
  EXPECT_EQ(closed.CountColour(kGuideWindow, background, 0), windowPixels);
  EXPECT_LT(Compare(open, closed).pixels, FramePixels(open));
}

// The passthrough bind has a default with modifiers (ALT+SHIFT+P); a scripted press reaches
// the addon's handler like a real one. While passthrough is on, the window says so in accent
// and lets clicks through.
TEST_F(PreviewScriptTest, PassthroughKeyBindTogglesMouseInputOfTheWindow) {
  LUMORA_REQUIRE_XVFB();
  const std::string script =
      "at 1 key F7\n"
      "at 60 screenshot " + ShotPath("normal") + "\n"
      "at 61 key ALT+SHIFT+P\n"
      "at 66 screenshot " + ShotPath("passthrough") + "\n"
      "# on the first collection's row: nothing opens\n"
      "at 67 click 200 220\n"
      "at 75 screenshot " + ShotPath("clicked") + "\n"
      "at 76 move 1200 20\n"
      "at 77 key ALT+SHIFT+P\n"
      "at 82 screenshot " + ShotPath("restored") + "\n"
      "at 82 quit\n";
  const RunResult run = RunScript(script);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Image normal = Shot("normal");
  const Image passthrough = Shot("passthrough");
  const Image clicked = Shot("clicked");
  const Image restored = Shot("restored");
  ASSERT_FALSE(HasFailure());

  const Box notice = {kGuideWindow.x0 + 10, 96, kGuideWindow.x1 - 10, 122};
  EXPECT_EQ(AccentInk(normal, notice), 0u);
  EXPECT_GT(AccentInk(passthrough, notice), 100u);
  EXPECT_EQ(Compare(passthrough, clicked, &kGuideWindow).pixels, 0u) << "a click reached the window in passthrough";
  EXPECT_EQ(AccentInk(restored, notice), 0u);
  // Only the notice band: the tree below may change meanwhile as the background refresh lands.
  EXPECT_EQ(Compare(normal, restored, &notice).pixels, 0u);
}

TEST_F(PreviewScriptTest, ScreenshotThatCannotBeWrittenFailsTheRunButTheScriptGoesOn) {
  LUMORA_REQUIRE_XVFB();
  const RunResult run = RunScript("at 0 screenshot " + (dir_ / "missing" / "x.png").string() +
                                  "\n"
                                  "at 1 screenshot " + ShotPath("after") + "\n");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
  // The last event is at frame 1; the run draws a few frames more and ends on its own.
  EXPECT_NE(run.err.find("after.png (1280x800, frame 1)"), std::string::npos) << run.err;
  Shot("after");
}

// Refused before any window opens, so these need no X server.
TEST_F(PreviewScriptTest, BadScriptsAreRefusedWithFileAndLine) {
  const std::string path = (dir_ / "bad.script").string();
  struct Case {
    std::string script;  // empty: no file at all
    std::vector<std::string> args;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"# open\nat 1 key F7\nat 2 clik 10 10\n", {}, path + ":3: unknown action 'clik'"},
      {"at 5 key F7\nat 4 quit\n", {}, path + ":2: frame 4 comes before frame 5"},
      {"", {}, path + ": cannot read the script"},
      {"at 9 key F7\n", {"--frames", "5"}, "--frames 5 ends before line 1 of " + path + " (frame 9)"},
      {"at 1 key F7\n", {"--script"}, "--script needs a value"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(path);
    if (!c.script.empty()) std::ofstream(path) << c.script;
    std::vector<std::string> args = {"--headless", "--data-dir", dataDir_.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (c.args.empty() || c.args[0] != "--script") args.insert(args.end(), {"--script", path});
    const RunResult run = RunWithoutDisplay(args);
    EXPECT_EQ(run.exitCode, 2) << c.reason << "\n" << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.reason << "\n" << run.err;
    // The addon was never loaded.
    EXPECT_EQ(run.out.find("LumoraGuide"), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace lumora::test
