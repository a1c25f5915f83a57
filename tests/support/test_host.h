// The in-process addon host of the Linux tests: the recording host with the addon library
// loaded through dlopen, and the graphics interface of the swap-chain slot.
#pragma once

#include <string>

#include "platform/graphics_interface.h"
#include "support/recording_host.h"

namespace lumora::test {

class TestHost : public RecordingHost {
 public:
  // The library stays loaded for the life of the test process, as it would in the game.
  explicit TestHost(const std::string& libraryPath = LUMORA_ADDON_PATH);

  void Load() override;
  // The swap-chain slot: a graphics interface (e.g. MemoryGraphics), or null for none. Set
  // it before Load: without graphics the addon loads without its fonts.
  void SetGraphics(LumoraGraphicsInterface* graphics) { Api().swapChain = graphics; }
};

}  // namespace lumora::test
