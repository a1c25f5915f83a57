/*
 * Opens a real window with a Direct3D 11 swap chain and offers that chain to the addon through two
 * forwarding wrappers, one of which refuses GetDesc. The constructor does not throw on a failed
 * window or device: it stores a message and leaves the swap chain null, so callers check Ready()
 * first. Posted window messages wait until Pump runs on the thread that created the window. A
 * separate helper puts a font file in place for its own lifetime when the fonts folder lacks one.
 */
#include "support/game_window.h"

#include <sstream>

#include "support/test_paths.h"

namespace lumora::wintest {

StandInFont::StandInFont() {
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  path_ = std::wstring(windows) + L"\\Fonts\\msyh.ttc";
  // A font that is already there is left alone, and placed_ stays false so the destructor does not
  // delete it.
  if (GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES) return;
  // TRUE makes the copy fail if the target exists, so a file that appeared since the check is
  // neither overwritten nor deleted later. A failed copy raises nothing here; Present() shows it
  // by looking for the file again.
  placed_ = CopyFileW(HostPath("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc").c_str(), path_.c_str(),
                      TRUE) != FALSE;
}

StandInFont::~StandInFont() {
  if (placed_) DeleteFileW(path_.c_str());
}

bool StandInFont::Present() const { return GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The host's view of the game's swap chain: everything goes to the real one, except that
// GetDesc may fail. Lives as long as the game window; the reference count is not used.
class GameWindow::HostChain final : public IDXGISwapChain {
 public:
  HostChain(IDXGISwapChain* chain, bool withWindow) : chain_(chain), withWindow_(withWindow) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    // Answers with the wrapper itself, so a caller cannot get past GetDesc by querying for the
    // real chain. Later interfaces such as IDXGISwapChain1 are refused.
    if (id == __uuidof(IUnknown) || id == __uuidof(IDXGIObject) || id == __uuidof(IDXGIDeviceSubObject) ||
        id == __uuidof(IDXGISwapChain)) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constant because GameWindow owns the wrapper through a unique_ptr. No Release
  // destroys it, and a reference does not keep it alive past the GameWindow.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT size, const void* data) override {
    return chain_->SetPrivateData(guid, size, data);
  }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* object) override {
    return chain_->SetPrivateDataInterface(guid, object);
  }
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* size, void* data) override {
    return chain_->GetPrivateData(guid, size, data);
  }
  HRESULT STDMETHODCALLTYPE GetParent(REFIID id, void** parent) override { return chain_->GetParent(id, parent); }
  HRESULT STDMETHODCALLTYPE GetDevice(REFIID id, void** device) override { return chain_->GetDevice(id, device); }
  HRESULT STDMETHODCALLTYPE Present(UINT interval, UINT flags) override { return chain_->Present(interval, flags); }
  HRESULT STDMETHODCALLTYPE GetBuffer(UINT index, REFIID id, void** surface) override {
    return chain_->GetBuffer(index, id, surface);
  }
  HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) override {
    return chain_->SetFullscreenState(fullscreen, target);
  }
  HRESULT STDMETHODCALLTYPE GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) override {
    return chain_->GetFullscreenState(fullscreen, target);
  }
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override {
    // The refusing variant returns without writing to desc, so the caller's structure keeps what
    // it held.
    return withWindow_ ? chain_->GetDesc(desc) : DXGI_ERROR_INVALID_CALL;
  }
  HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format,
                                          UINT flags) override {
    return chain_->ResizeBuffers(count, width, height, format, flags);
  }
  HRESULT STDMETHODCALLTYPE ResizeTarget(const DXGI_MODE_DESC* mode) override { return chain_->ResizeTarget(mode); }
  HRESULT STDMETHODCALLTYPE GetContainingOutput(IDXGIOutput** output) override {
    return chain_->GetContainingOutput(output);
  }
  HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS* statistics) override {
    return chain_->GetFrameStatistics(statistics);
  }
  HRESULT STDMETHODCALLTYPE GetLastPresentCount(UINT* count) override { return chain_->GetLastPresentCount(count); }

 private:
  // Borrowed without AddRef. The wrapper's destructor does not touch it, which lets ~GameWindow
  // release the chain before the wrappers are destroyed.
  IDXGISwapChain* chain_;
  bool withWindow_;
};

namespace {

LRESULT CALLBACK GameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

constexpr wchar_t kGameClass[] = L"LumoraTest.Game";
constexpr DWORD kGameStyle = WS_OVERLAPPEDWINDOW;

}  // namespace

GameWindow::GameWindow(int x, int y, int width, int height) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &GameProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
  windowClass.lpszClassName = kGameClass;
  RegisterClassExW(&windowClass);  // already registered by an earlier game: fine

  // CreateWindowExW takes the outer size, so the wanted client area is first grown by borders and
  // title bar. With 8-pixel borders and 31 pixels on top, a client at (40, 60) gives a frame at
  // (32, 29).
  RECT frame{x, y, x + width, y + height};
  AdjustWindowRectEx(&frame, kGameStyle, FALSE, 0);
  window_ = CreateWindowExW(0, kGameClass, L"Game", kGameStyle | WS_VISIBLE, frame.left, frame.top,
                            frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  if (window_ == nullptr) {
    problem_ = "CreateWindowExW failed: " + std::to_string(GetLastError());
    return;
  }
  SetForegroundWindow(window_);
  Pump();

  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferCount = 1;
  desc.BufferDesc.Width = static_cast<UINT>(width);
  desc.BufferDesc.Height = static_cast<UINT>(height);
  desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.OutputWindow = window_;
  desc.SampleDesc.Count = 1;
  desc.Windowed = TRUE;
  const HRESULT hr = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                                   D3D11_SDK_VERSION, &desc, &swapChain_, &device_, nullptr,
                                                   &context_);
  if (FAILED(hr)) {
    std::ostringstream text;
    text << "no Direct3D 11 device here: 0x" << std::hex << static_cast<unsigned long>(hr);
    problem_ = text.str();
    // Ready() tests this pointer. The wrappers are not created on this path either, so
    // HostSwapChain returns null.
    swapChain_ = nullptr;
    return;
  }
  withWindow_ = std::make_unique<HostChain>(swapChain_, true);
  withoutWindow_ = std::make_unique<HostChain>(swapChain_, false);
}

// Releases the Direct3D objects before destroying the window they present to. Each pointer is
// checked because the constructor may have stopped early, and the last Pump clears messages that
// would otherwise wait for the next window on this thread.
GameWindow::~GameWindow() {
  if (context_ != nullptr) context_->Release();
  if (swapChain_ != nullptr) swapChain_->Release();
  if (device_ != nullptr) device_->Release();
  if (window_ != nullptr) DestroyWindow(window_);
  Pump();
}

IDXGISwapChain* GameWindow::HostSwapChain(bool withWindow) {
  return withWindow ? withWindow_.get() : withoutWindow_.get();
}

void GameWindow::Pump() {
  MSG message;
  // The null filter takes messages for every window of this thread, not just the game's, and the
  // loop ends as soon as the queue is empty.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

POINT GameWindow::ClientOrigin() const {
  POINT origin{0, 0};
  ClientToScreen(window_, &origin);
  return origin;
}

void GameWindow::MoveClientTo(int x, int y) {
  const POINT origin = ClientOrigin();
  RECT frame{};
  GetWindowRect(window_, &frame);
  // Shifts the outer frame by the distance the client origin has to travel, so the border sizes
  // need not be known. With the client at (40, 60) and the frame at (32, 29), a move to (100, 100)
  // puts the frame at (92, 69).
  SetWindowPos(window_, nullptr, frame.left + (x - origin.x), frame.top + (y - origin.y), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace lumora::wintest
