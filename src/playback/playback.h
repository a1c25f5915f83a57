// lumora::Playback: one playback of one video. Owns the media engine (platform/media_engine.h)
// playing the video and audio range streams, the frame worker that pulls pictures out of the
// engine, and the texture the window draws. The preview worker makes and opens it; then the
// window owns it, drives the engine through Engine(), seeks through Seek and calls UploadFrame
// once per drawn frame. Close (and the destructor) tears everything down in a fixed order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/graphics.h"
#include "platform/hresult.h"
#include "platform/media_engine.h"
#include "transport/media_transport.h"

namespace lumora {

struct RemoteTracks;
using VideoFrame = platform::VideoFrame;

// Fills the two byte sources of a playback (their first ranges arrived); the duration is set by
// Open. Called once, on the opening thread.
using SourceFactory = std::function<HResult(platform::MediaEngineSource& out)>;
// Makes the engine; CreateMediaEngine unless a test replaces it.
using EngineFactory = std::function<HResult(platform::MediaEngineSource source, std::unique_ptr<platform::MediaEngine>* out)>;

class Playback {
 public:
  Playback();
  explicit Playback(platform::MediaEngineOptions options, EngineFactory engineFactory = {});
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Plays a remote video: Close, refuse an empty transport or invalid tracks (kInvalidArg),
  // open both range streams and the engine with the tracks' duration. Blocks until both first
  // ranges have arrived.
  HResult OpenRemote(const RemoteTracks& tracks, const std::shared_ptr<folio_browser::MediaTransport>& transport);
  // Opens with `duration` in 100 ns units (0: the one the factory put into its output) and a
  // source factory. On failure the object is empty.
  HResult Open(std::uint64_t duration, SourceFactory factory);
  // Joins the frame worker, shuts the engine down, drops the texture and the frames. Harmless
  // when already closed.
  void Close();
  // kUnexpected without an engine; else moves the frame generation (a picture taken before the
  // seek is never shown) and returns the engine's answer to the time.
  HResult Seek(double seconds);

  // Drawing thread, once per drawn frame: asks the worker for the next picture and, when one
  // is ready, makes it the front frame. kOk with a new front frame, kFalse when none was ready,
  // the worker's error once it failed, kInvalidArg when not open.
  HResult PullFrame();
  // PullFrame, then the front frame into the dynamic BGRA texture on `device` (made or remade
  // when the device or the size changes). kOk when the texture was updated.
  HResult UploadFrame(const platform::GraphicsDevice& device);

  platform::MediaEngine* Engine() const { return engine.get(); }
  const VideoFrame& FrontFrame() const { return frontFrame; }  // drawing thread
  void* TextureView() const { return texture.Id(); }
  std::uint32_t TextureWidth() const { return textureWidth; }
  std::uint32_t TextureHeight() const { return textureHeight; }

 private:
  void FrameWorker(std::stop_token stop);
  HResult CreateFrameTexture(const platform::GraphicsDevice& device, std::uint32_t width, std::uint32_t height);

  const platform::MediaEngineOptions options;
  const EngineFactory engineFactory;
  std::uint32_t textureWidth = 0;
  std::uint32_t textureHeight = 0;
  std::unique_ptr<platform::MediaEngine> engine;
  platform::GraphicsDevice device;         // the device `texture` lives on
  platform::GraphicsDevice offeredDevice;  // the device last given to the engine
  platform::GpuTexture texture;
  std::mutex frameLock;
  std::condition_variable_any frameSignal;
  bool frameRequested = false;
  bool frameReady = false;
  std::uint64_t seekGeneration = 0;
  VideoFrame backFrame;
  VideoFrame frontFrame;
  std::atomic<HResult> workerError{hresult::kOk};
  std::jthread frameWorker;
};

// The portable half of the track-pair opener: checks the transport and the tracks (kInvalidArg
// before anything is sent), makes the video stream (read-ahead on) and the audio stream, sends
// both first ranges, then waits for the video's and the audio's. On success `out` holds both.
HResult OpenTrackPair(const std::shared_ptr<folio_browser::MediaTransport>& transport, const RemoteTracks& tracks,
                      platform::MediaEngineSource& out);
// The same without the tracks' check (the caller did it): streams on the transport's current
// generation.
HResult OpenTrackStreams(const std::shared_ptr<folio_browser::MediaTransport>& transport, const std::u16string& videoUrl,
                         const std::u16string& audioUrl, const std::u16string& referer,
                         platform::MediaEngineSource& out);

}  // namespace lumora
