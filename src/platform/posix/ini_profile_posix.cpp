// INI files with the observable rules of the Windows private-profile functions, for the
// values the addon keeps. The file is UTF-8 text; names are compared with ASCII case folding.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/ini_profile.h"
#include "base/utf.h"

namespace lumora::platform {
namespace {

// Settings files are tiny; anything larger is not one of ours.
constexpr std::uint64_t kMaxProfileBytes = 4u << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldAscii(x) == FoldAscii(y);
         });
}

std::vector<std::string_view> SplitLines(std::string_view content) {
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
  return lines;
}

// The section a line opens, if it is a section header.
std::optional<std::string_view> SectionOf(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  line.remove_prefix(1);
  const std::size_t close = line.rfind(']');
  if (close != std::string_view::npos) line = line.substr(0, close);
  return Trim(line);
}

// Key and value of an entry line; comments and lines without '=' are no entries.
std::optional<std::pair<std::string_view, std::string_view>> EntryOf(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() == ';') return std::nullopt;
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return std::make_pair(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
}

enum class Loaded { Missing, Read, Failed };

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

Loaded LoadFile(std::u16string_view path, std::string& content, bool* hadBom = nullptr) {
  content.clear();
  if (hadBom != nullptr) *hadBom = false;
  const std::optional<std::uint64_t> size = FileSize(path);
  if (!size) {
    // A directory or an unreadable entry under that name is not a missing file.
    return ::access(Utf16ToUtf8(path).c_str(), F_OK) == 0 ? Loaded::Failed : Loaded::Missing;
  }
  if (*size > kMaxProfileBytes) return Loaded::Failed;
  std::optional<std::string> bytes = ReadFileBytes(path, *size);
  if (!bytes) return Loaded::Failed;
  content = std::move(*bytes);
  if (content.starts_with(kUtf8Bom)) {
    content.erase(0, kUtf8Bom.size());
    if (hadBom != nullptr) *hadBom = true;
  }
  return Loaded::Read;
}

}  // namespace

std::u16string ReadIniValue(std::u16string_view path, std::u16string_view section, std::u16string_view key) {
  std::string content;
  if (path.empty() || LoadFile(path, content) != Loaded::Read) return {};
  const std::string wantedSection = Utf16ToUtf8(section);
  const std::string wantedKey = Utf16ToUtf8(key);

  bool inSection = false;
  for (std::string_view line : SplitLines(content)) {
    if (std::optional<std::string_view> name = SectionOf(line)) {
      inSection = SameName(*name, wantedSection);
      continue;
    }
    if (!inSection) continue;
    const auto entry = EntryOf(line);
    if (!entry || !SameName(entry->first, wantedKey)) continue;
    std::string_view value = entry->second;
    // Matching quotes around a value are not part of it.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    std::optional<std::u16string> text = Utf8ToUtf16(value);
    if (!text) return {};
    if (text->size() > kProfileValueBuffer - 1) text->resize(kProfileValueBuffer - 1);
    return *text;
  }
  return {};
}

bool WriteIniValue(std::u16string_view path, std::u16string_view section, std::u16string_view key,
                        std::u16string_view value) {
  if (path.empty() || section.empty() || key.empty()) return false;
  std::string content;
  bool hadBom = false;
  if (LoadFile(path, content, &hadBom) == Loaded::Failed) return false;

  const std::string sectionText = Utf16ToUtf8(section);
  const std::string keyText = Utf16ToUtf8(key);
  const std::string entry = keyText + "=" + Utf16ToUtf8(value);
  const std::string newline = content.find("\r\n") != std::string::npos ? "\r\n" : "\n";

  std::vector<std::string_view> lines = SplitLines(content);
  std::vector<std::string> out(lines.begin(), lines.end());

  std::optional<std::size_t> sectionLine;
  std::optional<std::size_t> keyLine;
  std::size_t lastEntry = 0;  // last non-blank line of the section
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (std::optional<std::string_view> name = SectionOf(lines[i])) {
      if (sectionLine) break;  // the section ended
      if (SameName(*name, sectionText)) {
        sectionLine = i;
        lastEntry = i;
      }
      continue;
    }
    if (!sectionLine) continue;
    if (!Trim(lines[i]).empty()) lastEntry = i;
    const auto found = EntryOf(lines[i]);
    if (found && SameName(found->first, keyText)) {
      keyLine = i;
      break;
    }
  }

  if (keyLine) {
    out[*keyLine] = entry;
  } else if (sectionLine) {
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(lastEntry + 1), entry);
  } else {
    out.push_back("[" + sectionText + "]");
    out.push_back(entry);
  }

  std::string written(hadBom ? kUtf8Bom : std::string_view());
  for (const std::string& line : out) written += line + newline;

  // Write beside the file and move it into place, so a failure never leaves half a file.
  const std::u16string temporary =
      std::u16string(path) + u".tmp" + *Utf8ToUtf16(std::to_string(static_cast<long>(::getpid())));
  if (!WriteFileBytes(temporary, written)) {
    DeleteFileAt(temporary);
    return false;
  }
  if (!ReplaceFileDurably(temporary, path)) {
    DeleteFileAt(temporary);
    return false;
  }
  return true;
}

}  // namespace lumora::platform
