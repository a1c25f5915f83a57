#include <gtest/gtest.h>

#include <qrcodegen/qrcodegen.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "qr/qr_code.h"

namespace lumora {
namespace {

// Nayuki's encoder held to the same fixed choices: version 10, level L, mask 0, one byte-mode
// segment, no level boost.
qrcodegen::QrCode Reference(const std::string& text) {
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  return qrcodegen::QrCode::encodeSegments({qrcodegen::QrSegment::makeBytes(bytes)}, qrcodegen::QrCode::Ecc::LOW,
                                           10, 10, 0, false);
}

// First differing module, or an empty string when both symbols match.
std::string Difference(const QrMatrix& matrix, const qrcodegen::QrCode& reference) {
  if (reference.getSize() != kQrSize) return "reference size " + std::to_string(reference.getSize());
  for (int row = 0; row < kQrSize; ++row)
    for (int column = 0; column < kQrSize; ++column)
      if (matrix.Dark(column, row) != reference.getModule(column, row))
        return "column " + std::to_string(column) + ", row " + std::to_string(row);
  return "";
}

std::string Bytes(std::size_t length, std::uint32_t seed) {
  std::string text(length, '\0');
  for (char& c : text) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return text;
}

constexpr const char* kScanAddress =
    "https://passport.bilibili.com/h5-app/passport/login/scan?navhide=1&qrcode_key=8f2c1d0b7a6e4f3c9b8a7d6e5f4c3b2a"
    "&from=";

struct Case {
  const char* name;
  std::string text;
};

TEST(QrEncodeTest, MatchesTheReferenceEncoder) {
  std::string longest;
  while (longest.size() < kQrMaxBytes) longest += std::string(kScanAddress) + "&";
  longest.resize(kQrMaxBytes);
  const Case cases[] = {
      {"one byte", "A"},
      {"one zero byte", std::string(1, '\0')},
      {"271 bytes", longest},
      {"271 bytes of 0xFF", std::string(kQrMaxBytes, '\xFF')},
      {"270 bytes: one pad byte", longest.substr(0, 270)},
      {"269 bytes: two pad bytes", longest.substr(0, 269)},
      {"scan address", kScanAddress},
      {"UTF-8 Chinese", "激战2的青岚：视频攻略大全，扫码登录"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QrMatrix matrix = EncodeQrCode(c.text);
    ASSERT_EQ(matrix.valid, 1);
    EXPECT_EQ(Difference(matrix, Reference(c.text)), "");
  }
}

TEST(QrEncodeTest, MatchesTheReferenceEncoderAtEveryLength) {
  for (std::size_t length = 1; length <= kQrMaxBytes; ++length) {
    const std::string text = Bytes(length, static_cast<std::uint32_t>(length));
    const QrMatrix matrix = EncodeQrCode(text);
    ASSERT_EQ(matrix.valid, 1) << length;
    ASSERT_EQ(Difference(matrix, Reference(text)), "") << "length " << length;
  }
}

TEST(QrEncodeTest, RejectsInputThatDoesNotFit) {
  const std::string tooLong(kQrMaxBytes + 1, 'x');
  EXPECT_EQ(EncodeQrCode("").valid, 0);
  EXPECT_EQ(EncodeQrCode(tooLong).valid, 0);
  EXPECT_EQ(EncodeQrCode(nullptr, 5).valid, 0);
  EXPECT_EQ(EncodeQrCode(reinterpret_cast<const std::uint8_t*>(tooLong.data()), SIZE_MAX).valid, 0);
  // The reference agrees that 272 bytes do not fit version 10-L.
  EXPECT_THROW(Reference(tooLong), qrcodegen::data_too_long);
}

TEST(QrEncodeTest, DarkModuleAndTimingPatterns) {
  for (const std::string& text : {std::string("A"), std::string(kScanAddress), std::string(kQrMaxBytes, '\0')}) {
    SCOPED_TRACE(text.size());
    const QrMatrix matrix = EncodeQrCode(text);
    ASSERT_EQ(matrix.valid, 1);
    EXPECT_TRUE(matrix.Dark(8, 49));
    // Between the finders' separators (modules 8 to 48), row 6 and column 6 alternate, dark first.
    for (int i = 8; i <= 48; ++i) {
      EXPECT_EQ(matrix.Dark(i, 6), i % 2 == 0) << "row 6, column " << i;
      EXPECT_EQ(matrix.Dark(6, i), i % 2 == 0) << "column 6, row " << i;
    }
  }
}

TEST(QrEncodeTest, MatrixLayoutIsRowMajor) {
  const QrMatrix matrix = EncodeQrCode("row major");
  ASSERT_EQ(matrix.valid, 1);
  // Format bit 0 (light in 0x77C4) sits at column 8, row 0; bit 14 (dark) at column 0, row 8.
  EXPECT_EQ(matrix.modules[0 * kQrSize + 8], 0);
  EXPECT_EQ(matrix.modules[8 * kQrSize + 0], 1);
  // Version bit 2 (light in 0x0A4D3) at column 48, row 0; bit 6 (dark) at column 46, row 2.
  EXPECT_FALSE(matrix.Dark(48, 0));
  EXPECT_TRUE(matrix.Dark(46, 2));
}

}  // namespace
}  // namespace lumora
