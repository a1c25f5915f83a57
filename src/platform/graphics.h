// The game's GPU device behind the host's swap-chain slot, and the textures the addon puts on
// it: the Direct3D 11 device of the host's IDXGISwapChain on Windows, the host's
// LumoraGraphicsInterface (platform/graphics_interface.h) elsewhere.
#pragma once

#include <cstdint>

namespace lumora::platform {

// Windows HRESULT values, which the playback code keeps on every platform.
inline constexpr std::int32_t kGraphicsOk = 0;
inline constexpr std::int32_t kGraphicsFailed = static_cast<std::int32_t>(0x80004005u);       // E_FAIL
inline constexpr std::int32_t kGraphicsInvalidArg = static_cast<std::int32_t>(0x80070057u);   // E_INVALIDARG

// A reference to the device; copies hold references of their own.
class GraphicsDevice {
 public:
  GraphicsDevice() = default;
  // Asks the swap-chain slot for its device; empty when there is none or the request fails.
  static GraphicsDevice FromSwapChain(void* swapChain);

  GraphicsDevice(const GraphicsDevice& other);
  GraphicsDevice& operator=(const GraphicsDevice& other);
  GraphicsDevice(GraphicsDevice&& other) noexcept;
  GraphicsDevice& operator=(GraphicsDevice&& other) noexcept;
  ~GraphicsDevice();

  explicit operator bool() const { return device_ != nullptr; }
  bool operator==(const GraphicsDevice& other) const { return device_ == other.device_; }
  // ID3D11Device on Windows; the host's device identity elsewhere.
  void* Native() const { return device_; }
  void Reset();

  // The largest texture width and height the device allows; 0 without a device.
  int MaxTextureSide() const;

 private:
  friend class GpuTexture;
  void* slot_ = nullptr;    // what the host put into the swap-chain slot
  void* device_ = nullptr;  // one reference held on Windows
};

// A texture on a device, owned: released when destroyed or reset.
class GpuTexture {
 public:
  GpuTexture() = default;
  GpuTexture(const GpuTexture&) = delete;
  GpuTexture& operator=(const GpuTexture&) = delete;
  GpuTexture(GpuTexture&& other) noexcept;
  GpuTexture& operator=(GpuTexture&& other) noexcept;
  ~GpuTexture();

  // Width x height RGBA pixels, tightly packed (row pitch 4 x width), never changed again.
  static GpuTexture CreateRgba(const GraphicsDevice& device, const std::uint8_t* pixels, int width, int height,
                               std::int32_t* result = nullptr);
  // A width x height BGRA texture without content, for frames written with UpdateBgra.
  static GpuTexture CreateDynamicBgra(const GraphicsDevice& device, int width, int height,
                                      std::int32_t* result = nullptr);
  // Replaces the content of a dynamic BGRA texture with width x height pixels, rows rowPitch
  // bytes apart (the texture's own size). Returns an HRESULT value.
  std::int32_t UpdateBgra(const std::uint8_t* pixels, int rowPitch);

  explicit operator bool() const { return id_ != nullptr; }
  // What ImGui draws with: the shader resource view on Windows, the host's id elsewhere.
  void* Id() const { return id_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void Reset();

 private:
  void* slot_ = nullptr;      // the swap-chain slot the texture came from
  void* id_ = nullptr;        // one reference held on Windows
  void* resource_ = nullptr;  // Windows: the Texture2D of a dynamic texture, for Map
  int width_ = 0;
  int height_ = 0;
};

}  // namespace lumora::platform
