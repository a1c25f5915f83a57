// Track selection on any play-URL data object: either a documented error (a member of another
// type), nothing, or tracks that keep every rule.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/log.h"
#include "json/json.h"
#include "service/remote_tracks.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumora;
  if (size < 2) return 0;
  // First byte: signed in or out; second: the preferred height in steps of 8.
  const std::uint32_t cap = (data[0] & 1) ? kSignedInHeightCap : kSignedOutHeightCap;
  const std::uint32_t preferred = static_cast<std::uint32_t>(data[1]) * 8;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  json::Value document;
  try {
    document = json::Parse(text);
  } catch (const json::Error&) {
    return 0;
  }
  try {
    const auto tracks = SelectTracks(document, u"https://www.bilibili.com/video/BV1Zc8Lp3XaN?p=1", cap, preferred);
    FlushLog(nullptr);
    if (!tracks) return 0;
    Require(IsValidRemoteTracks(*tracks));
    Require(tracks->height <= cap);
    Require(!tracks->heights.empty());
    bool found = false;
    for (std::size_t i = 0; i < tracks->heights.size(); ++i) {
      if (i > 0) Require(tracks->heights[i] < tracks->heights[i - 1]);
      found = found || tracks->heights[i] == tracks->height;
    }
    Require(found);
    if (preferred != tracks->height) Require(tracks->height == tracks->heights.front());
  } catch (const json::Error&) {
    FlushLog(nullptr);
  }
  return 0;
}
