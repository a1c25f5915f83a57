// Command line of the preview host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumora::preview {

struct PreviewOptions {
  std::string addonPath;      // default: the library built beside the host
  std::string dataDirectory;  // default: the per-user data folder
  int width = 1280;
  int height = 800;
  bool headless = false;
  int frames = 0;  // 0: run until the window is closed
  std::string screenshotPath;
  bool open = false;
  std::vector<std::string> presses;  // key texts pressed before the first frame, e.g. "F7"
  std::string scriptPath;            // timed input, see script.h
  bool showOptions = true;
  // --select BVID [--part N] [--play]: choose a video in the tree as a click would (select.h).
  std::string selectBvid;
  std::uint32_t selectPart = 0;
  bool selectPlay = false;
  // --script-after-select: the script's frame 0 is the frame after the selector's last press,
  // so that one script fits videos found sooner or later in the tree.
  bool scriptAfterSelect = false;
  // --sign-in: press the account row's sign-in button as a click would (sign_in_press.h).
  bool signIn = false;
  bool help = false;
};

// Parses argv[1..]; on failure returns nothing and sets error to a one-line reason.
std::optional<PreviewOptions> ParseOptions(const std::vector<std::string>& args, std::string& error);

const char* UsageText();

// $XDG_DATA_HOME/lumora-preview, else ~/.local/share/lumora-preview; empty when neither is known.
std::string DefaultDataDirectory();

}  // namespace lumora::preview
