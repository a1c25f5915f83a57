// The user's settings: the guide window's opacity, kept in "settings.ini" in the addon's
// data directory, which this also fixes for the catalog cache and the helper.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/host_api.h"

namespace lumora {

inline constexpr int kMinOpacity = 20;
inline constexpr int kMaxOpacity = 100;

struct Settings {
  int opacity = 100;
  int savedOpacity = 100;
  std::u16string settingsPath;
  bool saveFailed = false;
};

Settings& CurrentSettings();
// Reads the legacy file beside the library, then "settings.ini" in the host's directory.
void LoadSettings(const HostApi* host);
// Writes the opacity when it differs from the value last read or written.
void SaveSettings();
void ResetSettings();

// An opacity value as stored: a decimal integer, blanks around it allowed, clamped to
// kMinOpacity..kMaxOpacity; empty when the text is not such a number.
std::optional<int> ParseOpacity(std::u16string_view text);

// Windows rules: "C:\" or "C:/" after a drive letter, or a "\\server", "\\?\" or "\\.\"
// root. "C:name" (relative to the drive's current directory) and "\name" are not absolute.
bool IsAbsoluteWindowsPath(std::u16string_view path);
// The rule for the directory the host hands out: the Windows rule on Windows, a leading '/'
// elsewhere.
bool IsAbsoluteHostPath(std::u16string_view path);

}  // namespace lumora
