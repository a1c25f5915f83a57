/*
 * Implements device and texture handles on top of a table of functions supplied by the host. The
 * swap chain pointer is really the address of that table; devices keep it as their slot and hand
 * it on to the textures created from them. Each call into the host first checks the table again
 * through Interface, so the table must stay readable for as long as a handle refers to it. Devices
 * are plain identities that own nothing, while a texture owns its host id and gives it back in
 * Reset.
 */
#include <utility>

#include "platform/graphics.h"
#include "platform/graphics_interface.h"

namespace lumora::platform {
namespace {

// The version must match exactly, but a larger table is accepted. A smaller one is refused because
// reading its last members would run past its end. A null slot yields null, which is how empty
// handles are turned away.
const LumoraGraphicsInterface* Interface(void* slot) {
  const auto* graphics = static_cast<const LumoraGraphicsInterface*>(slot);
  if (graphics == nullptr || graphics->version != LUMORA_GRAPHICS_INTERFACE_VERSION ||
      graphics->size < sizeof(LumoraGraphicsInterface))
    return nullptr;
  return graphics;
}

// The upper bound also keeps the row pitch within int: 65536 * 4 is 262144.
bool ValidSize(int width, int height) { return width > 0 && height > 0 && width <= 65536 && height <= 65536; }

}  // namespace

// Device identities are never reused by the host, so no reference is needed: copies are
// plain copies.
GraphicsDevice GraphicsDevice::FromSwapChain(void* swapChain) {
  GraphicsDevice device;
  const LumoraGraphicsInterface* graphics = Interface(swapChain);
  if (graphics == nullptr || graphics->device == nullptr) return device;
  // Slot and identity are set together, so a host without a device leaves the result wholly empty.
  if (void* identity = graphics->device(graphics->host)) {
    device.slot_ = swapChain;
    device.device_ = identity;
  }
  return device;
}

GraphicsDevice::GraphicsDevice(const GraphicsDevice& other) = default;
GraphicsDevice& GraphicsDevice::operator=(const GraphicsDevice& other) = default;
GraphicsDevice::GraphicsDevice(GraphicsDevice&& other) noexcept
    : slot_(std::exchange(other.slot_, nullptr)), device_(std::exchange(other.device_, nullptr)) {}
// Self-move is harmless without a check: each exchange returns the old value, which is then stored
// back.
GraphicsDevice& GraphicsDevice::operator=(GraphicsDevice&& other) noexcept {
  slot_ = std::exchange(other.slot_, nullptr);
  device_ = std::exchange(other.device_, nullptr);
  return *this;
}
GraphicsDevice::~GraphicsDevice() = default;

void GraphicsDevice::Reset() {
  slot_ = nullptr;
  device_ = nullptr;
}

// Zero means the limit is unknown; a negative answer from the host is folded into it.
int GraphicsDevice::MaxTextureSide() const {
  const LumoraGraphicsInterface* graphics = Interface(slot_);
  if (graphics == nullptr || device_ == nullptr || graphics->maxTextureSide == nullptr) return 0;
  const int side = graphics->maxTextureSide(graphics->host, device_);
  return side > 0 ? side : 0;
}

// Emptying the source's id leaves its destructor nothing to release, so each id keeps one owner.
GpuTexture::GpuTexture(GpuTexture&& other) noexcept
    : slot_(std::exchange(other.slot_, nullptr)),
      id_(std::exchange(other.id_, nullptr)),
      resource_(std::exchange(other.resource_, nullptr)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)) {}

GpuTexture& GpuTexture::operator=(GpuTexture&& other) noexcept {
  // Without this test a self-move would release the texture in Reset and lose its handle.
  if (this != &other) {
    Reset();
    slot_ = std::exchange(other.slot_, nullptr);
    id_ = std::exchange(other.id_, nullptr);
    resource_ = std::exchange(other.resource_, nullptr);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
  }
  return *this;
}

GpuTexture::~GpuTexture() { Reset(); }

// Can be called repeatedly, since a cleared id skips the release. The texture reaches the host
// through its own slot, so the GraphicsDevice object it was made from may already be gone.
void GpuTexture::Reset() {
  if (id_ != nullptr) {
    const LumoraGraphicsInterface* graphics = Interface(slot_);
    if (graphics != nullptr && graphics->releaseTexture != nullptr) graphics->releaseTexture(graphics->host, id_);
  }
  slot_ = nullptr;
  id_ = nullptr;
  resource_ = nullptr;
  width_ = 0;
  height_ = 0;
}

GpuTexture GpuTexture::CreateRgba(const GraphicsDevice& device, const std::uint8_t* pixels, int width, int height,
                                  std::int32_t* result) {
  GpuTexture texture;
  // The code advances with progress: invalid argument until the inputs pass, failed until the host
  // returns an id, then ok. On failure the returned texture is empty.
  std::int32_t rc = kGraphicsInvalidArg;
  const LumoraGraphicsInterface* graphics = Interface(device.slot_);
  if (graphics != nullptr && device && pixels != nullptr && ValidSize(width, height) &&
      graphics->createTexture != nullptr) {
    rc = kGraphicsFailed;
    // Rows are passed as tightly packed, so a width of 100 means a pitch of 400 bytes and `pixels`
    // must hold width * height * 4 bytes.
    if (void* id = graphics->createTexture(graphics->host, device.device_, LUMORA_PIXELS_RGBA8, width, height,
                                           pixels, width * 4)) {
      texture.slot_ = device.slot_;
      texture.id_ = id;
      texture.width_ = width;
      texture.height_ = height;
      rc = kGraphicsOk;
    }
  }
  if (result != nullptr) *result = rc;
  return texture;
}

GpuTexture GpuTexture::CreateDynamicBgra(const GraphicsDevice& device, int width, int height, std::int32_t* result) {
  GpuTexture texture;
  std::int32_t rc = kGraphicsInvalidArg;
  const LumoraGraphicsInterface* graphics = Interface(device.slot_);
  if (graphics != nullptr && device && ValidSize(width, height) && graphics->createTexture != nullptr) {
    rc = kGraphicsFailed;
    // Null pixels with pitch 0 create the texture without initial contents; UpdateBgra supplies
    // them later.
    if (void* id = graphics->createTexture(graphics->host, device.device_, LUMORA_PIXELS_BGRA8, width, height,
                                           nullptr, 0)) {
      texture.slot_ = device.slot_;
      texture.id_ = id;
      texture.width_ = width;
      texture.height_ = height;
      rc = kGraphicsOk;
    }
  }
  if (result != nullptr) *result = rc;
  return texture;
}

std::int32_t GpuTexture::UpdateBgra(const std::uint8_t* pixels, int rowPitch) {
  const LumoraGraphicsInterface* graphics = Interface(slot_);
  // A pitch above width * 4 is allowed for padded rows; a smaller one would make rows overlap. For
  // a width of 1920 the minimum is 7680. The buffer must cover the texture's full height, which
  // cannot be checked here.
  if (graphics == nullptr || id_ == nullptr || pixels == nullptr || rowPitch < width_ * 4 ||
      graphics->updateTexture == nullptr)
    return kGraphicsInvalidArg;
  // The host reports success as 0; any other value is reduced to the one failure code.
  return graphics->updateTexture(graphics->host, id_, pixels, rowPitch) == 0 ? kGraphicsOk : kGraphicsFailed;
}

}  // namespace lumora::platform
