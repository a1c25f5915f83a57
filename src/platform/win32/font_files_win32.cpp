#include <windows.h>

#include "platform/font_files.h"

namespace lumora::platform {

std::optional<GuideFontFaces> FindGuideFontFaces() {
  wchar_t buffer[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  std::u16string fonts(buffer, buffer + length);
  if (fonts.back() != u'\\' && fonts.back() != u'/') fonts.push_back(u'\\');
  fonts += u"Fonts\\";
  // Microsoft YaHei (first face of its collection), and Malgun Gothic for Hangul.
  return GuideFontFaces{{fonts + u"msyh.ttc", 0}, {fonts + u"malgun.ttf", 0}};
}

}  // namespace lumora::platform
