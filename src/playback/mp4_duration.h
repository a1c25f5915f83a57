// The duration of an MP4 track from its first bytes: the movie header's duration, the movie
// extends header's fragment duration, or, for a DASH-shaped file whose moov says 0, the sum of
// its segment index's subsegments. The bytes come from the network: every length is checked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumora {

// Milliseconds, rounded to the nearest; 0 when the bytes name no duration.
std::uint64_t Mp4DurationMs(const std::uint8_t* data, std::size_t size);

}  // namespace lumora
