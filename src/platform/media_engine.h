// The media engine seam: plays one video track and one audio track, each read from a
// ByteSource, with the Media Foundation media engine's meanings on every platform (ready-state
// numbers, rate 0.5 keeping pitch, frame-exact seeks, an error state, pulled video frames).
// Windows: Media Foundation in frame-server mode over the two range streams. Linux: libmpv with
// the range streams as a custom stream protocol and the software render API.
//
// Threads: the window's operations run on the drawing thread; TransferFrame runs on the
// playback's frame worker; the engine is free-threaded between the two. Shutdown (or the
// destructor) runs after the frame worker was joined.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/byte_source.h"
#include "platform/graphics.h"
#include "platform/hresult.h"

// winbase.h defines GetCurrentTime() as a macro, which would rename the operation below in
// Windows translation units only.
#ifdef GetCurrentTime
#undef GetCurrentTime
#endif

namespace lumora::platform {

// Ready states, as MF_MEDIA_ENGINE_READY numbers them.
inline constexpr std::uint16_t kReadyHaveNothing = 0;
inline constexpr std::uint16_t kReadyHaveMetadata = 1;
inline constexpr std::uint16_t kReadyHaveCurrentData = 2;
inline constexpr std::uint16_t kReadyHaveFutureData = 3;
inline constexpr std::uint16_t kReadyHaveEnoughData = 4;

// Largest picture a playback accepts; a larger video ends the frame worker with kInvalidArg.
inline constexpr std::uint32_t kMaxFrameWidth = 1920;
inline constexpr std::uint32_t kMaxFrameHeight = 1080;

// One picture: width x height pixels, rows top to bottom, each pixel four bytes B, G, R, A
// (alpha 255), no row padding; pixels.size() == width * height * 4 after a transfer.
struct VideoFrame {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What an engine plays: both tracks, their first ranges already arrived, and the duration to
// report (100 ns units; the DASH files' own headers often say 0).
struct MediaEngineSource {
  std::shared_ptr<ByteSource> video;
  std::shared_ptr<ByteSource> audio;
  std::uint64_t duration = 0;
};

struct MediaEngineOptions {
  // No sound device wanted (tests, tools). Without it the engine uses the system's output and
  // still falls back to a null output when there is no device.
  bool nullAudio = false;
  // Decode and hand out pictures as fast as possible instead of in time (benchmarks; Linux).
  bool untimed = false;
};

class MediaEngine {
 public:
  virtual ~MediaEngine() = default;

  // The window's operations (IMFMediaEngine's names and meanings).
  virtual std::uint16_t GetReadyState() = 0;
  virtual bool IsSeeking() = 0;
  virtual double GetCurrentTime() = 0;  // seconds
  virtual double GetDuration() = 0;     // seconds; the source's duration
  virtual bool IsPaused() = 0;
  virtual bool IsEnded() = 0;
  virtual double GetPlaybackRate() = 0;
  virtual HResult SetPlaybackRate(double rate) = 0;  // 0.5 keeps the pitch
  virtual HResult SetDefaultPlaybackRate(double rate) = 0;
  virtual HResult Play() = 0;
  virtual HResult Pause() = 0;
  virtual HResult SetVolume(double volume) = 0;  // 0..1
  virtual HResult SetMuted(bool muted) = 0;
  // Frame-exact seek. Only Playback::Seek calls it, so the frame generation moves with it.
  virtual HResult SetCurrentTime(double seconds) = 0;

  // kOk while healthy; once the engine failed (network, source, decode), its extended error
  // code when that is a failure code, else kFail.
  virtual HResult GetError() = 0;

  // Frame worker, on its own thread, before its first and after its last TransferFrame
  // (Windows: the thread's COM apartment and the WIC factory). A failure ends the worker with
  // that code; DetachFrameThread runs only after a successful AttachFrameThread.
  virtual HResult AttachFrameThread() { return hresult::kOk; }
  virtual void DetachFrameThread() {}

  // Frame worker: kOk when `frame` now holds a new picture, kFalse when there is nothing new
  // (not ready, no new frame since the last transfer), an error otherwise (GetError's code,
  // kInvalidArg for a picture outside 1x1..kMaxFrameWidth x kMaxFrameHeight).
  virtual HResult TransferFrame(VideoFrame& frame) = 0;

  // Drawing thread: the device the frames are shown on, before frames are asked for and
  // whenever it changes. A backend that cannot hand out frames in system memory may transfer
  // through it; others ignore it.
  virtual void SetFrameDevice(const GraphicsDevice& device) { (void)device; }

  // Stops playback and releases the sources (and so the byte sources); idempotent.
  virtual void Shutdown() = 0;
};

// Makes an engine loading `source`, paused (auto-play off). On failure *out stays empty and
// everything made so far is released. Implemented by each platform backend.
HResult CreateMediaEngine(MediaEngineSource source, const MediaEngineOptions& options,
                          std::unique_ptr<MediaEngine>* out);

}  // namespace lumora::platform
