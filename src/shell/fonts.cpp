#include "shell/fonts.h"

#include <cstring>
#include <optional>
#include <string>

#include "imgui.h"
#include "platform/files.h"
#include "platform/font_files.h"

// A private copy of ImGui's TrueType reader, only to check a font file before handing it to
// the atlas: ImGui asserts on (and reads past) a face it cannot open.
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include "imstb_truetype.h"

namespace lumora {
namespace {

// Latin, Cyrillic, general punctuation, CJK punctuation and kana, CJK ideographs (with
// extension A), full-width forms.
constexpr ImWchar kMainRanges[] = {0x0020, 0x052F, 0x2000, 0x206F, 0x3000, 0x30FF,
                                   0x3400, 0x9FFF, 0xFF00, 0xFFEF, 0};
// Hangul jamo, compatibility jamo and syllables.
constexpr ImWchar kHangulRanges[] = {0x1100, 0x11FF, 0x3130, 0x318F, 0xAC00, 0xD7A3, 0};

// Font files beyond this are not system UI fonts.
constexpr std::uint64_t kMaxFontFileBytes = 256ull << 20;

bool AtlasSizeAllowed(long long width, long long height, long long maxSide) {
  return width > 0 && height > 0 && width <= maxSide && height <= maxSide &&
         width * height <= kMaxFontAtlasPixels;
}

// The face's bytes in ImGui's allocator (the atlas frees them), or null when the file is
// missing, unreadable or not a font with that face.
void* ReadFontFace(const platform::FontFace& face, int& size) {
  const std::optional<std::uint64_t> fileSize = platform::FileSize(face.path);
  if (!fileSize || *fileSize == 0 || *fileSize > kMaxFontFileBytes) return nullptr;
  const std::optional<std::string> bytes = platform::ReadFileBytes(face.path, *fileSize);
  if (!bytes) return nullptr;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes->data());
  const int offset = stbtt_GetFontOffsetForIndex(data, face.index);
  stbtt_fontinfo info{};
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= bytes->size() || !stbtt_InitFont(&info, data, offset))
    return nullptr;
  void* copy = IM_ALLOC(bytes->size());
  std::memcpy(copy, bytes->data(), bytes->size());
  size = static_cast<int>(bytes->size());
  return copy;
}

ImFont* AddFace(ImFontAtlas& atlas, const platform::FontFace& face, bool merge, const ImWchar* ranges) {
  int size = 0;
  void* data = ReadFontFace(face, size);
  if (data == nullptr) return nullptr;
  ImFontConfig config;
  config.FontNo = face.index;
  config.OversampleH = 1;
  config.OversampleV = 1;
  config.MergeMode = merge;
  return atlas.AddFontFromMemoryTTF(data, size, kGuideFontPixels, &config, ranges);
}

bool LoadFontsUnguarded() {
  ReleaseFonts();
  const std::optional<platform::GuideFontFaces> faces = platform::FindGuideFontFaces();
  if (!faces || !platform::FileSize(faces->main.path)) return false;

  GuideFonts& fonts = Fonts();
  fonts.container = IM_NEW(ImFontAtlas)();
  fonts.container->TexDesiredWidth = kFontAtlasWidth;
  fonts.mainFont = AddFace(*fonts.container, faces->main, false, kMainRanges);
  if (fonts.mainFont == nullptr) {
    ReleaseFonts();
    return false;
  }
  if (platform::FileSize(faces->hangul.path) &&
      AddFace(*fonts.container, faces->hangul, true, kHangulRanges) == nullptr) {
    ReleaseFonts();
    return false;
  }
  if (!fonts.container->Build() ||
      !AtlasSizeAllowed(fonts.container->TexWidth, fonts.container->TexHeight, kMaxFontAtlasSide)) {
    ReleaseFonts();
    return false;
  }
  return true;
}

}  // namespace

GuideFonts& Fonts() {
  static GuideFonts fonts;
  return fonts;
}

ImFont* GuideFont() { return Fonts().mainFont; }

bool LoadFonts() {
  try {
    return LoadFontsUnguarded();
  } catch (...) {
    ReleaseFonts();
    return false;
  }
}

bool EnsureFontTexture(const platform::GraphicsDevice& device) {
  GuideFonts& fonts = Fonts();
  if (!device || fonts.container == nullptr || fonts.mainFont == nullptr) return false;
  if (device == fonts.device) return static_cast<bool>(fonts.texture);

  fonts.device = device;
  fonts.container->SetTexID(nullptr);
  fonts.texture.Reset();

  const long long maxSide = device.MaxTextureSide();
  if (!AtlasSizeAllowed(fonts.container->TexWidth, fonts.container->TexHeight, maxSide)) return false;
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  fonts.container->GetTexDataAsRGBA32(&pixels, &width, &height);
  if (pixels == nullptr || !AtlasSizeAllowed(width, height, maxSide)) return false;

  platform::GpuTexture texture = platform::GpuTexture::CreateRgba(device, pixels, width, height);
  if (!texture) return false;
  fonts.texture = std::move(texture);
  fonts.container->SetTexID(static_cast<ImTextureID>(fonts.texture.Id()));
  return true;
}

void ReleaseFonts() {
  GuideFonts& fonts = Fonts();
  if (fonts.container != nullptr) fonts.container->SetTexID(nullptr);
  fonts.texture.Reset();
  fonts.device.Reset();
  fonts.mainFont = nullptr;
  if (fonts.container != nullptr) {
    IM_DELETE(fonts.container);
    fonts.container = nullptr;
  }
}

}  // namespace lumora
