// platform::MediaEngine on Media Foundation's media engine (frame-server mode).
//
// Frames go through a WIC bitmap first. An engine that refuses that destination (Wine's accepts
// only D3D11 textures, and only with a DXGI device manager) makes this playback switch once: the
// frame worker shuts the engine and its sources down, builds a new engine over the same byte
// sources (their caches survive) with a DXGI manager on the game's device, puts back position,
// rate, volume, mute and play state, and from then on transfers into a D3D11 texture.
//
// Threads: the window's operations (drawing thread) read `engine` under a shared lock; the
// frame worker is the only writer, during the switch. Settings the window makes are also kept
// here so the switch can put them back.
#include <windows.h>
#include <d3d11.h>
#include <mfapi.h>
#include <mferror.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "platform/media_engine.h"
#include "platform/win32/media/com_object.h"
#include "platform/win32/media/frame_transfer.h"
#include "platform/win32/media/mf_engine_api.h"
#include "platform/win32/media/mf_engine_build.h"

namespace lumora::platform {
namespace {

using mf::SafeRelease;

// What the window asked for, in the engine's terms.
struct PlayerSettings {
  double rate = 1.0;
  double defaultRate = 1.0;
  double volume = 1.0;
  bool muted = false;
  bool playing = false;
  bool seekedDuringSwitch = false;
  double seekTarget = 0.0;
};

// The answers TransferVideoFrame gives for a destination type the engine does not take.
bool DestinationRefused(HRESULT hr) { return hr == E_NOINTERFACE || hr == E_NOTIMPL; }

class MfMediaEngine final : public MediaEngine {
 public:
  MfMediaEngine(MediaEngineSource source, mf::BuiltEngine built) : source(std::move(source)), built(built) {}
  ~MfMediaEngine() override {
    Shutdown();
    frames.Release();
    framesD3D11.Release();
    SafeRelease(frameDevice);
  }

  std::uint16_t GetReadyState() override {
    std::shared_lock lock(engineLock);
    return built.engine ? built.engine->GetReadyState() : kReadyHaveNothing;
  }
  bool IsSeeking() override {
    std::shared_lock lock(engineLock);
    return built.engine && built.engine->IsSeeking();
  }
  double GetCurrentTime() override {
    std::shared_lock lock(engineLock);
    return built.engine ? built.engine->GetCurrentTime() : 0.0;
  }
  double GetDuration() override {
    std::shared_lock lock(engineLock);
    return built.engine ? built.engine->GetDuration() : 0.0;
  }
  bool IsPaused() override {
    std::shared_lock lock(engineLock);
    return !built.engine || built.engine->IsPaused();
  }
  bool IsEnded() override {
    std::shared_lock lock(engineLock);
    return built.engine && built.engine->IsEnded();
  }
  double GetPlaybackRate() override {
    std::shared_lock lock(engineLock);
    return built.engine ? built.engine->GetPlaybackRate() : 0.0;
  }

  HResult SetPlaybackRate(double rate) override {
    Remember([&](PlayerSettings& s) { s.rate = rate; });
    return Call([&](IMFMediaEngine* e) { return e->SetPlaybackRate(rate); });
  }
  HResult SetDefaultPlaybackRate(double rate) override {
    Remember([&](PlayerSettings& s) { s.defaultRate = rate; });
    return Call([&](IMFMediaEngine* e) { return e->SetDefaultPlaybackRate(rate); });
  }
  HResult Play() override {
    Remember([&](PlayerSettings& s) { s.playing = true; });
    return Call([&](IMFMediaEngine* e) { return e->Play(); });
  }
  HResult Pause() override {
    Remember([&](PlayerSettings& s) { s.playing = false; });
    return Call([&](IMFMediaEngine* e) { return e->Pause(); });
  }
  HResult SetVolume(double volume) override {
    Remember([&](PlayerSettings& s) { s.volume = volume; });
    return Call([&](IMFMediaEngine* e) { return e->SetVolume(volume); });
  }
  HResult SetMuted(bool muted) override {
    Remember([&](PlayerSettings& s) { s.muted = muted; });
    return Call([&](IMFMediaEngine* e) { return e->SetMuted(muted ? TRUE : FALSE); });
  }
  HResult SetCurrentTime(double seconds) override {
    Remember([&](PlayerSettings& s) {
      if (switching) {
        s.seekedDuringSwitch = true;
        s.seekTarget = seconds;
      }
    });
    return Call([&](IMFMediaEngine* e) { return e->SetCurrentTime(seconds); });
  }

  HResult GetError() override {
    std::shared_lock lock(engineLock);
    return built.engine ? EngineError(built.engine) : hresult::kUnexpected;
  }

  HResult AttachFrameThread() override {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr)) return hr;
    const HRESULT wic = frames.Init();
    if (FAILED(wic)) {
      CoUninitialize();
      return wic;
    }
    return hresult::kOk;
  }
  void DetachFrameThread() override {
    frames.Release();
    framesD3D11.Release();
    CoUninitialize();
  }

  HResult TransferFrame(VideoFrame& frame) override;

  void SetFrameDevice(const GraphicsDevice& device) override {
    auto* d3d = static_cast<ID3D11Device*>(device.Native());
    std::lock_guard lock(deviceLock);
    if (d3d == frameDevice) return;
    if (d3d != nullptr) d3d->AddRef();
    SafeRelease(frameDevice);
    frameDevice = d3d;
  }

  void Shutdown() override {
    mf::BuiltEngine old;
    {
      std::unique_lock lock(engineLock);
      old = std::exchange(built, mf::BuiltEngine{});
    }
    mf::ShutdownEngine(old);
    SafeRelease(dxgiManager);
    if (std::exchange(mfStarted, false)) MFShutdown();
  }

  void MarkStarted() { mfStarted = true; }

 private:
  static HResult EngineError(IMFMediaEngine* engine) {
    IMFMediaError* error = nullptr;
    const HRESULT hr = engine->GetError(&error);
    if (FAILED(hr)) return hr;
    if (error == nullptr) return hresult::kOk;
    const HRESULT extended = error->GetExtendedErrorCode();
    error->Release();
    return FAILED(extended) ? extended : hresult::kFail;
  }

  template <typename Change>
  void Remember(Change change) {
    std::lock_guard lock(settingsLock);
    change(settings);
  }

  template <typename Operation>
  HResult Call(Operation operation) {
    std::shared_lock lock(engineLock);
    return built.engine ? operation(built.engine) : hresult::kUnexpected;
  }

  HRESULT SwitchToD3D11(HRESULT refusal);
  void RestoreSettings(IMFMediaEngine* engine, double position);

  const MediaEngineSource source;
  std::shared_mutex engineLock;
  mf::BuiltEngine built;  // written only by the frame worker's switch and by Shutdown
  bool mfStarted = false;
  IMFDXGIDeviceManager* dxgiManager = nullptr;

  std::mutex settingsLock;
  PlayerSettings settings;
  bool switching = false;  // under settingsLock

  std::mutex deviceLock;
  ID3D11Device* frameDevice = nullptr;  // the game's device, from the drawing thread

  // Frame worker only.
  mf::WicFrameTransfer frames;
  mf::D3D11FrameTransfer framesD3D11;
  bool throughD3D11 = false;
  bool transferredOnce = false;
  LONGLONG lastStamp = 0;
};

HResult MfMediaEngine::TransferFrame(VideoFrame& frame) {
  IMFMediaEngine* engine = built.engine;  // the worker is the only writer; no lock needed here
  if (engine == nullptr) return hresult::kUnexpected;
  HRESULT hr = EngineError(engine);
  if (hr != S_OK) return hr;
  if (engine->GetReadyState() < MF_MEDIA_ENGINE_READY_HAVE_CURRENT_DATA) return hresult::kFalse;
  LONGLONG stamp = 0;
  hr = engine->OnVideoStreamTick(&stamp);
  if (hr != S_OK) return hr;
  // Wine answers S_OK with the last stamp again while no new frame came.
  if (transferredOnce && stamp == lastStamp) return hresult::kFalse;

  DWORD width = 0, height = 0;
  hr = engine->GetNativeVideoSize(&width, &height);
  if (FAILED(hr)) return hr;
  if (width == 0 || height == 0 || width > kMaxFrameWidth || height > kMaxFrameHeight) return hresult::kInvalidArg;

  if (!throughD3D11) {
    hr = frames.Transfer(engine, width, height, frame);
    if (DestinationRefused(hr)) return SwitchToD3D11(hr);
  } else {
    hr = framesD3D11.Transfer(engine, width, height, frame);
  }
  if (hr != S_OK) return hr;
  transferredOnce = true;
  lastStamp = stamp;
  return hresult::kOk;
}

HRESULT MfMediaEngine::SwitchToD3D11(HRESULT refusal) {
  ID3D11Device* device = nullptr;
  {
    std::lock_guard lock(deviceLock);
    device = frameDevice;
    if (device != nullptr) device->AddRef();
  }
  if (device == nullptr) return refusal;  // no device to render on: the refusal stands

  UINT token = 0;
  IMFDXGIDeviceManager* manager = nullptr;
  HRESULT hr = mf::ProtectDeviceForMediaFoundation(device);
  if (SUCCEEDED(hr)) hr = MFCreateDXGIDeviceManager(&token, &manager);
  if (SUCCEEDED(hr)) hr = manager->ResetDevice(device, token);
  if (FAILED(hr)) {
    SafeRelease(manager);
    device->Release();
    return hr;
  }

  // The old engine reads the same byte sources: it goes before the new one starts reading.
  {
    std::lock_guard lock(settingsLock);
    switching = true;
    settings.seekedDuringSwitch = false;
  }
  const double position = built.engine->GetCurrentTime();
  built.engine->Shutdown();
  built.joined->Shutdown();

  mf::BuiltEngine next;
  hr = mf::BuildEngine(source, manager, &next);
  if (FAILED(hr)) {
    SafeRelease(manager);
    device->Release();
    return hr;  // the old engine stays in place, shut down; the worker ends with this code
  }
  mf::BuiltEngine old;
  {
    std::unique_lock lock(engineLock);
    old = std::exchange(built, next);
  }
  SafeRelease(old.engine);
  SafeRelease(old.joined);
  SafeRelease(dxgiManager);
  dxgiManager = manager;
  framesD3D11.SetDevice(device);
  device->Release();
  frames.Release();
  throughD3D11 = true;
  transferredOnce = false;
  RestoreSettings(next.engine, position);
  return hresult::kFalse;
}

void MfMediaEngine::RestoreSettings(IMFMediaEngine* engine, double position) {
  PlayerSettings wanted;
  {
    std::lock_guard lock(settingsLock);
    switching = false;
    wanted = settings;
  }
  engine->SetDefaultPlaybackRate(wanted.defaultRate);
  engine->SetPlaybackRate(wanted.rate);
  engine->SetVolume(wanted.volume);
  engine->SetMuted(wanted.muted ? TRUE : FALSE);
  const double target = wanted.seekedDuringSwitch ? wanted.seekTarget : position;
  if (target > 0.0) engine->SetCurrentTime(target);
  if (wanted.playing) engine->Play();
}

}  // namespace

HResult CreateMediaEngine(MediaEngineSource source, const MediaEngineOptions& /*options*/,
                          std::unique_ptr<MediaEngine>* out) {
  if (out == nullptr) return hresult::kPointer;
  out->reset();
  if (!source.video || !source.audio) return hresult::kInvalidArg;
  HRESULT hr = MFStartup(MF_VERSION, MFSTARTUP_FULL);
  if (FAILED(hr)) return hr;
  mf::BuiltEngine built;
  hr = mf::BuildEngine(source, nullptr, &built);
  if (FAILED(hr)) {
    MFShutdown();
    return hr;
  }
  auto engine = std::unique_ptr<MfMediaEngine>(new (std::nothrow) MfMediaEngine(std::move(source), built));
  if (!engine) {
    mf::ShutdownEngine(built);
    MFShutdown();
    return hresult::kOutOfMemory;
  }
  engine->MarkStarted();
  *out = std::move(engine);
  return hresult::kOk;
}

}  // namespace lumora::platform
