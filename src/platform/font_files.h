// Where the system font files for the guide's text are.
#pragma once

#include <optional>
#include <string>

namespace lumora::platform {

struct FontFace {
  std::u16string path;
  int index = 0;  // face number inside a font collection
};

struct GuideFontFaces {
  FontFace main;    // Latin, Cyrillic, punctuation, kana and CJK ideographs; required
  FontFace hangul;  // merged into the main font when its file exists
};

// Empty when the fonts folder cannot be determined.
std::optional<GuideFontFaces> FindGuideFontFaces();

}  // namespace lumora::platform
