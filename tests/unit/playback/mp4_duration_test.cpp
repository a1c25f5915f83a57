// The duration read from a track's first bytes, on hand-built boxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playback/mp4_duration.h"

namespace lumora {
namespace {

using Bytes = std::string;

// Big-endian, highest byte first: Be(512, 4) gives 00 00 02 00. Bits above the chosen count of
// bytes are dropped.
Bytes Be(std::uint64_t value, int count) {
  Bytes out;
  for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  return out;
}

// The length counts its own eight header bytes, so an empty box has length 8. The type must have
// four characters.
Bytes Box(const char* type, const Bytes& body) { return Be(8 + body.size(), 4) + type + body; }

// Version 1 widens the two times and the duration to eight bytes; the timescale keeps four. A
// version 0 box is 108 bytes long with its header, the number the 64-bit length case below is
// built from.
Bytes Mvhd(int version, std::uint32_t timescale, std::uint64_t duration) {
  const int wide = version == 1 ? 8 : 4;
  return Box("mvhd", Be(version, 1) + Be(0, 3) + Be(0, wide) + Be(0, wide) + Be(timescale, 4) + Be(duration, wide) +
                         Bytes(80, '\0'));
}

// Has no timescale of its own: its duration counts in the units of the movie header.
Bytes Mehd(int version, std::uint64_t duration) {
  return Box("mehd", Be(version, 1) + Be(0, 3) + Be(duration, version == 1 ? 8 : 4));
}

// Each reference takes 12 bytes with the duration in the middle four, and the track's length is
// the sum of these durations.
Bytes Sidx(int version, std::uint32_t timescale, const std::vector<std::uint32_t>& durations) {
  const int wide = version == 1 ? 8 : 4;
  Bytes body = Be(version, 1) + Be(0, 3) + Be(1, 4) + Be(timescale, 4) + Be(0, wide) + Be(0, wide) + Be(0, 2) +
               Be(durations.size(), 2);
  for (std::uint32_t d : durations) body += Be(1000, 4) + Be(d, 4) + Be(0x90000000u, 4);
  return Box("sidx", body);
}

// Holds no duration; it stands in front so that the reader has to step over a box to reach the
// next.
const Bytes kFtyp = Box("ftyp", "iso5" + Be(512, 4) + "iso5dash");

TEST(Mp4Duration, Table) {
  // A movie header with duration 0, so the answer has to come from elsewhere in the file.
  const Bytes fragmented = Box("moov", Mvhd(0, 1000, 0) + Box("trak", ""));
  // The index adds up to 64000 units at 12800 a second, which is 5000 ms.
  const Bytes dash = kFtyp + fragmented + Sidx(0, 12800, {25600, 25600, 12800}) + Box("moof", "") + Box("mdat", "x");
  // 6000 units at 600 a second are 10000 ms, and 2 at 3 a second are 666.67, rounded to 667. A box
  // that claims more than the bytes at hand is read as far as they go, while a length of 3,
  // smaller than the header, ends the search. An index cut in its second reference gives 0, not a
  // partial sum. A length of 1 means that 64 bits of length follow the type, hence 16 + 108.
  const struct {
    const char* name;
    Bytes bytes;
    std::uint64_t ms;
  } cases[] = {
      {"movie header", kFtyp + Box("moov", Mvhd(0, 600, 6000)), 10000},
      {"movie header version 1", Box("moov", Mvhd(1, 90000, 90000ull * 7200)), 7200000},
      {"rounded to the nearest millisecond", Box("moov", Mvhd(0, 3, 2)), 667},
      {"fragment duration when the header says 0", Box("moov", Mvhd(0, 1000, 0) + Box("mvex", Mehd(0, 4321))), 4321},
      {"wide fragment duration", Box("moov", Mvhd(0, 10, 0) + Box("mvex", Mehd(1, 1234))), 123400},
      {"segment index of a DASH file", dash, 5000},
      {"segment index version 1", kFtyp + fragmented + Sidx(1, 1000, {1500, 2500}), 4000},
      {"cut inside the media data", dash.substr(0, dash.size() - 3), 5000},
      {"no timescale", Box("moov", Mvhd(0, 0, 500)), 0},
      {"index cut short", kFtyp + fragmented + Sidx(0, 1000, {1, 2, 3}).substr(0, 50), 0},
      {"nothing", "", 0},
      {"no boxes", Bytes(100, 'x'), 0},
      {"box longer than the bytes", Be(0xFFFFFFF0u, 4) + "moov" + Mvhd(0, 1000, 5000), 5000},
      {"header length below 8", Be(3, 4) + "moov" + Mvhd(0, 1000, 5000), 0},
      {"64-bit length", Be(1, 4) + "moov" + Be(16 + 108, 8) + Mvhd(0, 1000, 2500), 2500},
      {"truncated movie header", Box("moov", Box("mvhd", Be(0, 4) + Be(0, 8))), 0},
      {"absurd duration", Box("moov", Mvhd(1, 1, ~0ull)), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Mp4DurationMs(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()), c.ms) << c.name;
  }
  // A null pointer gives 0 even with a length that is not 0.
  EXPECT_EQ(Mp4DurationMs(nullptr, 10), 0u);
}

}  // namespace
}  // namespace lumora
