#include "qr/qr_code.h"

#include <array>
#include <cstring>

namespace lumora {
namespace {

constexpr int kSize = kQrSize;
constexpr int kModuleCount = kSize * kSize;

constexpr int kDataCodewords = 274;
constexpr int kEccPerBlock = 18;
constexpr int kBlockCount = 4;
constexpr int kBlockStart[kBlockCount] = {0, 68, 136, 205};
constexpr int kBlockLength[kBlockCount] = {68, 68, 69, 69};
constexpr int kLongestBlock = 69;
constexpr int kTotalCodewords = kDataCodewords + kBlockCount * kEccPerBlock;  // 346
constexpr int kDataBits = kTotalCodewords * 8;                                // 2,768

constexpr std::uint32_t kFormatBits = 0x77C4;    // level L, mask 0, BCH-coded and masked
constexpr std::uint32_t kVersionBits = 0x0A4D3;  // version 10, BCH-coded

// ---- GF(2^8) with the reducing polynomial 0x11D -------------------------------------------

struct GaloisField {
  std::uint8_t exp[255];
  std::uint8_t log[256];
};

constexpr GaloisField BuildField() {
  GaloisField field{};
  unsigned value = 1;
  for (int i = 0; i < 255; ++i) {
    field.exp[i] = static_cast<std::uint8_t>(value);
    field.log[value] = static_cast<std::uint8_t>(i);
    value <<= 1;
    if (value & 0x100) value ^= 0x11D;
  }
  return field;
}

constexpr GaloisField kField = BuildField();

constexpr std::uint8_t Multiply(std::uint8_t a, std::uint8_t b) {
  if (a == 0 || b == 0) return 0;
  return kField.exp[(kField.log[a] + kField.log[b]) % 255];
}

// The degree-18 generator (x - 2^0)(x - 2^1)...(x - 2^17), highest power first without the
// leading 1: the order the shift register consumes it in.
constexpr std::array<std::uint8_t, kEccPerBlock> BuildGenerator() {
  std::uint8_t byPower[kEccPerBlock + 1] = {1};  // coefficient of x^i; starts as the polynomial 1
  std::uint8_t root = 1;
  for (int i = 0; i < kEccPerBlock; ++i) {
    // Multiply by (x + root); minus is plus in GF(2^8).
    for (int j = i + 1; j >= 0; --j) {
      const std::uint8_t shifted = j > 0 ? byPower[j - 1] : 0;
      byPower[j] = static_cast<std::uint8_t>(shifted ^ Multiply(byPower[j], root));
    }
    root = Multiply(root, 2);
  }
  std::array<std::uint8_t, kEccPerBlock> generator{};
  for (int j = 0; j < kEccPerBlock; ++j) generator[j] = byPower[kEccPerBlock - 1 - j];
  return generator;
}

constexpr std::array<std::uint8_t, kEccPerBlock> kGenerator = BuildGenerator();

// Every generator coefficient times every possible feedback byte, so the shift register needs
// one table row per data byte instead of eighteen multiplications.
struct GeneratorProducts {
  std::uint8_t row[256][kEccPerBlock];
};

constexpr GeneratorProducts BuildProducts() {
  GeneratorProducts products{};
  for (int factor = 0; factor < 256; ++factor)
    for (int j = 0; j < kEccPerBlock; ++j)
      products.row[factor][j] = Multiply(kGenerator[j], static_cast<std::uint8_t>(factor));
  return products;
}

constexpr GeneratorProducts kProducts = BuildProducts();

void ComputeEcc(const std::uint8_t* data, int length, std::uint8_t* ecc) {
  std::uint8_t reg[kEccPerBlock] = {};
  for (int i = 0; i < length; ++i) {
    const std::uint8_t* product = kProducts.row[data[i] ^ reg[0]];
    for (int j = 0; j < kEccPerBlock - 1; ++j) reg[j] = static_cast<std::uint8_t>(reg[j + 1] ^ product[j]);
    reg[kEccPerBlock - 1] = product[kEccPerBlock - 1];
  }
  std::memcpy(ecc, reg, kEccPerBlock);
}

// ---- Symbol layout, fixed for this one format and so built at compile time -----------------

struct Layout {
  // Function patterns drawn in; every data module already holds its mask bit (a data bit of 0
  // XOR the mask), so placing a 1 bit is a flip.
  std::uint8_t modules[kModuleCount];
  std::uint8_t function[kModuleCount];
  // Module index of every data bit, in the placement walk's order.
  std::uint16_t dataOrder[kDataBits];
  int dataModules;
};

constexpr int Abs(int v) { return v < 0 ? -v : v; }
constexpr int Max(int a, int b) { return a > b ? a : b; }

constexpr void SetFunction(Layout& layout, int column, int row, bool dark) {
  layout.modules[row * kSize + column] = dark ? 1 : 0;
  layout.function[row * kSize + column] = 1;
}

constexpr Layout BuildLayout() {
  Layout layout{};

  // Timing patterns first: the finders below overwrite their ends.
  for (int i = 0; i < kSize; ++i) {
    SetFunction(layout, 6, i, i % 2 == 0);
    SetFunction(layout, i, 6, i % 2 == 0);
  }

  // Finder patterns with their separators.
  constexpr int kFinders[3][2] = {{3, 3}, {53, 3}, {3, 53}};
  for (const auto& centre : kFinders) {
    for (int dy = -4; dy <= 4; ++dy) {
      for (int dx = -4; dx <= 4; ++dx) {
        const int column = centre[0] + dx;
        const int row = centre[1] + dy;
        if (column < 0 || column >= kSize || row < 0 || row >= kSize) continue;
        const int distance = Max(Abs(dx), Abs(dy));
        SetFunction(layout, column, row, distance != 2 && distance != 4);
      }
    }
  }

  // Alignment patterns, except the three places the finders take.
  constexpr int kAlignment[3] = {6, 28, 50};
  for (int column : kAlignment) {
    for (int row : kAlignment) {
      if ((column == 6 && row == 6) || (column == 6 && row == 50) || (column == 50 && row == 6)) continue;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) SetFunction(layout, column + dx, row + dy, Max(Abs(dx), Abs(dy)) != 1);
    }
  }

  // Format information, both copies.
  auto formatBit = [](int i) { return ((kFormatBits >> i) & 1) != 0; };
  for (int i = 0; i <= 5; ++i) SetFunction(layout, 8, i, formatBit(i));
  SetFunction(layout, 8, 7, formatBit(6));
  SetFunction(layout, 8, 8, formatBit(7));
  SetFunction(layout, 7, 8, formatBit(8));
  for (int i = 9; i < 15; ++i) SetFunction(layout, 14 - i, 8, formatBit(i));
  for (int i = 0; i < 8; ++i) SetFunction(layout, kSize - 1 - i, 8, formatBit(i));
  for (int i = 8; i < 15; ++i) SetFunction(layout, 8, kSize - 15 + i, formatBit(i));
  SetFunction(layout, 8, kSize - 8, true);  // the dark module

  // Version information, both copies.
  for (int i = 0; i < 18; ++i) {
    const bool bit = ((kVersionBits >> i) & 1) != 0;
    SetFunction(layout, kSize - 11 + i % 3, i / 3, bit);
    SetFunction(layout, i / 3, kSize - 11 + i % 3, bit);
  }

  // Data placement: column pairs from the right, skipping the vertical timing column, zigzag
  // up and down; mask 0 inverts modules where row + column is even.
  for (int right = kSize - 1; right >= 1; right -= 2) {
    if (right == 6) right = 5;
    const bool upward = ((right + 1) & 2) == 0;
    for (int step = 0; step < kSize; ++step) {
      const int row = upward ? kSize - 1 - step : step;
      for (int j = 0; j < 2; ++j) {
        const int column = right - j;
        const int index = row * kSize + column;
        if (layout.function[index]) continue;
        layout.modules[index] = (row + column) % 2 == 0 ? 1 : 0;
        if (layout.dataModules < kDataBits) layout.dataOrder[layout.dataModules] = static_cast<std::uint16_t>(index);
        ++layout.dataModules;
      }
    }
  }
  return layout;
}

constexpr Layout kLayout = BuildLayout();
// Version 10 has no remainder bits: the codewords fill the data modules exactly.
static_assert(kLayout.dataModules == kDataBits);

}  // namespace

QrMatrix EncodeQrCode(const std::uint8_t* bytes, std::size_t length) {
  QrMatrix result;
  if (bytes == nullptr || length < 1 || length > kQrMaxBytes) {
    std::memset(&result, 0, sizeof result);
    return result;
  }
  const int n = static_cast<int>(length);

  // Data bit stream: mode 0100, a 16-bit count, the bytes, a 4-bit terminator (there is always
  // room for it). The 20-bit header leaves every byte straddling two codewords.
  std::uint8_t data[kDataCodewords];
  data[0] = static_cast<std::uint8_t>(0x40 | (n >> 12));
  data[1] = static_cast<std::uint8_t>(n >> 4);
  std::uint8_t carry = static_cast<std::uint8_t>((n & 0x0F) << 4);
  for (int i = 0; i < n; ++i) {
    data[2 + i] = static_cast<std::uint8_t>(carry | (bytes[i] >> 4));
    carry = static_cast<std::uint8_t>((bytes[i] & 0x0F) << 4);
  }
  data[2 + n] = carry;  // low nibble: the terminator, which ends on a byte boundary
  for (int i = 3 + n, pad = 0; i < kDataCodewords; ++i, pad ^= 1) data[i] = pad == 0 ? 0xEC : 0x11;

  std::uint8_t ecc[kBlockCount][kEccPerBlock];
  for (int b = 0; b < kBlockCount; ++b) ComputeEcc(data + kBlockStart[b], kBlockLength[b], ecc[b]);

  std::uint8_t codewords[kTotalCodewords];
  int out = 0;
  for (int i = 0; i < kLongestBlock; ++i)
    for (int b = 0; b < kBlockCount; ++b)
      if (i < kBlockLength[b]) codewords[out++] = data[kBlockStart[b] + i];
  for (int i = 0; i < kEccPerBlock; ++i)
    for (int b = 0; b < kBlockCount; ++b) codewords[out++] = ecc[b][i];

  std::memcpy(result.modules, kLayout.modules, sizeof result.modules);
  const std::uint16_t* order = kLayout.dataOrder;
  for (int i = 0; i < kTotalCodewords; ++i, order += 8) {
    const unsigned codeword = codewords[i];
    for (int bit = 0; bit < 8; ++bit) result.modules[order[bit]] ^= static_cast<std::uint8_t>((codeword >> (7 - bit)) & 1);
  }
  result.valid = 1;
  return result;
}

}  // namespace lumora
