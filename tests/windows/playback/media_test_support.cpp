/*
 * Supplies the tests with track bytes, a started Media Foundation and a Direct3D device. A track
 * is loaded from disk into a vector, which a MemoryByteSource then serves through one shared read
 * position guarded by a lock. The scope and device objects record an HRESULT instead of throwing,
 * so a test must check it before going on. Their destructors undo only what succeeded.
 */
#include "media_test_support.h"

#include <mfapi.h>

#include <cstdlib>
#include <cstring>

#include "support/test_paths.h"

namespace lumora::wintest {

// A short read is a success with kFalse. With 10 bytes, position 8 and count 4, it copies 2, moves
// to 10 and returns kFalse; the next read gives 0 bytes and kFalse.
HResult MemoryByteSource::Read(void* buffer, std::uint32_t count, std::uint32_t* bytesRead) {
  if (buffer == nullptr && count != 0) return hresult::kStgInvalidPointer;
  if (bytesRead != nullptr) *bytesRead = 0;
  std::lock_guard guard(lock);
  ++reads;
  if (position >= bytes.size()) return count == 0 ? hresult::kOk : hresult::kFalse;
  const std::uint64_t n = std::min<std::uint64_t>(count, bytes.size() - position);
  std::memcpy(buffer, bytes.data() + position, static_cast<std::size_t>(n));
  position += n;
  if (bytesRead != nullptr) *bytesRead = static_cast<std::uint32_t>(n);
  return n == count ? hresult::kOk : hresult::kFalse;
}

// Moving past the end is allowed, and Read then returns nothing. Moving before byte 0 is refused
// and leaves the position alone.
HResult MemoryByteSource::Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) {
  std::lock_guard guard(lock);
  ++seeks;
  std::uint64_t base = 0;
  if (origin == platform::kSeekCurrent) base = position;
  else if (origin == platform::kSeekEnd) base = bytes.size();
  else if (origin != platform::kSeekSet) return hresult::kStgInvalidFunction;
  if (move < 0 && static_cast<std::uint64_t>(-move) > base) return hresult::kStgInvalidFunction;
  // A negative move works through unsigned wrap-around: base 100 and move -20 give 80.
  position = base + static_cast<std::uint64_t>(move);
  if (newPosition != nullptr) *newPosition = position;
  return hresult::kOk;
}

HResult MemoryByteSource::Stat(std::uint64_t* size) {
  if (size == nullptr) return hresult::kStgInvalidPointer;
  // No lock is needed, as the vector is const.
  ++stats;
  *size = bytes.size();
  return hresult::kOk;
}

std::string TestMediaWhere() {
  if (const char* dir = std::getenv("LUMORA_TEST_MEDIA_DIR"); dir != nullptr && *dir != 0) return dir;
  return std::string(LUMORA_SOURCE_DIR) + "/build/linux/test-media";
}

std::optional<std::vector<std::uint8_t>> LoadTestTrack(const std::string& name) {
  const auto text = ReadWholeFile(HostPath(TestMediaWhere() + "/" + name));
  if (!text) return std::nullopt;
  return std::vector<std::uint8_t>(text->begin(), text->end());
}

MediaFoundationScope::MediaFoundationScope() {
  com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // If COM fails, its code becomes the result and Media Foundation is not started.
  result = FAILED(com) ? com : MFStartup(MF_VERSION, MFSTARTUP_FULL);
}

MediaFoundationScope::~MediaFoundationScope() {
  if (SUCCEEDED(result)) MFShutdown();
  // S_FALSE, COM already initialised on this thread, is a success too and also needs its
  // CoUninitialize.
  if (SUCCEEDED(com)) CoUninitialize();
}

GameDevice::GameDevice() {
  window = CreateWindowExW(0, L"STATIC", L"lumora-media-test", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  // result keeps its E_FAIL, so callers see a failed device.
  if (window == nullptr) return;
  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferCount = 1;
  desc.BufferDesc.Width = 64;
  desc.BufferDesc.Height = 64;
  desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.OutputWindow = window;
  desc.SampleDesc.Count = 1;
  desc.Windowed = TRUE;
  result = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                         nullptr, 0, D3D11_SDK_VERSION, &desc, &swapChain, &device, nullptr, &context);
}

GameDevice::~GameDevice() {
  if (context != nullptr) context->Release();
  if (swapChain != nullptr) swapChain->Release();
  if (device != nullptr) device->Release();
  if (window != nullptr) DestroyWindow(window);
}

// Wine's ntdll exports this function; the one in Windows does not.
bool RunningUnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

}  // namespace lumora::wintest
