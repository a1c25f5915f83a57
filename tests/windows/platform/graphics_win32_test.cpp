// The Direct3D 11 side of the graphics seam and the font texture on a real device (Wine's
// Direct3D over the virtual display). Skipped where no device can be made.
#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imgui.h"
#include "platform/graphics.h"
#include "platform/win32/graphics_win32.h"
#include "shell/fonts.h"
#include "support/test_paths.h"

namespace lumora::wintest {
namespace {

// Checks the Direct3D wrappers against the real API. The first two tests need no device; the
// others use D3DTest, which makes a small window, swap chain and device and skips where that
// fails. They build textures through the wrappers, get the underlying Direct3D object with
// TextureOf, and compare its description and its pixels with what went in. Reference counts on the
// shared device_ show whether wrappers and fonts give back what they took.
TEST(WindowsGraphicsTest, FeatureLevelLimits) {
  const std::pair<D3D_FEATURE_LEVEL, int> cases[] = {
      {D3D_FEATURE_LEVEL_9_1, 2048},  {D3D_FEATURE_LEVEL_9_2, 2048},   {D3D_FEATURE_LEVEL_9_3, 4096},
      {D3D_FEATURE_LEVEL_10_0, 8192}, {D3D_FEATURE_LEVEL_10_1, 8192}, {D3D_FEATURE_LEVEL_11_0, 16384},
      {D3D_FEATURE_LEVEL_11_1, 16384},
  };
  for (const auto& [level, side] : cases) EXPECT_EQ(platform::MaxTextureSideForFeatureLevel(level), side) << level;
}

// A null swap chain and a default-made device both lead to an empty object that tests false, so
// callers can check the result without handling an exception.
TEST(WindowsGraphicsTest, NoSwapChainIsNoDevice) {
  EXPECT_FALSE(static_cast<bool>(platform::GraphicsDevice::FromSwapChain(nullptr)));
  EXPECT_FALSE(static_cast<bool>(platform::GpuTexture::CreateRgba(platform::GraphicsDevice(), nullptr, 1, 1)));
}

// A hidden window with a swap chain, as the game has.
class D3DTest : public testing::Test {
 protected:
  void SetUp() override {
    window_ = CreateWindowExW(0, L"STATIC", L"lumora-test", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window_, nullptr);
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferCount = 1;
    desc.BufferDesc.Width = 64;
    desc.BufferDesc.Height = 64;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.OutputWindow = window_;
    desc.SampleDesc.Count = 1;
    desc.Windowed = TRUE;
    // No feature levels are requested, so the runtime picks one from its default list; tests have
    // to ask the device which one it got.
    const HRESULT hr = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                                     D3D11_SDK_VERSION, &desc, &swapChain_, &device_, nullptr,
                                                     &context_);
    // Skipping in SetUp skips the test body, but TearDown still runs and finds some or all of the
    // pointers null.
    if (FAILED(hr)) GTEST_SKIP() << "no Direct3D 11 device here: 0x" << std::hex << hr;
  }
  // The window goes last, after the swap chain that presents to it.
  void TearDown() override {
    if (context_ != nullptr) context_->Release();
    if (swapChain_ != nullptr) swapChain_->Release();
    if (device_ != nullptr) device_->Release();
    if (window_ != nullptr) DestroyWindow(window_);
  }

  // Release returns the count that remains, so the pair reads the count and leaves it as it was.
  // The number includes references held by the runtime, so compare it only with an earlier
  // reading.
  ULONG References(IUnknown* object) {
    object->AddRef();
    return object->Release();
  }

  // Copies a texture's pixels back to the CPU, rows packed.
  std::vector<std::uint8_t> ReadBack(ID3D11Texture2D* texture) {
    // The copy keeps the size and format, which CopyResource requires to match. It becomes a
    // staging texture because the CPU cannot map a default one for reading, and staging textures
    // allow no bind flags.
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    // An empty result makes the caller's pixel comparison fail instead of crashing.
    if (FAILED(device_->CreateTexture2D(&desc, nullptr, &staging))) return {};
    context_->CopyResource(staging, texture);
    std::vector<std::uint8_t> pixels;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // With no flags given, Map waits until the GPU has finished the copy.
    if (SUCCEEDED(context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
      for (UINT row = 0; row < desc.Height; ++row) {
        // The driver may pad rows, so the step between them is RowPitch while only Width * 4 bytes
        // are taken: 20 per row for a texture 5 pixels wide. The factor 4 holds for the two 8-bit
        // four-channel formats used here.
        const auto* begin = static_cast<const std::uint8_t*>(mapped.pData) + row * mapped.RowPitch;
        pixels.insert(pixels.end(), begin, begin + desc.Width * 4);
      }
      context_->Unmap(staging, 0);
    }
    staging->Release();
    return pixels;
  }

  // Takes the shader resource view that the wrappers hand out as their texture id. GetResource and
  // QueryInterface each add a reference; the first is given back here, the second passes to the
  // caller, who must release it.
  static ID3D11Texture2D* TextureOf(void* view) {
    ID3D11Resource* resource = nullptr;
    static_cast<ID3D11ShaderResourceView*>(view)->GetResource(&resource);
    ID3D11Texture2D* texture = nullptr;
    resource->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&texture));
    resource->Release();
    return texture;
  }

  HWND window_ = nullptr;
  IDXGISwapChain* swapChain_ = nullptr;
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
};

TEST_F(D3DTest, DeviceOfTheSwapChainHoldsOneReferencePerCopy) {
  // The swap chain and the context may hold references too, so the checks are relative to this
  // reading.
  const ULONG before = References(device_);
  {
    platform::GraphicsDevice device = platform::GraphicsDevice::FromSwapChain(swapChain_);
    ASSERT_TRUE(static_cast<bool>(device));
    EXPECT_EQ(device.Native(), device_);
    EXPECT_EQ(References(device_), before + 1);
    platform::GraphicsDevice copy = device;
    EXPECT_TRUE(copy == device);
    // One more for the copy. Both go at the end of the scope, which brings the count back to the
    // first reading.
    EXPECT_EQ(References(device_), before + 2);
    EXPECT_EQ(device.MaxTextureSide(), platform::MaxTextureSideForFeatureLevel(device_->GetFeatureLevel()));
  }
  EXPECT_EQ(References(device_), before);
}

TEST_F(D3DTest, RgbaTextureHoldsThePixels) {
  const platform::GraphicsDevice device = platform::GraphicsDevice::FromSwapChain(swapChain_);
  std::vector<std::uint8_t> pixels(5 * 3 * 4);
  // 7 is odd, so the 60 bytes all differ even after wrapping at 256 (byte 37 is 259 - 256 = 3). A
  // swapped channel or shifted row would show.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  platform::GpuTexture texture = platform::GpuTexture::CreateRgba(device, pixels.data(), 5, 3);
  ASSERT_TRUE(static_cast<bool>(texture));
  ID3D11Texture2D* object = TextureOf(texture.Id());
  D3D11_TEXTURE2D_DESC desc{};
  object->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 5u);
  EXPECT_EQ(desc.Height, 3u);
  EXPECT_EQ(desc.MipLevels, 1u);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
  EXPECT_EQ(desc.BindFlags, static_cast<UINT>(D3D11_BIND_SHADER_RESOURCE));
  EXPECT_EQ(ReadBack(object), pixels);
  object->Release();
}

TEST_F(D3DTest, DynamicBgraTextureTakesFramesWithPaddedRows) {
  const platform::GraphicsDevice device = platform::GraphicsDevice::FromSwapChain(swapChain_);
  // Starts at 1, so the expected 0 must have been written by the call.
  std::int32_t result = 1;
  platform::GpuTexture texture = platform::GpuTexture::CreateDynamicBgra(device, 4, 2, &result);
  ASSERT_TRUE(static_cast<bool>(texture));
  EXPECT_EQ(result, 0);
  // 16 bytes of pixels and 8 of padding make 24 per row.
  const int pitch = 4 * 4 + 8;
  std::vector<std::uint8_t> frame(pitch * 2, 0xEE);
  std::vector<std::uint8_t> expected;
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < 16; ++i) {
      // Row 1 starts at byte 24 of the frame but at byte 16 of the expected pixels. The values
      // stop at 31, so a 0xEE in the result would be padding copied by mistake.
      frame[row * pitch + i] = static_cast<std::uint8_t>(row * 16 + i);
      expected.push_back(static_cast<std::uint8_t>(row * 16 + i));
    }
  EXPECT_EQ(texture.UpdateBgra(frame.data(), pitch), 0);
  ID3D11Texture2D* object = TextureOf(texture.Id());
  D3D11_TEXTURE2D_DESC desc{};
  object->GetDesc(&desc);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(desc.Usage, D3D11_USAGE_DYNAMIC);
  EXPECT_EQ(ReadBack(object), expected);
  object->Release();
  EXPECT_NE(texture.UpdateBgra(frame.data(), 8), 0);  // rows shorter than the texture
}

// The fonts folder of this Windows, with a CJK collection standing in for Microsoft YaHei
// when it has none.
class StandInFont {
 public:
  StandInFont() {
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    path_ = std::wstring(windows) + L"\\Fonts\\msyh.ttc";
    // An installed font is left alone, and placed_ stays false so that the destructor does not
    // delete it.
    if (GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES) return;
    // TRUE makes the copy fail if the file exists, so placed_ is set only for a file made here.
    placed_ = CopyFileW(HostPath("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc").c_str(), path_.c_str(),
                        TRUE) != FALSE;
  }
  ~StandInFont() {
    if (placed_) DeleteFileW(path_.c_str());
  }
  // Asks the file system and not placed_, because an installed font counts as well.
  bool Present() const { return GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES; }

 private:
  std::wstring path_;
  bool placed_ = false;
};

TEST_F(D3DTest, FontAtlasGoesToTheGameDevice) {
  // Declared first and so destroyed last: the font file stays in place until the fonts have been
  // released.
  StandInFont font;
  if (!font.Present()) GTEST_SKIP() << "no CJK font to stand in for msyh.ttc";
  const ULONG initial = References(device_);
  ImGuiContext* context = ImGui::CreateContext();
  ASSERT_TRUE(LoadFonts());
  {
    // The scope drops this wrapper's own reference before the count below is read, so what is left
    // above the first reading belongs to the fonts.
    const platform::GraphicsDevice device = platform::GraphicsDevice::FromSwapChain(swapChain_);
    ASSERT_TRUE(EnsureFontTexture(device));
    // A second call with the texture already made must succeed too, so it can be repeated freely.
    EXPECT_TRUE(EnsureFontTexture(device));
    void* id = Fonts().container->TexID;
    ASSERT_NE(id, nullptr);
    ID3D11Texture2D* object = TextureOf(id);
    D3D11_TEXTURE2D_DESC desc{};
    object->GetDesc(&desc);
    EXPECT_EQ(static_cast<int>(desc.Width), Fonts().container->TexWidth);
    EXPECT_EQ(static_cast<int>(desc.Height), Fonts().container->TexHeight);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    object->Release();
  }
  EXPECT_GT(References(device_), initial);  // the fonts hold the device
  ReleaseFonts();
  // Texture, view and device reference all went with the fonts.
  EXPECT_EQ(References(device_), initial);
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace lumora::wintest
