// The diagnostic lines written since the last call, oldest first.
#pragma once

#include <string>
#include <vector>

#include "base/log.h"

namespace lumora::test {

struct LogLine {
  int level;
  std::string text;
};

inline std::vector<LogLine>& CapturedLines() {
  static std::vector<LogLine> lines;
  return lines;
}

inline std::vector<LogLine> TakeLog() {
  CapturedLines().clear();
  FlushLog([](int level, const char*, const char* text) { CapturedLines().push_back({level, text}); });
  return CapturedLines();
}

inline std::vector<std::string> TakeLogTexts() {
  std::vector<std::string> texts;
  for (const LogLine& line : TakeLog()) texts.push_back(line.text);
  return texts;
}

// Each line as "<level> <text>".
inline std::vector<std::string> TakeLogLines() {
  std::vector<std::string> lines;
  for (const LogLine& line : TakeLog()) lines.push_back(std::to_string(line.level) + " " + line.text);
  return lines;
}

}  // namespace lumora::test
