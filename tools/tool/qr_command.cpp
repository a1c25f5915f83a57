// lumora-tool qr: the sign-in QR code, as text for a terminal or as a PNG for a phone to scan.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "qr/qr_code.h"
#include "tool_commands.h"

#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace lumora::tool {
namespace {

constexpr int kQuietZone = 4;  // modules of light border a reader needs around the symbol
constexpr int kDefaultScale = 4;
// Besides limiting --scale, this bounds the pixel buffer in WritePng, which grows with the square
// of the scale.
constexpr int kMaxScale = 64;

int QrUsage() {
  std::fprintf(stderr,
               "usage: lumora-tool qr TEXT\n"
               "       lumora-tool qr --png FILE [--scale N] TEXT   (N pixels per module, 1 to %d, default %d)\n",
               kMaxScale, kDefaultScale);
  return 2;
}

// Leaves *scale untouched on failure, so the caller's default survives. strtol skips leading
// blanks and takes a plus sign, so "+8" passes as 8.
bool ParseScale(const char* text, int* scale) {
  char* end = nullptr;
  // strtol does not reset errno on success, so an old error would make a good number look out of
  // range.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // end == text catches text without a number, and *end catches a tail, as in "4x".
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > kMaxScale) return false;
  *scale = static_cast<int>(value);
  return true;
}

void PrintText(const QrMatrix& matrix) {
  std::string out;
  out.reserve(kQrSize * (kQrSize + 1));
  for (int row = 0; row < kQrSize; ++row) {
    for (int column = 0; column < kQrSize; ++column) out += matrix.Dark(column, row) ? '#' : '.';
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

// stb hands over encoded bytes through this callback; appending works whether they come in one
// call or several. The context is the png vector that WritePng passes.
void AppendBytes(void* context, void* data, int size) {
  auto* png = static_cast<std::vector<unsigned char>*>(context);
  const auto* bytes = static_cast<const unsigned char*>(data);
  png->insert(png->end(), bytes, bytes + size);
}

bool WritePng(const QrMatrix& matrix, int scale, const char* path) {
  const int side = (kQrSize + 2 * kQuietZone) * scale;
  // One grey byte per pixel, all white at first, so the loops only paint dark modules and the
  // quiet zone needs no drawing.
  std::vector<unsigned char> pixels(static_cast<std::size_t>(side) * side, 255);
  for (int row = 0; row < kQrSize; ++row) {
    for (int column = 0; column < kQrSize; ++column) {
      if (!matrix.Dark(column, row)) continue;
      for (int y = 0; y < scale; ++y) {
        unsigned char* line = &pixels[static_cast<std::size_t>((kQuietZone + row) * scale + y) * side];
        std::memset(line + (kQuietZone + column) * scale, 0, scale);
      }
    }
  }
  std::vector<unsigned char> png;
  // Encoding goes to memory first, so a failure here returns before fopen can truncate an existing
  // file.
  if (!stbi_write_png_to_func(&AppendBytes, &png, side, side, 1, pixels.data(), side)) {
    std::fprintf(stderr, "lumora-tool qr: PNG encoding failed\n");
    return false;
  }
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "lumora-tool qr: cannot create %s: %s\n", path, std::strerror(errno));
    return false;
  }
  const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  // Saved before fclose, which may overwrite errno.
  const int writeErrno = errno;
  // fclose flushes what is still buffered, so a full disk may show only here. It stands first in
  // the condition so that the file is closed after a short write too.
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "lumora-tool qr: cannot write %s: %s\n", path, std::strerror(written ? errno : writeErrno));
    std::remove(path);
    return false;
  }
  return true;
}

}  // namespace

int RunQr(int argc, char** argv) {
  const char* pngPath = nullptr;
  const char* scaleText = nullptr;
  const char* text = nullptr;
  // Cleared by "--", after which arguments count as text: "qr -- --png" encodes "--png".
  bool options = true;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--png" || arg == "--scale")) {
      if (i + 1 >= argc) return QrUsage();
      (arg == "--png" ? pngPath : scaleText) = argv[++i];
    } else if (options && arg.size() > 2 && arg.substr(0, 2) == "--") {
      std::fprintf(stderr, "lumora-tool qr: unknown option %s\n", argv[i]);
      return QrUsage();
    } else if (text == nullptr) {
      text = argv[i];
    } else {
      // A second text is refused, so text with spaces must be quoted in the shell.
      return QrUsage();
    }
  }
  if (text == nullptr) return QrUsage();
  int scale = kDefaultScale;
  if (scaleText != nullptr) {
    // Text output has no pixels to scale, so --scale without --png is a usage error.
    if (pngPath == nullptr) return QrUsage();
    if (!ParseScale(scaleText, &scale)) {
      std::fprintf(stderr, "lumora-tool qr: --scale must be a whole number from 1 to %d\n", kMaxScale);
      return 2;
    }
  }

  const std::size_t length = std::strlen(text);
  const QrMatrix matrix = EncodeQrCode(std::string_view(text, length));
  if (!matrix.valid) {
    std::fprintf(stderr, "lumora-tool qr: the text is %zu bytes; a code holds 1 to %zu bytes\n", length, kQrMaxBytes);
    return 1;
  }
  if (pngPath == nullptr) {
    PrintText(matrix);
    // Output may still sit in the stdio buffer, so a failed write can surface at this flush and
    // must reach the exit code.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  return WritePng(matrix, scale, pngPath) ? 0 : 1;
}

}  // namespace lumora::tool
