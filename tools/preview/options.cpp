/*
 * Turns the argument list into a PreviewOptions, or into nothing plus a one-line error.
 * ParseOptions walks the list once, handing numbers, sizes and ids to small checkers, and only
 * then tests combinations, so the order of options on the command line does not matter to those
 * tests. A repeated option overwrites its earlier value, except --press, which collects. The usage
 * text and the default data folder stand apart from the parsing.
 */
#include "options.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdlib>

#include "key_binding.h"

namespace lumora::preview {
namespace {

constexpr int kMaxDimension = 16384;

// Accepts a whole decimal number from 1 to limit inclusive and leaves value untouched on failure.
// Comparing ptr with end rejects trailing text: "12px" stops at 'p'. A number too big for int
// comes back as an error in ec, and "-5" parses but falls to the sign test.
bool ParsePositive(const std::string& text, int limit, int& value) {
  int parsed = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
  if (ec != std::errc() || ptr != end || parsed <= 0 || parsed > limit) return false;
  value = parsed;
  return true;
}

// Splits at the first 'x', so "1280x800" gives 1280 and 800, while "1280x800x2" fails because
// "800x2" is not a number. Width may already be written when height fails; the caller then drops
// the options.
bool ParseSize(const std::string& text, int& width, int& height) {
  const auto x = text.find('x');
  if (x == std::string::npos) return false;
  return ParsePositive(text.substr(0, x), kMaxDimension, width) &&
         ParsePositive(text.substr(x + 1), kMaxDimension, height);
}

bool IsBvid(const std::string& text) {
  if (text.size() != 12 || text[0] != 'B' || text[1] != 'V') return false;
  for (std::size_t i = 2; i < text.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

}  // namespace

// Nothing ties this text to ParseOptions or to the defaults in PreviewOptions, so a change there
// has to be repeated here by hand.
const char* UsageText() {
  return "usage: lumora-preview [options]\n"
         "  --addon PATH         addon library to load (default: the one built beside this host)\n"
         "  --data-dir DIR       addon directories live in DIR/<addon> (default: per-user data folder)\n"
         "  --size WxH           window size (default 1280x800)\n"
         "  --open               press the guide's toggle key bind before the first frame\n"
         "  --press KEYS         press a key before the first frame, e.g. F7 or ALT+SHIFT+P (repeatable)\n"
         "  --no-options         do not show the addon's options window\n"
         "  --script FILE        timed input: lines 'at FRAME click X Y', 'drag X Y X2 Y2', 'move X Y',\n"
         "                       'wheel N', 'key KEYS', 'text TEXT', 'screenshot FILE',\n"
         "                       'click-item REGION ITEM FRACTION', 'quit';\n"
         "                       frames count from 0, 60 a second; '#' starts a comment line\n"
         "  --select BVID        open the guide and choose this sample video in the tree, as a click would\n"
         "  --part N             with --select: then choose part N in the part chooser\n"
         "  --play               with --select: press play once the video's details are shown\n"
         "  --script-after-select  with --select and --script: the script's frames count from the\n"
         "                       frame after the selector's last press; the script must quit\n"
         "  --sign-in            open the guide and press the account row's sign-in button, as a click would\n"
         "  --frames N           stop after N frames\n"
         "  --headless           hidden window, fixed frame time; needs --frames or --script\n"
         "  --screenshot FILE    write the last frame as PNG; needs --frames or --script\n";
}

std::string DefaultDataDirectory() {
  // A relative XDG_DATA_HOME such as "data" is passed over in favour of HOME, so the result does
  // not depend on the working directory through this variable.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
    return std::string(xdg) + "/lumora-preview";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    // With HOME unset or empty, the user database is asked instead. pw_dir belongs to the C
    // library, so it is copied into a string before returning.
    const passwd* entry = getpwuid(getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] == '\0') return {};
  return std::string(home) + "/.local/share/lumora-preview";
}

std::optional<PreviewOptions> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  PreviewOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next argument as the value and advances i, so the loop does not read it as an
    // option. A missing or empty value is an error, which lets an empty string in the options mean
    // "not given".
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = arg + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string text;
    if (arg == "--addon") {
      if (!value(options.addonPath)) return std::nullopt;
    } else if (arg == "--data-dir") {
      if (!value(options.dataDirectory)) return std::nullopt;
    } else if (arg == "--size") {
      if (!value(text)) return std::nullopt;
      if (!ParseSize(text, options.width, options.height)) {
        error = "--size wants WIDTHxHEIGHT with both from 1 to " + std::to_string(kMaxDimension) + ", got '" +
                text + "'";
        return std::nullopt;
      }
    } else if (arg == "--frames") {
      if (!value(text)) return std::nullopt;
      if (!ParsePositive(text, 1000000000, options.frames)) {
        error = "--frames wants a positive number, got '" + text + "'";
        return std::nullopt;
      }
    } else if (arg == "--screenshot") {
      if (!value(options.screenshotPath)) return std::nullopt;
    } else if (arg == "--press") {
      if (!value(text)) return std::nullopt;
      // The binding is parsed here only to reject a bad name early; the text itself is what gets
      // stored.
      if (text == "(null)" || !ParseKeyBinding(text)) {
        error = "--press: no key named '" + text + "'";
        return std::nullopt;
      }
      options.presses.push_back(text);
    } else if (arg == "--script") {
      if (!value(options.scriptPath)) return std::nullopt;
    } else if (arg == "--select") {
      if (!value(options.selectBvid)) return std::nullopt;
      if (!IsBvid(options.selectBvid)) {
        error = "--select wants a BV id (BV and 10 letters or digits), got '" + options.selectBvid + "'";
        return std::nullopt;
      }
    } else if (arg == "--part") {
      if (!value(text)) return std::nullopt;
      // Starting the range at 1 keeps 0 free to mean that no part was asked for, which the check
      // after the loop relies on.
      int part = 0;
      if (!ParsePositive(text, 1000, part)) {
        error = "--part wants a part number from 1 to 1000, got '" + text + "'";
        return std::nullopt;
      }
      options.selectPart = static_cast<std::uint32_t>(part);
    } else if (arg == "--play") {
      options.selectPlay = true;
    } else if (arg == "--script-after-select") {
      options.scriptAfterSelect = true;
    } else if (arg == "--sign-in") {
      options.signIn = true;
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--open") {
      options.open = true;
    } else if (arg == "--no-options") {
      options.showOptions = false;
    } else if (arg == "--help" || arg == "-h") {
      // Returns at once, skipping later arguments and the combination checks, so help works beside
      // an incomplete set of options. A bad argument before it still fails.
      options.help = true;
      return options;
    } else {
      error = "unknown argument '" + arg + "'";
      return std::nullopt;
    }
  }
  if ((options.selectPart != 0 || options.selectPlay) && options.selectBvid.empty()) {
    error = "--part and --play need --select BVID";
    return std::nullopt;
  }
  if (options.scriptAfterSelect && (options.selectBvid.empty() || options.scriptPath.empty())) {
    error = "--script-after-select needs --select BVID and --script FILE";
    return std::nullopt;
  }
  // Without input a headless run never ends on its own, and a screenshot names one frame; a
  // script ends the run itself.
  if (options.headless && options.frames == 0 && options.scriptPath.empty()) {
    error = "--headless needs --frames N or --script FILE";
    return std::nullopt;
  }
  if (!options.screenshotPath.empty() && options.frames == 0 && options.scriptPath.empty()) {
    error = "--screenshot needs --frames N or --script FILE";
    return std::nullopt;
  }
  return options;
}

}  // namespace lumora::preview
