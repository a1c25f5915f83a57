/*
 * Wraps a Direct3D 11 device and its textures in owning objects, so that COM references are taken
 * and dropped here and not by callers. A device comes from a swap chain and is then passed to one
 * of two texture factories: one makes a fixed RGBA image, the other a BGRA image that the CPU can
 * rewrite later. Interface pointers are stored untyped and cast back on use, and an empty object
 * holds nulls. The swap chain pointer in slot_ carries no reference, while device_, id_ and
 * resource_ each own one when set.
 */
#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>

#include <cstring>
#include <utility>

#include "platform/graphics.h"
#include "platform/win32/graphics_win32.h"

namespace lumora::platform {
namespace {

// Texture size limits of the feature levels.
int MaxSideForFeatureLevel(D3D_FEATURE_LEVEL level) {
  // Feature level values rise with capability, so the tests must run from the highest down. Level
  // 10_1 fails the first test, passes the second and gives 8192; level 9_2 fails all three and
  // gives 2048.
  if (level >= D3D_FEATURE_LEVEL_11_0) return 16384;
  if (level >= D3D_FEATURE_LEVEL_10_0) return 8192;
  if (level >= D3D_FEATURE_LEVEL_9_3) return 4096;
  return 2048;
}

// The pointer must have been stored from a COM interface pointer, since the cast relies on the
// IUnknown methods coming first. Null is accepted so that empty objects need no test of their own.
void ReleaseUnknown(void* object) {
  if (object != nullptr) static_cast<IUnknown*>(object)->Release();
}

void AddRefUnknown(void* object) {
  if (object != nullptr) static_cast<IUnknown*>(object)->AddRef();
}

}  // namespace

int MaxTextureSideForFeatureLevel(unsigned level) { return MaxSideForFeatureLevel(static_cast<D3D_FEATURE_LEVEL>(level)); }

// A null swap chain, or one that cannot supply a Direct3D 11 device, gives an empty device and no
// error code.
GraphicsDevice GraphicsDevice::FromSwapChain(void* swapChain) {
  GraphicsDevice device;
  if (swapChain == nullptr) return device;
  ID3D11Device* d3d = nullptr;
  if (SUCCEEDED(static_cast<IDXGISwapChain*>(swapChain)->GetDevice(__uuidof(ID3D11Device),
                                                                   reinterpret_cast<void**>(&d3d))) &&
      d3d != nullptr) {
    device.slot_ = swapChain;
    device.device_ = d3d;  // GetDevice's reference
  }
  return device;
}

GraphicsDevice::GraphicsDevice(const GraphicsDevice& other) : slot_(other.slot_), device_(other.device_) {
  AddRefUnknown(device_);
}

GraphicsDevice& GraphicsDevice::operator=(const GraphicsDevice& other) {
  if (this != &other) {
    AddRefUnknown(other.device_);
    ReleaseUnknown(device_);
    slot_ = other.slot_;
    device_ = other.device_;
  }
  return *this;
}

// A move hands over the reference without changing its count and leaves the source empty, so the
// source's destructor releases nothing.
GraphicsDevice::GraphicsDevice(GraphicsDevice&& other) noexcept
    : slot_(std::exchange(other.slot_, nullptr)), device_(std::exchange(other.device_, nullptr)) {}

GraphicsDevice& GraphicsDevice::operator=(GraphicsDevice&& other) noexcept {
  if (this != &other) {
    ReleaseUnknown(device_);
    slot_ = std::exchange(other.slot_, nullptr);
    device_ = std::exchange(other.device_, nullptr);
  }
  return *this;
}

GraphicsDevice::~GraphicsDevice() { ReleaseUnknown(device_); }

void GraphicsDevice::Reset() {
  ReleaseUnknown(std::exchange(device_, nullptr));
  slot_ = nullptr;
}

int GraphicsDevice::MaxTextureSide() const {
  // Zero tells the caller that there is no device; a real device gives at least 2048.
  if (device_ == nullptr) return 0;
  return MaxSideForFeatureLevel(static_cast<ID3D11Device*>(device_)->GetFeatureLevel());
}

GpuTexture::GpuTexture(GpuTexture&& other) noexcept
    : slot_(std::exchange(other.slot_, nullptr)),
      id_(std::exchange(other.id_, nullptr)),
      resource_(std::exchange(other.resource_, nullptr)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)) {}

GpuTexture& GpuTexture::operator=(GpuTexture&& other) noexcept {
  if (this != &other) {
    // Drops the view and texture held so far, which would otherwise leak when the fields are
    // overwritten.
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

void GpuTexture::Reset() {
  ReleaseUnknown(std::exchange(id_, nullptr));
  ReleaseUnknown(std::exchange(resource_, nullptr));
  slot_ = nullptr;
  width_ = 0;
  height_ = 0;
}

GpuTexture GpuTexture::CreateRgba(const GraphicsDevice& device, const std::uint8_t* pixels, int width, int height,
                                  std::int32_t* result) {
  GpuTexture texture;
  // Stays in place when the checks below reject the arguments, so the caller sees an error without
  // any Direct3D call being made.
  HRESULT hr = E_INVALIDARG;
  auto* d3d = static_cast<ID3D11Device*>(device.Native());
  if (d3d != nullptr && pixels != nullptr && width > 0 && height > 0) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = 0;
    D3D11_SUBRESOURCE_DATA initial{};
    initial.pSysMem = pixels;
    // Source rows must be tightly packed at four bytes a pixel: an image 100 wide has 400 bytes a
    // row.
    initial.SysMemPitch = static_cast<UINT>(width) * 4;
    ID3D11Texture2D* object = nullptr;
    hr = d3d->CreateTexture2D(&desc, &initial, &object);
    if (SUCCEEDED(hr)) {
      ID3D11ShaderResourceView* view = nullptr;
      hr = d3d->CreateShaderResourceView(object, nullptr, &view);
      if (SUCCEEDED(hr)) {
        texture.slot_ = device.slot_;
        texture.id_ = view;  // the view holds the texture
        texture.width_ = width;
        texture.height_ = height;
      }
      // Runs whether or not the view was made. After a failure it frees the texture; after success
      // the view keeps it alive. resource_ stays null, so UpdateBgra refuses a texture made here.
      object->Release();
    }
  }
  if (result != nullptr) *result = static_cast<std::int32_t>(hr);
  return texture;
}

GpuTexture GpuTexture::CreateDynamicBgra(const GraphicsDevice& device, int width, int height, std::int32_t* result) {
  GpuTexture texture;
  HRESULT hr = E_INVALIDARG;
  auto* d3d = static_cast<ID3D11Device*>(device.Native());
  if (d3d != nullptr && width > 0 && height > 0) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    // Dynamic usage together with CPU write access is what allows UpdateBgra to map the texture.
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    ID3D11Texture2D* object = nullptr;
    hr = d3d->CreateTexture2D(&desc, nullptr, &object);
    if (SUCCEEDED(hr)) {
      ID3D11ShaderResourceView* view = nullptr;
      hr = d3d->CreateShaderResourceView(object, nullptr, &view);
      if (SUCCEEDED(hr)) {
        texture.slot_ = device.slot_;
        texture.id_ = view;
        // Keeps the creation reference as well as the view, because UpdateBgra needs the texture
        // itself.
        texture.resource_ = object;
        texture.width_ = width;
        texture.height_ = height;
      } else {
        object->Release();
      }
    }
  }
  if (result != nullptr) *result = static_cast<std::int32_t>(hr);
  return texture;
}

std::int32_t GpuTexture::UpdateBgra(const std::uint8_t* pixels, int rowPitch) {
  auto* object = static_cast<ID3D11Texture2D*>(resource_);
  // A pitch wider than the row is fine, since the padding is skipped; a narrower or negative one
  // is refused.
  if (object == nullptr || pixels == nullptr || rowPitch < width_ * 4) return E_INVALIDARG;
  ID3D11Device* d3d = nullptr;
  object->GetDevice(&d3d);
  if (d3d == nullptr) return E_FAIL;
  ID3D11DeviceContext* context = nullptr;
  d3d->GetImmediateContext(&context);
  d3d->Release();
  if (context == nullptr) return E_FAIL;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Discarding leaves the old pixels undefined, so every row has to be written. The immediate
  // context is not thread-safe, so this must not overlap with other use of it.
  HRESULT hr = context->Map(object, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
  if (SUCCEEDED(hr)) {
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
    auto* target = static_cast<std::uint8_t*>(mapped.pData);
    // One copy works only if neither side pads its rows. With width 3 a row is 12 bytes; if the
    // driver's pitch is 16, the loop writes at offsets 0, 16, 32 and so on.
    if (mapped.RowPitch == rowBytes && static_cast<std::size_t>(rowPitch) == rowBytes) {
      std::memcpy(target, pixels, rowBytes * static_cast<std::size_t>(height_));
    } else {
      for (int row = 0; row < height_; ++row)
        std::memcpy(target + static_cast<std::size_t>(row) * mapped.RowPitch,
                    pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(rowPitch), rowBytes);
    }
    context->Unmap(object, 0);
    hr = S_OK;
  }
  context->Release();
  return static_cast<std::int32_t>(hr);
}

}  // namespace lumora::platform
