// A narrow QR Code encoder for the sign-in scan address: one fixed symbol format (model 2,
// version 10, level L, byte mode, mask 0), so nothing is chosen at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lumora {

inline constexpr int kQrSize = 57;               // modules per side of a version 10 symbol
inline constexpr std::size_t kQrMaxBytes = 271;  // byte-mode capacity of version 10-L

struct QrMatrix {
  // Row-major, index = row * kQrSize + column; 1 = dark, 0 = light. No quiet zone.
  std::uint8_t modules[kQrSize * kQrSize];
  // 1 when the matrix holds a code; 0 when the input did not fit (modules are then meaningless).
  std::uint8_t valid;

  bool Dark(int column, int row) const { return modules[row * kQrSize + column] != 0; }
};
static_assert(sizeof(QrMatrix) == 3250, "the sign-in state stores the matrix by value");

// Valid for 1 to kQrMaxBytes bytes. Pure; no heap allocation.
QrMatrix EncodeQrCode(const std::uint8_t* bytes, std::size_t length);

inline QrMatrix EncodeQrCode(std::string_view text) {
  return EncodeQrCode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace lumora
