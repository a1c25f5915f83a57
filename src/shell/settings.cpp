#include "shell/settings.h"

#include <algorithm>
#include <climits>
#include <string>

#include "platform/files.h"
#include "platform/ini_profile.h"
#include "platform/module_path.h"
#include "base/paths.h"
#include "base/utf.h"

namespace lumora {
namespace {

constexpr char16_t kLegacyFile[] = u"LumoraGuide.ini";
constexpr char16_t kLegacySection[] = u"Browser";
constexpr char16_t kSettingsFile[] = u"settings.ini";
constexpr char16_t kSection[] = u"Display";
constexpr char16_t kKey[] = u"Opacity";
constexpr char kAddonDirectoryName[] = "LumoraGuide";

// The white space wcstol skips before a number.
bool IsLeadingSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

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
  std::size_t i = 0;
  while (i < text.size() && IsLeadingSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  const std::size_t digitsBegin = i;
  // Saturates like wcstol; anything past the clamp range ends up at one of its ends anyway.
  long long value = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
    value = std::min<long long>(value * 10 + (text[i] - u'0'), static_cast<long long>(INT_MAX) + 1);
    ++i;
  }
  if (i == digitsBegin) return std::nullopt;
  for (; i < text.size(); ++i)
    if (text[i] != u' ' && text[i] != u'\t') return std::nullopt;
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, kMinOpacity, kMaxOpacity));
}

bool IsAbsoluteWindowsPath(std::u16string_view path) {
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == u':' && IsSeparator(path[2])) return true;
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
    if (host != nullptr && host->getAddonDirectory != nullptr) {
      const char* directory = host->getAddonDirectory(kAddonDirectoryName);
      if (directory != nullptr && directory[0] != '\0') {
        std::optional<std::u16string> wide = Utf8ToUtf16(directory);
        if (wide && IsAbsoluteHostPath(*wide)) settingsPath = JoinPath(*wide, kSettingsFile);
      }
    }
    settings.settingsPath = settingsPath;

    if (!settingsPath.empty()) {
      if (std::optional<int> value = ReadOpacity(settingsPath, kSection)) opacity = *value;
    }

    settings.opacity = opacity;
    settings.savedOpacity = opacity;
  } catch (...) {
    settings.saveFailed = true;
  }
}

void SaveSettings() {
  Settings& settings = CurrentSettings();
  if (settings.opacity == settings.savedOpacity) return;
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
