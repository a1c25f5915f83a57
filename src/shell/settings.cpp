/*
 * Keeps one process-wide opacity value in step with an INI file. LoadSettings starts from 100,
 * lets the file beside the library override it, then lets the file in the host's directory
 * override that, and records the outcome as both the current and the saved value. SaveSettings
 * compares the two and writes only on a difference, to the path LoadSettings stored, so loading
 * has to come first. Text from either file goes through ParseOpacity, and failures end in the
 * saveFailed flag rather than in an exception.
 */
#include "shell/settings.h"

#include <algorithm>
#include <string>

#include "platform/files.h"
#include "platform/ini_profile.h"
#include "platform/module_path.h"
#include "base/addon_identity.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/utf.h"

namespace lumora {
namespace {

constexpr char16_t kLegacyFile[] = u"LumoraGuide.ini";
constexpr char16_t kLegacySection[] = u"Browser";
constexpr char16_t kSettingsFile[] = u"settings.ini";
constexpr char16_t kSection[] = u"Display";
constexpr char16_t kKey[] = u"Opacity";

// A missing value and a malformed one both come back empty, so the caller keeps the opacity it
// already has.
std::optional<int> ReadOpacity(const std::u16string& file, const char16_t* section) {
  const std::u16string text = platform::ReadIniValue(file, section, kKey);
  if (text.empty()) return std::nullopt;
  return ParseOpacity(text);
}

std::u16string DecimalText(int value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

Settings& CurrentSettings() {
  static Settings settings;
  return settings;
}

std::optional<int> ParseOpacity(std::u16string_view text) {
  std::size_t end = 0;
  const std::int64_t value = ParseLeadingInteger(text, end);
  // An end of 0 means no digits were consumed, which sets a text without a number apart from a
  // real 0.
  if (end == 0) return std::nullopt;
  for (char16_t c : text.substr(end))
    if (c != u' ' && c != u'\t') return std::nullopt;
  // Clamped while still 64 bits wide, so the narrowing to int cannot overflow: "150" gives 100 and
  // "5" gives 20, while "80 x" was already turned away by the loop above.
  return static_cast<int>(std::clamp<std::int64_t>(value, kMinOpacity, kMaxOpacity));
}

bool IsAbsoluteWindowsPath(std::u16string_view path) {
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == u':' && IsSeparator(path[2])) return true;
  // The leading pair must be backslashes; "//server" is not accepted, although a drive root may
  // use either separator.
  if (path.size() >= 3 && path[0] == u'\\' && path[1] == u'\\') {
    // "\\?\" and "\\.\" prefixes, or a server name.
    if ((path[2] == u'?' || path[2] == u'.') && path.size() >= 4 && path[3] == u'\\') return true;
    return !IsSeparator(path[2]);
  }
  return false;
}

bool IsAbsoluteHostPath(std::u16string_view path) {
  if constexpr (platform::kPathSeparator == u'\\') {
    return IsAbsoluteWindowsPath(path);
  } else {
    return !path.empty() && path.front() == u'/';
  }
}

void LoadSettings(const HostApi* host) {
  Settings& settings = CurrentSettings();
  try {
    int opacity = 100;

    const std::u16string module = platform::ModuleFileName();
    const std::u16string moduleDirectory = DirectoryOf(module);
    if (!moduleDirectory.empty()) {
      const std::u16string legacy = JoinPath(moduleDirectory, kLegacyFile);
      if (std::optional<int> value = ReadOpacity(legacy, kLegacySection)) opacity = *value;
    }

    std::u16string settingsPath;
    // An absent host, entry or directory, bad UTF-8 or a relative path all leave settingsPath
    // empty; the legacy opacity then stands and a later save has nowhere to write.
    if (host != nullptr && host->getAddonDirectory != nullptr) {
      const char* directory = host->getAddonDirectory(kAddonDirectoryName);
      if (directory != nullptr && directory[0] != '\0') {
        std::optional<std::u16string> wide = Utf8ToUtf16(directory);
        if (wide && IsAbsoluteHostPath(*wide)) settingsPath = JoinPath(*wide, kSettingsFile);
      }
    }
    // Stored before the file is read, so an exception from that read still leaves the path for
    // saving.
    settings.settingsPath = settingsPath;

    if (!settingsPath.empty()) {
      if (std::optional<int> value = ReadOpacity(settingsPath, kSection)) opacity = *value;
    }

    settings.opacity = opacity;
    // A value found only in the legacy file counts as saved too, so it is not copied to the new
    // file until the user changes it.
    settings.savedOpacity = opacity;
  } catch (...) {
    settings.saveFailed = true;
  }
}

void SaveSettings() {
  Settings& settings = CurrentSettings();
  if (settings.opacity == settings.savedOpacity) return;
  // Assume failure first: each early return and the catch below then leave the flag set, and only
  // a completed write clears it. savedOpacity also stays old, so the next call tries again.
  settings.saveFailed = true;
  if (settings.settingsPath.empty()) return;
  try {
    if (!platform::CreateDirectories(DirectoryOf(settings.settingsPath))) return;
    if (!platform::WriteIniValue(settings.settingsPath, kSection, kKey, DecimalText(settings.opacity))) return;
    settings.savedOpacity = settings.opacity;
    settings.saveFailed = false;
  } catch (...) {
  }
}

void ResetSettings() { CurrentSettings() = Settings{}; }

}  // namespace lumora
