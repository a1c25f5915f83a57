// The preview host's input script: what a line means, which lines are refused and where, and
// the input each frame receives.
#include "script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace lumora::preview {
namespace {

// Turns script text into events for tests that expect it to be valid; those tests then check the
// events directly or feed the script to a ScriptPlayer and ask it for one frame's input after
// another. A refusal is reported with its line, its reason and the whole text, and an empty script
// is returned so that the caller does not dereference an empty optional. Since the failure does
// not end the test, callers assert the number of events before they index into them.
Script MustParse(const std::string& text) {
  ScriptError error;
  auto script = ParseScript(text, error);
  EXPECT_TRUE(script) << "line " << error.line << ": " << error.reason << "\n" << text;
  return script ? *script : Script{};
}

TEST(PreviewScript, EachActionReadsItsArguments) {
  // Mixes CRLF and LF endings, and starts with a comment, an empty line and a line of blanks,
  // which give no events.
  const Script script = MustParse(
      "# walk the window\r\n"
      "\n"
      "   \t\n"
      "at 0 key F7\r\n"
      "  at 3 click 120 48\n"
      "at 5 move 0 16384\n"
      "at 5 drag 10 20 300 40\n"
      "at 5 wheel -3\n"
      "at 6 key alt+shift+p\n"
      "at 8 text  青岚 Boss  \n"
      "at 8 text \"  Boss \\\"x\\\" \\\\ \"\n"
      "at 9 screenshot build/shots/after click.png\n"
      "at 9 quit\n");
  ASSERT_EQ(script.events.size(), 10u);
  const auto& e = script.events;

  EXPECT_EQ(e[0].line, 4);
  EXPECT_EQ(e[0].frame, 0);
  EXPECT_EQ(e[0].verb, ScriptVerb::Key);
  EXPECT_EQ(e[0].key.key, SDLK_F7);

  EXPECT_EQ(e[1].line, 5);
  EXPECT_EQ(e[1].verb, ScriptVerb::Click);
  EXPECT_EQ(e[1].x, 120);
  EXPECT_EQ(e[1].y, 48);
  EXPECT_EQ(e[2].verb, ScriptVerb::Move);
  // The largest coordinate accepted; 16385 is among the refused lines below.
  EXPECT_EQ(e[2].y, 16384);
  EXPECT_EQ(e[3].verb, ScriptVerb::Drag);
  EXPECT_EQ(e[3].x, 10);
  EXPECT_EQ(e[3].y, 20);
  EXPECT_EQ(e[3].x2, 300);
  EXPECT_EQ(e[3].y2, 40);
  EXPECT_EQ(e[4].verb, ScriptVerb::Wheel);
  EXPECT_EQ(e[4].wheel, -3);

  // Modifiers become flags and leave the key itself as plain p; ctrl was not named and stays off.
  EXPECT_EQ(e[5].key.key, SDLK_p);
  EXPECT_TRUE(e[5].key.alt);
  EXPECT_TRUE(e[5].key.shift);
  EXPECT_FALSE(e[5].key.ctrl);

  // Bare text: the rest of the line without the spaces around it; quoted: exactly.
  EXPECT_EQ(e[6].verb, ScriptVerb::Text);
  EXPECT_EQ(e[6].text, "青岚 Boss");
  // Between the quotes the spaces at both ends are kept, and the script's escapes for a quote and
  // a backslash become the single characters.
  EXPECT_EQ(e[7].text, "  Boss \"x\" \\ ");
  EXPECT_EQ(e[8].verb, ScriptVerb::Screenshot);
  // The file name runs to the end of the line, so it may contain spaces without being quoted.
  EXPECT_EQ(e[8].text, "build/shots/after click.png");
  EXPECT_EQ(e[9].verb, ScriptVerb::Quit);

  EXPECT_TRUE(script.Quits());
  // With a quit the run ends on the quit's own frame, and no settling frames are added.
  EXPECT_EQ(script.EndFrame(), 9);
}

TEST(PreviewScript, DragHoldsTheButtonWhileThePointerMoves) {
  const Script script = MustParse("at 2 drag 200 70 140 10\n");
  ScriptPlayer player(script);
  // Before the first pointer event the script has no position to give, so the host is told that
  // none is known.
  EXPECT_FALSE(player.Next(1).mouseKnown);
  struct Expected {
    int x, y;
    bool down;
  };
  // The drag takes three frames: press at the start point in frame 2, move to the end point with
  // the button still down in frame 3, release there in frame 4. Frame 5 shows that the pointer
  // then stays put.
  const Expected frames[] = {{200, 70, true}, {140, 10, true}, {140, 10, false}, {140, 10, false}};
  for (int i = 0; i < 4; ++i) {
    const FrameInput input = player.Next(2 + i);
    EXPECT_TRUE(input.mouseKnown) << i;
    EXPECT_EQ(input.mouseX, frames[i].x) << i;
    EXPECT_EQ(input.mouseY, frames[i].y) << i;
    EXPECT_EQ(input.mouseDown, frames[i].down) << i;
  }
}

TEST(PreviewScript, WithoutQuitTheRunSettlesAfterTheLastEvent) {
  const Script script = MustParse("at 4 click 1 1\nat 7 move 2 2\n");
  EXPECT_FALSE(script.Quits());
  // The last event is the move in frame 7, not the click, so the settling frames are counted from
  // 7 and give its effect time to appear.
  EXPECT_EQ(script.EndFrame(), 7 + kScriptSettleFrames);
}

TEST(PreviewScript, KeyNamesAreTheHostsKeyBindNames) {
  struct Case {
    const char* name;
    SDL_Keycode key;
  };
  // Case does not matter, and some keys have two names: ENTER and Return, ESCAPE and ESC. Letters
  // give SDL's lower-case key codes, so A is SDLK_a with no shift implied.
  const std::vector<Case> cases = {
      {"F7", SDLK_F7},           {"f7", SDLK_F7},         {"ENTER", SDLK_RETURN}, {"Return", SDLK_RETURN},
      {"BACKSPACE", SDLK_BACKSPACE}, {"ESCAPE", SDLK_ESCAPE}, {"ESC", SDLK_ESCAPE}, {"A", SDLK_a},
      {"z", SDLK_z},             {"TAB", SDLK_TAB},       {"DOWN", SDLK_DOWN},    {"9", SDLK_9},
  };
  for (const Case& c : cases) {
    // The text has no newline at its end, so each case also reads a last line that is not
    // terminated.
    const Script script = MustParse(std::string("at 1 key ") + c.name);
    ASSERT_EQ(script.events.size(), 1u) << c.name;
    EXPECT_EQ(script.events[0].key.key, c.key) << c.name;
  }
}

TEST(PreviewScript, MalformedLinesAreRefusedWithTheirLineNumber) {
  struct Case {
    std::string text;
    int line;
    std::string reason;
  };
  // Some of these are easy to lose in a change. Common number parsers accept "nan", and a check
  // for below 0 or above 1 is false for it, so it needs refusing in its own right. A # after an
  // action is no comment but an unexpected word. Keys are compared without case or modifiers:
  // SHIFT+F7 clashes with a held F7, and a with A. The bytes E4 B8 are a three-byte character cut
  // short, and FF cannot occur in UTF-8.
  const std::vector<Case> cases = {
      {"click 1 2", 1, "expected 'at FRAME"},
      {"at", 1, "wants a frame number"},
      {"at x click 1 2", 1, "frame wants a number"},
      {"at -1 click 1 2", 1, "frame wants a number"},
      {"at 1000000001 quit", 1, "frame wants a number"},
      {"at 5", 1, "an action must follow"},
      {"at 5 tap 1 2", 1, "unknown action 'tap'"},
      {"at 5 Click 1 2", 1, "unknown action 'Click'"},
      {"at 5 click 1", 1, "click wants X Y"},
      {"at 5 click 1 2 3", 1, "click: unexpected '3'"},
      {"at 5 click 1 2 # note", 1, "unexpected '# note'"},
      {"at 5 click 1 16385", 1, "from 0 to 16384"},
      {"at 5 move -1 2", 1, "from 0 to 16384"},
      {"at 5 move 1.5 2", 1, "from 0 to 16384"},
      {"at 5 drag 1 2 3", 1, "drag wants X Y X2 Y2"},
      {"at 5 drag 1 2 3 4 5", 1, "drag: unexpected '5'"},
      {"at 5 drag 1 2 3 y", 1, "drag: coordinates want numbers from 0 to 16384, got 'y'"},
      {"at 5 wheel 0", 1, "other than 0"},
      {"at 5 wheel 101", 1, "wheel wants"},
      {"at 5 wheel up", 1, "wheel wants"},
      {"at 5 key", 1, "key wants a key"},
      {"at 5 key HYPER+K", 1, "no key named 'HYPER+K'"},
      {"at 5 key ALT+", 1, "no key named"},
      {"at 5 key (null)", 1, "no key named '(null)'"},
      {"at 5 key F7 F8", 1, "key: unexpected 'F8'"},
      {"at 5 text", 1, "text wants the text"},
      {"at 5 text \"\"", 1, "text wants the text"},
      {"at 5 text \"abc", 1, "quote is not closed"},
      {"at 5 text \"a\\n\"", 1, "escapes"},
      {"at 5 text \"a\" b", 1, "nothing may follow the closing quote"},
      {"at 5 text \xE4\xB8", 1, "not valid UTF-8"},
      {"at 5 screenshot", 1, "screenshot wants a file name"},
      {"at 5 screenshot \xFF.png", 1, "not valid UTF-8"},
      {"at 5 quit now", 1, "quit: unexpected 'now'"},
      {"at 5 click-item player ##seek", 1, "click-item wants REGION ITEM FRACTION"},
      {"at 5 click-item player", 1, "click-item wants REGION ITEM FRACTION"},
      {"at 5 click-item player ##seek 1.5", 1, "FRACTION wants a number from 0 to 1, got '1.5'"},
      {"at 5 click-item player ##seek half", 1, "got 'half'"},
      {"at 5 click-item player ##seek nan", 1, "got 'nan'"},
      {"at 5 click-item player ##seek 0.5 x", 1, "click-item: unexpected 'x'"},
      // Numbering counts comments and blank lines.
      {"# intro\n\n  \nat 1 tap", 4, "unknown action"},
      {"at 10 key F7\nat 9 key F8", 2, "frame 9 comes before frame 10 of line 1"},
      // A click and a key press hold their input for one frame after the press.
      {"at 1 click 1 1\nat 1 click 3 3", 2, "the click of line 1 releases the button in frame 2; press again from frame 3"},
      {"at 1 click 1 1\nat 2 click 3 3", 2, "the click of line 1 releases the button in frame 2"},
      {"at 1 click 1 1\nat 2 drag 3 3 4 4", 2, "the click of line 1 releases the button in frame 2"},
      {"at 1 drag 1 1 9 9\nat 3 click 3 3", 2, "the drag of line 1 releases the button in frame 3"},
      // The pointer stays on the target until the release.
      {"at 1 click 1 1\nat 2 move 3 3", 2, "the click of line 1 holds the pointer until frame 2; move from frame 3"},
      {"at 1 click 1 1\nat 1 move 3 3", 2, "the click of line 1 holds the pointer until frame 2"},
      {"at 1 drag 1 1 9 9\nat 3 move 3 3", 2, "the drag of line 1 holds the pointer until frame 3"},
      {"at 1 key F7\nat 2 key SHIFT+F7", 2, "the key F7 of line 1 is still down in frame 2"},
      {"at 1 key A\nat 1 key F8\nat 2 key a", 3, "of line 1 is still down"},
      {"at 1 quit\nat 1 screenshot x.png", 2, "nothing may follow the quit of line 1"},
      {"at 1 quit\nat 4 quit", 2, "nothing may follow the quit of line 1"},
      {"", 0, "no events"},
      {"# nothing\n\n", 0, "no events"},
  };
  for (const Case& c : cases) {
    // Created anew for each case, so a line or reason left from the case before cannot pass for
    // this one's.
    ScriptError error;
    EXPECT_FALSE(ParseScript(c.text, error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_NE(error.reason.find(c.reason), std::string::npos) << c.text << "\n  got: " << error.reason;
  }
}

TEST(PreviewScript, HeldInputMayBePressedAgainOnceReleased) {
  // Each press here comes in the first frame allowed or later. The click of frame 1 releases in 2,
  // so 3 is free; the click of 3 releases in 4, so the drag may start in 5. That drag releases in
  // 7, which frees the pointer for the move in 8, and the click of 8 releases in 9, before the
  // move in 10. F7 goes down in 3 and up in 4, so it may be pressed again in 5.
  const Script script = MustParse(
      "at 1 click 1 1\n"
      "at 3 click 3 3\n"
      "at 3 key F7\n"
      "at 4 key F8\n"
      "at 5 key F7\n"
      "at 5 drag 3 3 8 8\n"
      "at 8 move 9 9\n"
      "at 8 click 3 3\n"
      "at 10 move 1 1\n");
  EXPECT_EQ(script.events.size(), 9u);
}

// The host finds the item at run time; the player hands over what to look for, once.
TEST(PreviewScript, ClickItemNamesTheRegionTheItemAndTheFraction) {
  const Script script = MustParse("at 4 move 10 10\nat 6 click-item player ##seek 0.25\nat 7 quit\n");
  ASSERT_EQ(script.events.size(), 3u);
  EXPECT_EQ(script.events[1].verb, ScriptVerb::ClickItem);
  ScriptPlayer player(script);
  // Asks for the frames in order, as a host would, and shows that the request is not handed over
  // before its own frame.
  for (int frame = 0; frame < 6; ++frame) EXPECT_TRUE(player.Next(frame).itemClicks.empty()) << frame;
  const FrameInput input = player.Next(6);
  ASSERT_EQ(input.itemClicks.size(), 1u);
  EXPECT_EQ(input.itemClicks[0].region, "player");
  // The # signs inside a line belong to the item's name; a comment takes up a line of its own.
  EXPECT_EQ(input.itemClicks[0].item, "##seek");
  EXPECT_DOUBLE_EQ(input.itemClicks[0].fraction, 0.25);
  // The pointer stays where the script left it; the host moves it while it looks.
  EXPECT_TRUE(input.mouseKnown);
  EXPECT_EQ(input.mouseX, 10);
  // A request that came again in the next frame would make the host click twice.
  EXPECT_TRUE(player.Next(7).itemClicks.empty());
}

TEST(PreviewScript, PlayerGivesEachFrameItsInput) {
  const Script script = MustParse(
      "at 2 click 40 50\n"
      "at 2 key F7\n"
      "at 3 text 搜索选集视频青岚宝典暂无\n"  // 12 characters, 36 bytes
      "at 5 move 70 80\n"
      "at 5 wheel -2\n"
      "at 5 wheel 1\n"
      "at 6 screenshot a.png\n"
      "at 6 screenshot b.png\n"
      "at 6 quit\n");
  ScriptPlayer player(script);

  // Nothing is scheduled before frame 2, so these frames must be empty, with the pointer still
  // unknown.
  for (int frame = 0; frame < 2; ++frame) {
    const FrameInput input = player.Next(frame);
    EXPECT_FALSE(input.mouseKnown) << frame;
    EXPECT_TRUE(input.keysDown.empty() && input.keysUp.empty() && input.texts.empty()) << frame;
    EXPECT_FALSE(input.quit) << frame;
  }

  FrameInput input = player.Next(2);
  EXPECT_TRUE(input.mouseKnown);
  EXPECT_EQ(input.mouseX, 40);
  EXPECT_EQ(input.mouseY, 50);
  EXPECT_TRUE(input.mouseDown);
  // The click and the key of the same frame arrive together, and the key's release is held back
  // for the next frame.
  ASSERT_EQ(input.keysDown.size(), 1u);
  EXPECT_EQ(input.keysDown[0].key, SDLK_F7);
  EXPECT_TRUE(input.keysUp.empty());

  // The release frame: button up where it was pressed, the key up, the text in SDL-sized pieces.
  input = player.Next(3);
  EXPECT_TRUE(input.mouseKnown);
  EXPECT_EQ(input.mouseX, 40);
  EXPECT_FALSE(input.mouseDown);
  EXPECT_TRUE(input.keysDown.empty());
  ASSERT_EQ(input.keysUp.size(), 1u);
  EXPECT_EQ(input.keysUp[0].key, SDLK_F7);
  ASSERT_EQ(input.texts.size(), 2u);
  // Ten characters of three bytes make 30 bytes. An eleventh would make 33, more than the 31 that
  // an SDL 2 text event holds beside its terminator, so the last two characters go into a second
  // piece.
  EXPECT_EQ(input.texts[0], "搜索选集视频青岚宝典");
  EXPECT_EQ(input.texts[1], "暂无");

  input = player.Next(4);
  // Releases and text are handed over once, while the pointer position lasts until the script
  // moves it.
  EXPECT_TRUE(input.keysUp.empty());
  EXPECT_TRUE(input.texts.empty());
  EXPECT_EQ(input.mouseX, 40);

  input = player.Next(5);
  EXPECT_EQ(input.mouseX, 70);
  EXPECT_EQ(input.mouseY, 80);
  EXPECT_FALSE(input.mouseDown);
  // Wheel steps of the same frame are added up: -2 and 1 give -1.
  EXPECT_EQ(input.wheel, -1);
  EXPECT_FALSE(input.quit);

  input = player.Next(6);
  // Both shots keep the script's order and come together with the quit, so the host receives them
  // before the run ends.
  EXPECT_EQ(input.screenshots, (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_TRUE(input.quit);
  // The wheel is a movement, not a state, so the sum of frame 5 must not carry over.
  EXPECT_EQ(input.wheel, 0);
}

TEST(PreviewScript, PlayerCatchesUpOnSkippedFrames) {
  const Script script = MustParse("at 1 key F7\nat 2 move 5 6\nat 9 text x\n");
  ScriptPlayer player(script);
  // The first call asks for frame 9 directly, so the events of frames 1, 2 and 9 all have to
  // arrive in this one input instead of being lost.
  const FrameInput input = player.Next(9);
  ASSERT_EQ(input.keysDown.size(), 1u);
  EXPECT_TRUE(input.mouseKnown);
  EXPECT_EQ(input.texts, std::vector<std::string>{"x"});
  // The release was due in frame 2, which was skipped too. It still comes one call after the
  // press, so the host sees the key down for a frame.
  EXPECT_EQ(player.Next(10).keysUp.size(), 1u);
}

TEST(PreviewScript, TextSplitsOnCharacterBoundaries) {
  struct Case {
    std::string text;
    std::size_t maxBytes;
    std::vector<std::string> pieces;
  };
  // The limit counts bytes, but the cut falls between characters. With a limit of 4, the letter
  // and one three-byte character fit exactly; with 3, that character would bring the piece to 4
  // bytes, so it starts a new one. Forty letters at 31 give pieces of 31 and 9, and empty text
  // gives no piece at all.
  const std::vector<Case> cases = {
      {"", 31, {}},
      {"abc", 31, {"abc"}},
      {std::string(40, 'a'), 31, {std::string(31, 'a'), std::string(9, 'a')}},
      {"a青岚", 4, {"a青", "岚"}},
      {"a青岚", 3, {"a", "青", "岚"}},
      {"😀x", 4, {"😀", "x"}},
      // Limit below one character: whole bytes rather than an endless loop.
      {"青", 2, {"\xE9\x9D", "\x92"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitUtf8(c.text, c.maxBytes), c.pieces) << c.text << " / " << c.maxBytes;
}

TEST(PreviewScript, LoadScriptNamesTheFileAndLine) {
  const lumora::test::ScratchDir scratch("preview-script");
  const std::filesystem::path& dir = scratch.Path();
  const std::string path = (dir / "walk.txt").string();
  {
    std::ofstream out(path);
    out << "at 1 key F7\n\nat 2 clik 3 4\n";
  }
  std::string error;
  EXPECT_FALSE(LoadScript(path, error));
  EXPECT_EQ(error, path + ":3: unknown action 'clik' (click, drag, move, wheel, key, text, screenshot, click-item, quit)");

  EXPECT_FALSE(LoadScript((dir / "missing.txt").string(), error));
  // A file that cannot be read has no line to blame, so the message goes from the path straight to
  // the reason.
  EXPECT_EQ(error, (dir / "missing.txt").string() + ": cannot read the script");

  {
    // Opening the stream again empties the file, so the bad line written above is gone and only
    // the comment remains.
    std::ofstream out(path);
    out << "# empty\n";
  }
  EXPECT_FALSE(LoadScript(path, error));
  EXPECT_EQ(error, path + ": the script has no events");

  {
    std::ofstream out(path);
    out << "at 1 key F7\nat 4 quit";  // no newline at the end
  }
  const auto script = LoadScript(path, error);
  ASSERT_TRUE(script) << error;
  // Shows that the unterminated last line was read: with the quit lost, the end would be 1 +
  // kScriptSettleFrames, counted from the key press.
  EXPECT_EQ(script->EndFrame(), 4);
}

}  // namespace
}  // namespace lumora::preview
