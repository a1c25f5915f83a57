#include <stdlib.h>

#include <string>

#include "lumora/build_config.h"
#include "platform/font_files.h"
#include "base/utf.h"

namespace lumora::platform {

// Debian's fonts-noto-cjk: one collection holds every regional face of Noto Sans CJK, in the
// order JP, KR, SC, TC, HK.
namespace {
constexpr char16_t kCollection[] = u"NotoSansCJK-Regular.ttc";
constexpr int kSimplifiedChineseFace = 2;
constexpr int kKoreanFace = 1;
}  // namespace

std::optional<GuideFontFaces> FindGuideFontFaces() {
  // The environment wins, so a development machine can point at fonts of its own.
  const char* configured = ::getenv("LUMORA_FONT_DIR");
  if (configured == nullptr || configured[0] == '\0') configured = build_config::kFontDirectory;
  std::optional<std::u16string> folder = Utf8ToUtf16(configured);
  if (!folder || folder->empty()) return std::nullopt;
  std::u16string collection = *folder;
  if (collection.back() != u'/') collection.push_back(u'/');
  collection += kCollection;
  return GuideFontFaces{{collection, kSimplifiedChineseFace}, {collection, kKoreanFace}};
}

}  // namespace lumora::platform
