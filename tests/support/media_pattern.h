// The deterministic bytes the scripted server serves as media, by absolute offset. Header-only
// so that the Windows tests can check bodies without the server's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumora::test {

inline std::uint8_t PatternByte(std::uint64_t offset) {
  std::uint64_t x = offset * 0x9E3779B97F4A7C15ull;
  x ^= x >> 29;
  return static_cast<std::uint8_t>(x ^ (offset >> 8));
}

inline std::string PatternBytes(std::uint64_t offset, std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(PatternByte(offset + i));
  return bytes;
}

}  // namespace lumora::test
