// A graphics interface kept in memory for tests: devices that can be replaced, limited or
// made to fail, and textures whose pixels can be read back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics_interface.h"

namespace lumora::test {

struct MemoryTexture {
  std::uintptr_t device = 0;
  int format = 0;  // LumoraPixelFormat
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // tightly packed, 4 bytes a pixel
  int updates = 0;
};

class MemoryGraphics {
 public:
  MemoryGraphics();
  MemoryGraphics(const MemoryGraphics&) = delete;
  MemoryGraphics& operator=(const MemoryGraphics&) = delete;

  // What a host puts into the swap-chain slot. Must outlive the addon's use of it: declare
  // it before the TestHost that carries it.
  LumoraGraphicsInterface* Interface() { return &interface_; }

  // A new device, as after a device loss: earlier textures belong to the old one.
  void ReplaceDevice();
  // No device at all until the next ReplaceDevice.
  void RemoveDevice();
  std::uintptr_t DeviceId() const { return device_; }

  void SetMaxTextureSide(int side) { maxSide_ = side; }
  void SetFailCreation(bool fail) { failCreation_ = fail; }

  // Textures alive now, by the id handed to the addon.
  const std::map<void*, std::unique_ptr<MemoryTexture>>& Textures() const { return textures_; }
  const MemoryTexture* Find(void* id) const;
  int CreateCalls() const { return createCalls_; }
  int ReleaseCalls() const { return releaseCalls_; }
  // Calls no host would accept (a texture released twice, a stale device asked for limits).
  const std::vector<std::string>& Misuse() const { return misuse_; }

 private:
  static void* Device(void* host);
  static std::int32_t MaxTextureSide(void* host, void* device);
  static void* CreateTexture(void* host, void* device, std::int32_t format, std::int32_t width, std::int32_t height,
                             const void* pixels, std::int32_t rowPitch);
  static std::int32_t UpdateTexture(void* host, void* texture, const void* pixels, std::int32_t rowPitch);
  static void ReleaseTexture(void* host, void* texture);

  LumoraGraphicsInterface interface_{};
  std::uintptr_t device_ = 0;  // identities count up and are never reused
  int maxSide_ = 16384;
  bool failCreation_ = false;
  int createCalls_ = 0;
  int releaseCalls_ = 0;
  std::map<void*, std::unique_ptr<MemoryTexture>> textures_;
  std::vector<std::string> misuse_;
};

}  // namespace lumora::test
