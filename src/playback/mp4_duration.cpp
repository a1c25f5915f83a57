#include "playback/mp4_duration.h"

#include <optional>

namespace lumora {
namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t size;

  bool Has(std::size_t at, std::size_t count) const { return at <= size && count <= size - at; }
  std::uint64_t Read(std::size_t at, std::size_t count) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value << 8 | data[at + i];
    return value;
  }
};

struct Box {
  std::uint32_t type = 0;
  std::size_t body = 0;  // first byte after the header
  std::size_t end = 0;
};

constexpr std::uint32_t Type(const char (&name)[5]) {
  return static_cast<std::uint32_t>(name[0]) << 24 | static_cast<std::uint32_t>(name[1]) << 16 |
         static_cast<std::uint32_t>(name[2]) << 8 | static_cast<std::uint32_t>(name[3]);
}

// The box at `at`, cut to `limit` when the bytes end inside it (the first mebibyte of a track
// rarely holds all of it); nothing for a malformed header.
std::optional<Box> BoxAt(const Reader& in, std::size_t at, std::size_t limit) {
  if (!in.Has(at, 8) || at + 8 > limit) return std::nullopt;
  std::uint64_t length = in.Read(at, 4);
  Box box;
  box.type = static_cast<std::uint32_t>(in.Read(at + 4, 4));
  box.body = at + 8;
  if (length == 1) {
    if (!in.Has(at, 16) || at + 16 > limit) return std::nullopt;
    length = in.Read(at + 8, 8);
    box.body = at + 16;
  } else if (length == 0) {
    length = limit - at;  // to the end of the file
  }
  if (length < box.body - at) return std::nullopt;
  box.end = length > limit - at ? limit : at + static_cast<std::size_t>(length);
  return box;
}

std::optional<Box> FindChild(const Reader& in, std::size_t from, std::size_t limit, std::uint32_t type) {
  for (std::size_t at = from; at < limit;) {
    const std::optional<Box> box = BoxAt(in, at, limit);
    if (!box) return std::nullopt;
    if (box->type == type) return box;
    if (box->end <= at) return std::nullopt;
    at = box->end;
  }
  return std::nullopt;
}

// Longer than this is no track: its 100 ns count would not fit 64 bits.
constexpr std::uint64_t kLongestSeconds = 1ull << 40;

std::uint64_t ToMs(std::uint64_t duration, std::uint64_t timescale) {
  if (timescale == 0 || duration == 0 || duration / timescale > kLongestSeconds) return 0;
  // Split to stay inside 64 bits for any 64-bit duration.
  return duration / timescale * 1000 + (duration % timescale * 1000 + timescale / 2) / timescale;
}

// mvhd and mehd: a version byte, flags, then fields of 4 or 8 bytes.
std::uint64_t MovieDurationMs(const Reader& in, const Box& moov) {
  std::uint64_t timescale = 0;
  if (const auto mvhd = FindChild(in, moov.body, moov.end, Type("mvhd")); mvhd && mvhd->body < mvhd->end) {
    const bool wide = in.Read(mvhd->body, 1) == 1;
    const std::size_t at = mvhd->body + (wide ? 20 : 12);
    if (at + (wide ? 12 : 8) <= mvhd->end) {
      timescale = in.Read(at, 4);
      if (const std::uint64_t ms = ToMs(in.Read(at + 4, wide ? 8 : 4), timescale)) return ms;
    }
  }
  if (const auto mvex = FindChild(in, moov.body, moov.end, Type("mvex"))) {
    if (const auto mehd = FindChild(in, mvex->body, mvex->end, Type("mehd")); mehd && mehd->body < mehd->end) {
      const bool wide = in.Read(mehd->body, 1) == 1;
      if (mehd->body + 4 + (wide ? 8 : 4) <= mehd->end) return ToMs(in.Read(mehd->body + 4, wide ? 8 : 4), timescale);
    }
  }
  return 0;
}

std::uint64_t IndexDurationMs(const Reader& in, const Box& sidx) {
  if (sidx.body >= sidx.end) return 0;
  const bool wide = in.Read(sidx.body, 1) == 1;
  const std::size_t header = 12 + (wide ? 16 : 8) + 4;  // version/flags, id, timescale, times, count
  if (sidx.body + header > sidx.end) return 0;
  const std::uint64_t timescale = in.Read(sidx.body + 8, 4);
  const std::uint64_t count = in.Read(sidx.body + header - 2, 2);
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t entry = sidx.body + header + static_cast<std::size_t>(i) * 12;
    if (entry + 12 > sidx.end) return 0;  // an index cut short gives no duration
    total += in.Read(entry + 4, 4);
  }
  return ToMs(total, timescale);
}

}  // namespace

std::uint64_t Mp4DurationMs(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr) return 0;
  const Reader in{data, size};
  if (const auto moov = FindChild(in, 0, size, Type("moov"))) {
    if (const std::uint64_t ms = MovieDurationMs(in, *moov)) return ms;
  }
  if (const auto sidx = FindChild(in, 0, size, Type("sidx"))) return IndexDurationMs(in, *sidx);
  return 0;
}

}  // namespace lumora
