/*
 * Copies the media engine's current picture into a VideoFrame as tightly packed BGRA rows, by one
 * of two routes. The WIC route has the engine draw into a bitmap and copies the pixels out; the
 * D3D11 route has it draw into a default-usage texture, which is copied to a staging texture and
 * mapped. Both keep their destination between calls and remake it when the picture size changes.
 * Init or SetDevice must come before Transfer, which otherwise answers E_UNEXPECTED.
 */
#include "platform/win32/media/frame_transfer.h"

#include <d3d10.h>

#include <cstring>

#include "platform/win32/media/com_object.h"

namespace lumora::platform::mf {
namespace {

constexpr MFARGB kOpaqueBlack = {0, 0, 0, 255};  // blue, green, red, alpha

RECT WholeFrame(std::uint32_t width, std::uint32_t height) {
  return RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
}

// Rows of `width` pixels from a source `pitch` bytes apart into the frame's packed rows.
void CopyRows(const std::uint8_t* source, std::size_t pitch, std::uint32_t width, std::uint32_t height,
              VideoFrame& frame) {
  // Four bytes per pixel. For a width of 1366 a packed row is 5464 bytes; with a source pitch of
  // 5632, row 2 is read from offset 11264 and written at 10928.
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  frame.pixels.resize(rowBytes * height);
  if (pitch == rowBytes) {
    std::memcpy(frame.pixels.data(), source, rowBytes * height);
    return;
  }
  for (std::uint32_t row = 0; row < height; ++row)
    std::memcpy(frame.pixels.data() + row * rowBytes, source + row * pitch, rowBytes);
}

}  // namespace

HRESULT WicFrameTransfer::Init() {
  // Repeated calls keep the existing factory, so its reference is not overwritten and lost.
  if (factory != nullptr) return S_OK;
  return CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                          reinterpret_cast<void**>(&factory));
}

HRESULT WicFrameTransfer::Transfer(IMFMediaEngine* engine, std::uint32_t width, std::uint32_t height,
                                   VideoFrame& frame) {
  if (factory == nullptr) return E_UNEXPECTED;
  if (bitmap == nullptr || bitmapWidth != width || bitmapHeight != height) {
    SafeRelease(bitmap);
    // Cleared before CreateBitmap, so the recorded size describes a bitmap only once one has been
    // made.
    bitmapWidth = bitmapHeight = 0;
    const HRESULT hr = factory->CreateBitmap(width, height, GUID_WICPixelFormat32bppBGRA, WICBitmapCacheOnLoad, &bitmap);
    if (FAILED(hr)) return hr;
    bitmapWidth = width;
    bitmapHeight = height;
  }
  const RECT target = WholeFrame(width, height);
  HRESULT hr = engine->TransferVideoFrame(bitmap, nullptr, &target, &kOpaqueBlack);
  // Compared with S_OK rather than tested with FAILED, so success codes such as S_FALSE also
  // return before the frame is touched.
  if (hr != S_OK) return hr;
  frame.width = width;
  frame.height = height;
  frame.pixels.resize(static_cast<std::size_t>(width) * 4 * height);
  // A null rectangle copies the whole bitmap; the stride of width * 4 is what leaves the rows
  // unpadded.
  hr = bitmap->CopyPixels(nullptr, width * 4, static_cast<UINT>(frame.pixels.size()), frame.pixels.data());
  return hr;
}

void WicFrameTransfer::Release() {
  SafeRelease(bitmap);
  SafeRelease(factory);
  bitmapWidth = bitmapHeight = 0;
}

void D3D11FrameTransfer::SetDevice(ID3D11Device* newDevice) {
  // Setting the same device again keeps the textures, and avoids dropping what could be the last
  // reference before AddRef.
  if (newDevice == device) return;
  // The textures belong to the old device and can't be used with another one, so they go along
  // with it.
  Release();
  device = newDevice;
  if (device != nullptr) device->AddRef();
}

HRESULT D3D11FrameTransfer::MakeTextures(std::uint32_t width, std::uint32_t height) {
  SafeRelease(target);
  SafeRelease(staging);
  textureWidth = textureHeight = 0;
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  HRESULT hr = device->CreateTexture2D(&desc, nullptr, &target);
  if (FAILED(hr)) return hr;
  // The same description serves twice: CopyResource needs matching size and format, while a
  // staging texture may have no bind flags and is the one the CPU can map.
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  hr = device->CreateTexture2D(&desc, nullptr, &staging);
  if (FAILED(hr)) {
    // Transfer checks only target before reusing the pair, so a target without its staging texture
    // must not remain.
    SafeRelease(target);
    return hr;
  }
  textureWidth = width;
  textureHeight = height;
  return S_OK;
}

HRESULT D3D11FrameTransfer::Transfer(IMFMediaEngine* engine, std::uint32_t width, std::uint32_t height,
                                     VideoFrame& frame) {
  if (device == nullptr) return E_UNEXPECTED;
  if (target == nullptr || textureWidth != width || textureHeight != height) {
    const HRESULT hr = MakeTextures(width, height);
    if (FAILED(hr)) return hr;
  }
  const RECT whole = WholeFrame(width, height);
  HRESULT hr = engine->TransferVideoFrame(target, nullptr, &whole, &kOpaqueBlack);
  if (hr != S_OK) return hr;

  ID3D11DeviceContext* context = nullptr;
  device->GetImmediateContext(&context);
  if (context == nullptr) return E_UNEXPECTED;
  ID3D10Multithread* multithread = nullptr;
  device->QueryInterface(__uuidof(ID3D10Multithread), reinterpret_cast<void**>(&multithread));
  // Held from the copy to Unmap, so the game's calls on this shared immediate context can't fall
  // in between. Without the interface the copy goes ahead unlocked.
  if (multithread != nullptr) multithread->Enter();
  context->CopyResource(staging, target);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // With no do-not-wait flag, Map blocks until the GPU has finished the copy.
  hr = context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped);
  if (SUCCEEDED(hr)) {
    // Growing the pixel vector can throw. Catching it here lets Unmap, Leave and the releases
    // below still run.
    try {
      CopyRows(static_cast<const std::uint8_t*>(mapped.pData), mapped.RowPitch, width, height, frame);
      frame.width = width;
      frame.height = height;
    } catch (...) {
      hr = E_OUTOFMEMORY;
    }
    context->Unmap(staging, 0);
  }
  if (multithread != nullptr) {
    multithread->Leave();
    multithread->Release();
  }
  context->Release();
  return hr;
}

void D3D11FrameTransfer::Release() {
  SafeRelease(staging);
  SafeRelease(target);
  SafeRelease(device);
  textureWidth = textureHeight = 0;
}

HRESULT ProtectDeviceForMediaFoundation(ID3D11Device* device) {
  if (device == nullptr) return E_INVALIDARG;
  ID3D10Multithread* multithread = nullptr;
  const HRESULT hr = device->QueryInterface(__uuidof(ID3D10Multithread), reinterpret_cast<void**>(&multithread));
  if (FAILED(hr)) return hr;
  // The setting stays on the device after this interface pointer is released.
  multithread->SetMultithreadProtected(TRUE);
  multithread->Release();
  return S_OK;
}

}  // namespace lumora::platform::mf
