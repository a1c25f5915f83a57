/*
 * Reads a script line by line into checked events, then replays them as one bundle of input per
 * frame. ParseScript hands each meaningful line to ParseLine, which eats words off the front of a
 * view, and then applies the rules that span lines: frame order, nothing after quit, no overlap of
 * presses. ScriptPlayer leans on those rules, since it walks the events with a single forward
 * cursor and keeps only one pending drag. Parsing works on views into the caller's text, while the
 * events own copies of their strings. The player only refers to its script, so the script must
 * outlive it.
 */
#include "script.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/utf.h"

namespace lumora::preview {
namespace {

// Leaves headroom in a 32-bit int for the few frames that EndFrame and the release checks add to
// an event's frame.
constexpr int kMaxFrame = 1000000000;
constexpr int kMaxCoordinate = 16384;
constexpr int kMaxWheel = 100;

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The next space-separated word; rest keeps what follows it.
std::string_view NextWord(std::string_view& rest) {
  // Separators are skipped before the word and not after it, so rest may still start with spaces.
  // At the end of the line the word comes back empty, which callers take as a missing argument.
  rest = TrimLeft(rest);
  std::size_t end = 0;
  while (end < rest.size() && !IsSpace(rest[end])) ++end;
  const std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end);
  return word;
}

bool ParseInt(std::string_view text, int low, int high, int& value) {
  int parsed = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
  // Comparing ptr with end refuses trailing characters: "12x" parses as 12 but stops at the x. The
  // value is written only on success, so a failed parse leaves the caller's field as it was.
  if (text.empty() || ec != std::errc() || ptr != end || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

// The argument of text and screenshot: the rest of the line, or one double-quoted string with
// \" and \\ when spaces at either end matter.
bool ParseRest(std::string_view rest, std::string& value, std::string& reason) {
  rest = TrimRight(TrimLeft(rest));
  // Only a quote in first place starts quoted form; in say "hi" the quotes are ordinary characters
  // and are kept.
  if (rest.empty() || rest.front() != '"') {
    value.assign(rest);
    return true;
  }
  value.clear();
  for (std::size_t i = 1; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '"') {
      if (!TrimLeft(rest.substr(i + 1)).empty()) {
        reason = "nothing may follow the closing quote";
        return false;
      }
      return true;
    }
    if (c == '\\') {
      // The bounds test comes first so that a backslash ending the line is reported and not read
      // past.
      if (i + 1 >= rest.size() || (rest[i + 1] != '"' && rest[i + 1] != '\\')) {
        reason = "only \\\" and \\\\ are escapes inside quotes";
        return false;
      }
      // Stepping over the escaped character here keeps an escaped quote from being taken as the
      // closing one.
      value += rest[++i];
      continue;
    }
    value += c;
  }
  reason = "the quote is not closed";
  return false;
}

std::optional<ScriptVerb> VerbFromName(std::string_view name) {
  if (name == "click") return ScriptVerb::Click;
  if (name == "drag") return ScriptVerb::Drag;
  if (name == "move") return ScriptVerb::Move;
  if (name == "wheel") return ScriptVerb::Wheel;
  if (name == "key") return ScriptVerb::Key;
  if (name == "text") return ScriptVerb::Text;
  if (name == "screenshot") return ScriptVerb::Screenshot;
  if (name == "click-item") return ScriptVerb::ClickItem;
  if (name == "quit") return ScriptVerb::Quit;
  return std::nullopt;
}

// One non-blank, non-comment line into event; false with reason set.
bool ParseLine(std::string_view line, ScriptEvent& event, std::string& reason) {
  std::string_view rest = line;
  if (NextWord(rest) != "at") {
    reason = "expected 'at FRAME ACTION ...'";
    return false;
  }
  const std::string_view frame = NextWord(rest);
  if (frame.empty()) {
    reason = "'at' wants a frame number";
    return false;
  }
  if (!ParseInt(frame, 0, kMaxFrame, event.frame)) {
    reason = "the frame wants a number from 0 to " + std::to_string(kMaxFrame) + ", got '" + std::string(frame) + "'";
    return false;
  }
  const std::string_view name = NextWord(rest);
  if (name.empty()) {
    reason = "an action must follow the frame (click, drag, move, wheel, key, text, screenshot, click-item, quit)";
    return false;
  }
  const auto verb = VerbFromName(name);
  if (!verb) {
    reason = "unknown action '" + std::string(name) + "' (click, drag, move, wheel, key, text, screenshot, click-item, quit)";
    return false;
  }
  event.verb = *verb;
  const std::string actionName(name);
  // Captures rest by reference, so it judges what is left at the moment of the call and must run
  // after the action's arguments have been taken.
  auto noMore = [&] {
    if (TrimLeft(rest).empty()) return true;
    reason = actionName + ": unexpected '" + std::string(TrimRight(TrimLeft(rest))) + "'";
    return false;
  };

  switch (event.verb) {
    case ScriptVerb::Click:
    case ScriptVerb::Move: {
      const std::string_view x = NextWord(rest);
      const std::string_view y = NextWord(rest);
      if (x.empty() || y.empty()) {
        reason = actionName + " wants X Y";
        return false;
      }
      if (!ParseInt(x, 0, kMaxCoordinate, event.x) || !ParseInt(y, 0, kMaxCoordinate, event.y)) {
        reason = actionName + ": X and Y want numbers from 0 to " + std::to_string(kMaxCoordinate) + ", got '" +
                 std::string(x) + " " + std::string(y) + "'";
        return false;
      }
      return noMore();
    }
    case ScriptVerb::Drag: {
      std::string_view words[4];
      for (auto& word : words) word = NextWord(rest);
      // Once the line runs out every further word is empty, so testing the last one covers all
      // four.
      if (words[3].empty()) {
        reason = "drag wants X Y X2 Y2";
        return false;
      }
      int* values[4] = {&event.x, &event.y, &event.x2, &event.y2};
      for (int i = 0; i < 4; ++i) {
        if (!ParseInt(words[i], 0, kMaxCoordinate, *values[i])) {
          reason = "drag: coordinates want numbers from 0 to " + std::to_string(kMaxCoordinate) + ", got '" +
                   std::string(words[i]) + "'";
          return false;
        }
      }
      return noMore();
    }
    case ScriptVerb::Wheel: {
      const std::string_view steps = NextWord(rest);
      // A missing step count is an empty word, which ParseInt refuses, so it needs no check of its
      // own. Zero is tested after the parse has filled event.wheel.
      if (!ParseInt(steps, -kMaxWheel, kMaxWheel, event.wheel) || event.wheel == 0) {
        reason = "wheel wants a step count from -" + std::to_string(kMaxWheel) + " to " + std::to_string(kMaxWheel) +
                 " other than 0, got '" + std::string(steps) + "'";
        return false;
      }
      return noMore();
    }
    case ScriptVerb::Key: {
      const std::string keys(NextWord(rest));
      if (keys.empty()) {
        reason = "key wants a key such as F7, ENTER or ALT+SHIFT+P";
        return false;
      }
      // "(null)" is how a bind without a key is registered, not a key one can press.
      const auto binding = keys == "(null)" ? std::nullopt : ParseKeyBinding(keys);
      if (!binding) {
        reason = "key: no key named '" + keys + "'";
        return false;
      }
      event.key = *binding;
      return noMore();
    }
    case ScriptVerb::Text:
    case ScriptVerb::Screenshot:
      if (!ParseRest(rest, event.text, reason)) {
        // ParseRest has put the bare cause in reason; the action's name is added in front of it.
        reason = actionName + ": " + reason;
        return false;
      }
      // Catches both a missing argument and an explicit pair of empty quotes.
      if (event.text.empty()) {
        reason = event.verb == ScriptVerb::Text ? "text wants the text to type" : "screenshot wants a file name";
        return false;
      }
      // SplitUtf8 later finds character boundaries from the byte patterns alone, which works only
      // on well-formed text.
      if (!lumora::IsValidUtf8(event.text)) {
        reason = actionName + ": not valid UTF-8";
        return false;
      }
      // NUL is valid UTF-8 and passes the check above, but a file name handed on as a C string
      // would end at it.
      if (event.verb == ScriptVerb::Screenshot && event.text.find('\0') != std::string::npos) {
        reason = "screenshot: the file name holds a NUL byte";
        return false;
      }
      // noMore is not used here: ParseRest took rest by value, so the argument is still in it and
      // would be reported as unexpected.
      return true;
    case ScriptVerb::ClickItem: {
      event.text = std::string(NextWord(rest));
      event.item = std::string(NextWord(rest));
      const std::string fraction(NextWord(rest));
      // The fraction is the last of three words, so an empty one also reveals a missing region or
      // item.
      if (fraction.empty()) {
        reason = "click-item wants REGION ITEM FRACTION";
        return false;
      }
      char* end = nullptr;
      event.fraction = std::strtod(fraction.c_str(), &end);
      // The range test is written as a negation so that NaN, which strtod accepts and which fails
      // every comparison, is refused too.
      if (*end != '\0' || !(event.fraction >= 0.0 && event.fraction <= 1.0)) {
        reason = "click-item: FRACTION wants a number from 0 to 1, got '" + fraction + "'";
        return false;
      }
      return noMore();
    }
    case ScriptVerb::Quit:
      return noMore();
  }
  return false;
}

}  // namespace

int Script::EndFrame() const {
  if (events.empty()) return 0;
  // A quit at frame 100 ends the run at 100. Without one, a last event at 100 ends it at 103,
  // which covers even a drag, released at 102.
  if (Quits()) return events.back().frame;
  return events.back().frame + kScriptSettleFrames;
}

// Stops at the first error and returns no partial script.
std::optional<Script> ParseScript(std::string_view text, ScriptError& error) {
  Script script;
  // Held input is refused a new press before its release: the last click or drag (with the
  // frame that releases it), and each key press.
  std::optional<ScriptEvent> lastButton;
  int buttonUpFrame = -1;
  std::vector<ScriptEvent> keyPresses;
  int lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is consumed whole, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    // Accepts files with CRLF line ends; otherwise the carriage return would stick to the last
    // word.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view content = TrimLeft(line);
    if (content.empty() || content.front() == '#') continue;

    auto fail = [&](std::string reason) {
      error = {lineNumber, std::move(reason)};
      return std::nullopt;
    };
    ScriptEvent event;
    event.line = lineNumber;
    std::string reason;
    if (!ParseLine(content, event, reason)) return fail(reason);
    if (script.Quits()) return fail("nothing may follow the quit of line " + std::to_string(script.events.back().line));
    // Equal frames pass, and such events keep their file order.
    if (!script.events.empty() && event.frame < script.events.back().frame)
      return fail("frame " + std::to_string(event.frame) + " comes before frame " +
                  std::to_string(script.events.back().frame) + " of line " + std::to_string(script.events.back().line));
    if (event.verb == ScriptVerb::Click || event.verb == ScriptVerb::Drag) {
      // A click at frame 10 is released in 11, so the next press may come at 12. A press in 11
      // would hold the button down through the release frame, and the two clicks would merge into
      // one.
      if (lastButton && event.frame <= buttonUpFrame)
        return fail(std::string("the ") + (lastButton->verb == ScriptVerb::Click ? "click" : "drag") + " of line " +
                    std::to_string(lastButton->line) + " releases the button in frame " +
                    std::to_string(buttonUpFrame) + "; press again from frame " + std::to_string(buttonUpFrame + 1));
      lastButton = event;
      // A click is down for one frame and a drag for two, its start and its end: a drag at 10 is
      // released in 12.
      buttonUpFrame = event.frame + (event.verb == ScriptVerb::Click ? 1 : 2);
    } else if (event.verb == ScriptVerb::Move && lastButton && event.frame <= buttonUpFrame) {
      // Moving away before the release would turn a click into a drag off its target.
      return fail(std::string("the ") + (lastButton->verb == ScriptVerb::Click ? "click" : "drag") + " of line " +
                  std::to_string(lastButton->line) + " holds the pointer until frame " + std::to_string(buttonUpFrame) +
                  "; move from frame " + std::to_string(buttonUpFrame + 1));
    }
    if (event.verb == ScriptVerb::Key) {
      for (const ScriptEvent& earlier : keyPresses) {
        // A key pressed at frame 10 goes up in 11 and may be pressed again from 12. Only the key
        // member is compared, so another binding on the same key is refused as well, while
        // different keys may overlap.
        if (earlier.key.key == event.key.key && event.frame <= earlier.frame + 1)
          return fail("the key " + earlier.key.Text() + " of line " + std::to_string(earlier.line) +
                      " is still down in frame " + std::to_string(event.frame) + " (a key press takes two frames)");
      }
      keyPresses.push_back(event);
    }
    // The event is moved from here, so the copies kept for the release checks must be taken before
    // this.
    script.events.push_back(std::move(event));
  }
  if (script.events.empty()) {
    error = {0, "the script has no events"};
    return std::nullopt;
  }
  return script;
}

std::optional<Script> LoadScript(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot read the script";
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = path + ": cannot read the script";
    return std::nullopt;
  }
  ScriptError parseError;
  // The temporary string lives just for this call, which is enough because the events copy what
  // they keep.
  auto script = ParseScript(text.str(), parseError);
  if (!script)
    error = path + (parseError.line > 0 ? ":" + std::to_string(parseError.line) : std::string()) + ": " +
            parseError.reason;
  return script;
}

FrameInput ScriptPlayer::Next(int frame) {
  FrameInput input;
  // Keys pressed by the previous call are released now; held_ is then cleared so that it collects
  // only this frame's presses.
  input.keysUp = std::move(held_);
  held_.clear();
  bool mouseDown = false;
  // Second frame of a drag: the pointer jumps to the end point with the button still down.
  // Clearing dragging_ lets the next frame release it there. This runs before the frame's own
  // events, which could otherwise be overwritten.
  if (dragging_) {
    dragging_ = false;
    mouseX_ = dragX_;
    mouseY_ = dragY_;
    mouseDown = true;
  }
  // Takes every event due by now, so events of a skipped frame would arrive late and not be lost.
  // The cursor never goes back, hence frames must be asked for in rising order.
  for (; next_ < script_.events.size() && script_.events[next_].frame <= frame; ++next_) {
    const ScriptEvent& event = script_.events[next_];
    switch (event.verb) {
      case ScriptVerb::Drag:
        // Stores the end point for the next call, then falls through to press the button and place
        // the pointer at the start.
        dragging_ = true;
        dragX_ = event.x2;
        dragY_ = event.y2;
        [[fallthrough]];
      case ScriptVerb::Click:
        mouseDown = true;
        [[fallthrough]];
      case ScriptVerb::Move:
        mouseKnown_ = true;
        mouseX_ = event.x;
        mouseY_ = event.y;
        break;
      case ScriptVerb::Wheel:
        // Steps within one frame add up, so 3 and -3 cancel out.
        input.wheel += event.wheel;
        break;
      case ScriptVerb::Key:
        input.keysDown.push_back(event.key);
        held_.push_back(event.key);
        break;
      case ScriptVerb::Text:
        for (std::string& piece : SplitUtf8(event.text, kMaxTextEventBytes)) input.texts.push_back(std::move(piece));
        break;
      case ScriptVerb::Screenshot:
        input.screenshots.push_back(event.text);
        break;
      case ScriptVerb::ClickItem:
        input.itemClicks.push_back({event.text, event.item, event.fraction});
        break;
      case ScriptVerb::Quit:
        input.quit = true;
        break;
    }
  }
  input.mouseKnown = mouseKnown_;
  input.mouseX = mouseX_;
  input.mouseY = mouseY_;
  // The button state is not carried between calls: a frame that neither presses nor continues a
  // drag reports it up, and that is the release. The pointer position does persist.
  input.mouseDown = mouseDown;
  return input;
}

std::vector<std::string> SplitUtf8(const std::string& text, std::size_t maxBytes) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    // With maxBytes 31 and a three-byte character starting at byte 30, end falls on its second
    // byte and backs up to 30, giving a 30-byte piece; the character opens the next one.
    std::size_t end = std::min(text.size(), start + maxBytes);
    // Back up to the first byte of a character.
    if (end < text.size())
      while (end > start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // Backing up reached start, so the character is cut after all to keep the loop moving. This
    // needs maxBytes to be at least 1.
    if (end == start) end = std::min(text.size(), start + maxBytes);  // maxBytes below one character
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  return pieces;
}

}  // namespace lumora::preview
