// Scripted input for the preview host: a timeline that walks the addon's window without a
// hand on the mouse. One event a line, frames counted from 0 (the first frame drawn):
//
//   at FRAME click X Y        left button down at (X, Y) in FRAME, up in the next frame
//   at FRAME drag X Y X2 Y2   button down at (X, Y), held while moving to (X2, Y2) in the
//                             next frame, up there in the frame after
//   at FRAME move X Y         pointer to (X, Y)
//   at FRAME wheel N          N wheel steps, positive away from the user (scrolls up)
//   at FRAME key KEYS         key down in FRAME, up in the next frame; KEYS as in --press
//   at FRAME text TEXT        typed UTF-8 text, the rest of the line ("quoted" keeps spaces)
//   at FRAME screenshot FILE  PNG of FRAME once it is drawn
//   at FRAME click-item REGION ITEM FRACTION
//                             from FRAME, a click on the item labelled ITEM (e.g. ##seek) of
//                             the guide window's child region REGION (e.g. player), found with
//                             the pointer, FRACTION (0 to 1) of the way across the region; it
//                             owns the pointer until its release (item_click.h)
//   at FRAME quit             end the run after FRAME
//
// Blank lines and lines starting with '#' are ignored. Frames never go backwards; several
// events may share a frame and then happen in file order. A click or drag owns the button and
// the pointer until its release: no other click, drag or move before then. Frames run at 60 a second, headless
// too, so "at 120" is two seconds after the start.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "key_binding.h"

namespace lumora::preview {

enum class ScriptVerb { Click, Drag, Move, Wheel, Key, Text, Screenshot, ClickItem, Quit };

struct ScriptEvent {
  int line = 0;
  int frame = 0;
  ScriptVerb verb = ScriptVerb::Quit;
  int x = 0;  // click, drag, move
  int y = 0;
  int x2 = 0;  // drag
  int y2 = 0;
  int wheel = 0;       // wheel steps
  KeyBinding key;      // key
  std::string text;    // text: UTF-8 to type; screenshot: the file; click-item: the region
  std::string item;    // click-item: the item's label
  double fraction = 0.5;  // click-item
};

struct ItemClickRequest {
  std::string region;
  std::string item;
  double fraction = 0.5;
};

struct Script {
  std::vector<ScriptEvent> events;  // frames ascending

  bool Quits() const { return !events.empty() && events.back().verb == ScriptVerb::Quit; }
  // The last frame the run draws: the quit frame, else a few frames after the last event so
  // that its release lands and the window has answered it.
  int EndFrame() const;
};

// Frames drawn after the last event of a script without quit.
inline constexpr int kScriptSettleFrames = 3;

struct ScriptError {
  int line = 0;  // 0: the script as a whole
  std::string reason;
};

std::optional<Script> ParseScript(std::string_view text, ScriptError& error);

// Reads and parses a file; error reads "FILE:LINE: reason" (or "FILE: reason").
std::optional<Script> LoadScript(const std::string& path, std::string& error);

// What the script gives one frame, in the order the host applies it.
struct FrameInput {
  std::vector<KeyBinding> keysUp;  // keys pressed in the previous frame
  std::vector<KeyBinding> keysDown;
  std::vector<std::string> texts;  // each at most kMaxTextEventBytes
  int wheel = 0;
  bool mouseKnown = false;  // the script has placed the pointer; below holds from then on
  int mouseX = 0;
  int mouseY = 0;
  bool mouseDown = false;
  std::vector<ItemClickRequest> itemClicks;
  std::vector<std::string> screenshots;  // after the frame is drawn
  bool quit = false;                     // after the screenshots
};

// SDL carries typed text in events of up to 31 bytes.
inline constexpr std::size_t kMaxTextEventBytes = 31;

// Turns a script into per-frame input; call Next once for each frame, counting up from 0.
class ScriptPlayer {
 public:
  explicit ScriptPlayer(const Script& script) : script_(script) {}
  FrameInput Next(int frame);

 private:
  const Script& script_;
  std::size_t next_ = 0;
  std::vector<KeyBinding> held_;
  bool mouseKnown_ = false;
  int mouseX_ = 0;
  int mouseY_ = 0;
  bool dragging_ = false;  // a drag pressed last frame moves to its end now
  int dragX_ = 0;
  int dragY_ = 0;
};

// Splits UTF-8 text into pieces of at most maxBytes without cutting a character.
std::vector<std::string> SplitUtf8(const std::string& text, std::size_t maxBytes);

}  // namespace lumora::preview
