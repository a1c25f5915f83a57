/*
 * Keeps textures in ordinary memory behind a table of C-style callbacks. The constructor points
 * the table's `host` at the object, and each callback gets back to the instance through it. A
 * texture remembers the device identity it was created under; creation and updates are refused
 * once that identity is not the current one, while release works for any texture still held.
 */
#include "support/memory_graphics.h"

#include <atomic>
#include <cstring>

namespace lumora::test {
namespace {
MemoryGraphics& Self(void* host) { return *static_cast<MemoryGraphics*>(host); }

// Unique over every instance, as a real host's device identities are over its life.
std::atomic<std::uintptr_t> g_nextDevice{1};
}  // namespace

// Identities start at 1, which leaves 0 to mean no device. The table stores `this`, so the object
// must stay at its address.
MemoryGraphics::MemoryGraphics() : device_(g_nextDevice++) {
  interface_.version = LUMORA_GRAPHICS_INTERFACE_VERSION;
  interface_.size = sizeof(LumoraGraphicsInterface);
  interface_.host = this;
  interface_.device = &MemoryGraphics::Device;
  interface_.maxTextureSide = &MemoryGraphics::MaxTextureSide;
  interface_.createTexture = &MemoryGraphics::CreateTexture;
  interface_.updateTexture = &MemoryGraphics::UpdateTexture;
  interface_.releaseTexture = &MemoryGraphics::ReleaseTexture;
}

// Old textures stay in the map until released, but UpdateTexture now refuses them.
void MemoryGraphics::ReplaceDevice() { device_ = g_nextDevice++; }

void MemoryGraphics::RemoveDevice() { device_ = 0; }

const MemoryTexture* MemoryGraphics::Find(void* id) const {
  auto it = textures_.find(id);
  return it == textures_.end() ? nullptr : it->second.get();
}

void* MemoryGraphics::Device(void* host) { return reinterpret_cast<void*>(Self(host).device_); }

std::int32_t MemoryGraphics::MaxTextureSide(void* host, void* device) {
  MemoryGraphics& self = Self(host);
  // A stale device is noted as misuse, yet the limit is still returned.
  if (reinterpret_cast<std::uintptr_t>(device) != self.device_) self.misuse_.push_back("limit of a stale device");
  return self.maxSide_;
}

void* MemoryGraphics::CreateTexture(void* host, void* device, std::int32_t format, std::int32_t width,
                                    std::int32_t height, const void* pixels, std::int32_t rowPitch) {
  MemoryGraphics& self = Self(host);
  // Counted before the checks, so refused creations count too.
  ++self.createCalls_;
  const auto id = reinterpret_cast<std::uintptr_t>(device);
  // The zero test matters after RemoveDevice, when a null device would otherwise equal `device_`.
  if (self.failCreation_ || id == 0 || id != self.device_ || width <= 0 || height <= 0 ||
      width > self.maxSide_ || height > self.maxSide_)
    return nullptr;
  auto texture = std::make_unique<MemoryTexture>();
  texture->device = id;
  texture->format = format;
  texture->width = width;
  texture->height = height;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  texture->pixels.assign(rowBytes * static_cast<std::size_t>(height), 0);
  if (pixels != nullptr) {
    // Rows may be padded in the source: at width 10, `rowBytes` is 40, and a pitch of 64 skips 24
    // bytes after each row.
    if (rowPitch < static_cast<std::int32_t>(rowBytes)) return nullptr;
    for (int row = 0; row < height; ++row)
      std::memcpy(texture->pixels.data() + row * rowBytes,
                  static_cast<const std::uint8_t*>(pixels) + static_cast<std::size_t>(row) * rowPitch, rowBytes);
  }
  // The texture's address serves as its id, and is taken before the move empties the pointer.
  void* key = texture.get();
  self.textures_.emplace(key, std::move(texture));
  return key;
}

std::int32_t MemoryGraphics::UpdateTexture(void* host, void* texture, const void* pixels, std::int32_t rowPitch) {
  MemoryGraphics& self = Self(host);
  auto it = self.textures_.find(texture);
  if (it == self.textures_.end() || pixels == nullptr) return -1;
  MemoryTexture& target = *it->second;
  if (target.device != self.device_) return -1;
  const std::size_t rowBytes = static_cast<std::size_t>(target.width) * 4;
  if (rowPitch < static_cast<std::int32_t>(rowBytes)) return -1;
  for (int row = 0; row < target.height; ++row)
    std::memcpy(target.pixels.data() + row * rowBytes,
                static_cast<const std::uint8_t*>(pixels) + static_cast<std::size_t>(row) * rowPitch, rowBytes);
  ++target.updates;
  return 0;
}

void MemoryGraphics::ReleaseTexture(void* host, void* texture) {
  MemoryGraphics& self = Self(host);
  ++self.releaseCalls_;
  // Erasing frees the pixels, so a pointer from Find is invalid afterwards. An unknown or already
  // released id changes nothing in the map and is noted.
  if (self.textures_.erase(texture) == 0) self.misuse_.push_back("release of an unknown texture");
}

}  // namespace lumora::test
