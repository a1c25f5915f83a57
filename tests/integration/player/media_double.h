// The addon built for the player suite: the real module, except that the network helper's
// tracks request and the media engine are doubles the test scripts through this block. The
// module exports LumoraMediaDouble(), which returns the one block; the test finds it with dlsym.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "helper/supervisor.h"
#include "integration/player/engine_double.h"

namespace lumora::test {

struct MediaDoubleControl {
  std::mutex lock;
  std::condition_variable changed;
  // The tracks request waits while held, until released or the preview is stopped.
  bool hold = false;
  // Answer the tracks request with this status and no tracks (412: the service refused).
  std::uint32_t refuseStatus = 0;
  // What the network helper's state reads.
  HelperState helperState = HelperUnavailable;
  std::uint32_t height = 480;
  std::vector<std::uint32_t> heights{480, 360};
  std::uint64_t durationMs = 120000;
  int tracksCalls = 0;
  std::string tracksBvid;
  std::uint32_t preferredHeight = 0;
  // The engine of the newest playback, and the script the next one takes when set.
  std::shared_ptr<EngineScript> engine;
  std::shared_ptr<EngineScript> next;
  int playbacksOpened = 0;
};

using MediaDoubleEntry = MediaDoubleControl* (*)();
inline constexpr const char* kMediaDoubleEntry = "LumoraMediaDouble";

}  // namespace lumora::test
