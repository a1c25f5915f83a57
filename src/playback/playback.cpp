/*
 * Opens the two track streams, builds an engine on them and carries its pictures to a texture.
 * PullFrame raises a request, the worker transfers a picture into its own buffer and swaps it into
 * backFrame, and a later PullFrame swaps that into frontFrame for UploadFrame. frameLock guards
 * the request and ready flags, the seek generation and backFrame, while frontFrame and the texture
 * belong to the drawing side. The engine must exist before the worker starts and outlive it.
 */
#include "playback/playback.h"

#include <new>
#include <utility>

#include "playback/range_stream.h"

namespace lumora {
namespace {

// Wants tightly packed rows of 4 bytes a pixel, so 2 by 2 needs exactly 16 bytes. UploadFrame
// relies on this when it hands over the pixels with a row size of width * 4.
bool FrameFits(const VideoFrame& frame) {
  return frame.width >= 1 && frame.height >= 1 && frame.width <= platform::kMaxFrameWidth &&
         frame.height <= platform::kMaxFrameHeight &&
         frame.pixels.size() == static_cast<std::size_t>(frame.width) * frame.height * 4;
}

}  // namespace

HResult OpenTrackStreams(const std::shared_ptr<folio_browser::MediaTransport>& transport, const std::u16string& videoUrl,
                         const std::u16string& audioUrl, const std::u16string& referer,
                         platform::MediaEngineSource& out) {
  if (!transport) return hresult::kInvalidArg;
  // Read once, so both streams belong to the same generation of the transport.
  const std::uint64_t generation = transport->CurrentGeneration();
  std::shared_ptr<RangeStream> video, audio;
  try {
    video = std::make_shared<RangeStream>(transport, videoUrl, referer, generation, "video", true);
    audio = std::make_shared<RangeStream>(transport, audioUrl, referer, generation, "audio", false);
  } catch (const std::bad_alloc&) {
    return hresult::kOutOfMemory;
  }
  // Both first ranges travel together; then each is taken in, the video's first.
  HResult rc = video->StartFirstRead();
  if (Succeeded(rc)) rc = audio->StartFirstRead();
  if (Succeeded(rc)) rc = video->FinishFirstRead();
  if (Succeeded(rc)) rc = audio->FinishFirstRead();
  if (Failed(rc)) return rc;
  // Written after both first ranges succeeded, so a failure leaves out untouched.
  out.video = std::move(video);
  out.audio = std::move(audio);
  return hresult::kOk;
}

Playback::Playback() : Playback(platform::MediaEngineOptions{}) {}

Playback::Playback(platform::MediaEngineOptions options, EngineFactory engineFactory)
    : options(options), engineFactory(std::move(engineFactory)) {}

Playback::~Playback() { Close(); }

// The old playback is closed first, even if the new open then fails. An exception from the
// factory, the engine maker or the thread start is reported as kOutOfMemory.
HResult Playback::Open(std::uint64_t duration, SourceFactory factory) {
  Close();
  if (!factory) return hresult::kInvalidArg;
  HResult rc = hresult::kOk;
  try {
    platform::MediaEngineSource source;
    rc = factory(source);
    if (Succeeded(rc)) {
      if (duration != 0) source.duration = duration;
      rc = engineFactory ? engineFactory(std::move(source), &engine)
                         : platform::CreateMediaEngine(std::move(source), options, &engine);
    }
    // Catches an engine maker that reports success but hands over nothing; the worker would
    // dereference a null engine.
    if (Succeeded(rc) && !engine) rc = hresult::kUnexpected;
    if (Succeeded(rc)) frameWorker = std::jthread([this](std::stop_token stop) { FrameWorker(std::move(stop)); });
  } catch (...) {
    rc = hresult::kOutOfMemory;
  }
  if (Failed(rc)) {
    Close();
    return rc;
  }
  return hresult::kOk;
}

void Playback::Close() {
  // The worker goes first: it calls the engine without a lock.
  if (frameWorker.joinable()) {
    // The worker's wait takes the stop token, so this wakes it even when no frame was requested.
    frameWorker.request_stop();
    frameWorker.join();
  }
  frameWorker = std::jthread();
  if (engine) {
    engine->Shutdown();
    engine.reset();
  }
  texture.Reset();
  device.Reset();
  offeredDevice.Reset();
  {
    std::lock_guard<std::mutex> guard(frameLock);
    frameRequested = false;
    frameReady = false;
    seekGeneration = 0;
    backFrame = VideoFrame{};
    frontFrame = VideoFrame{};
  }
  workerError = hresult::kOk;
  textureWidth = 0;
  textureHeight = 0;
}

HResult Playback::Seek(double seconds) {
  if (!engine) return hresult::kUnexpected;
  {
    // A picture taken before the seek is thrown away.
    std::lock_guard<std::mutex> guard(frameLock);
    ++seekGeneration;
    frameRequested = false;
    frameReady = false;
  }
  // Called after the lock is released, so the worker can finish its round while the engine seeks.
  return engine->SetCurrentTime(seconds);
}

// Handles one request per round and holds frameLock just for the flags and the swap, not during
// the transfer. A failure ends the loop and stays in workerError, where PullFrame finds it.
void Playback::FrameWorker(std::stop_token stop) {
  const HResult attached = engine->AttachFrameThread();
  // Nothing was attached, so this path leaves without the detach at the end.
  if (Failed(attached)) {
    workerError = attached;
    return;
  }
  VideoFrame frame;  // the worker's own buffer; swapped with backFrame
  try {
    while (!stop.stop_requested()) {
      std::uint64_t generation = 0;
      {
        std::unique_lock<std::mutex> guard(frameLock);
        frameSignal.wait(guard, stop, [this] { return frameRequested; });
        if (stop.stop_requested()) break;
        frameRequested = false;
        generation = seekGeneration;
      }
      HResult rc = engine->TransferFrame(frame);
      if (rc == hresult::kOk && !FrameFits(frame)) rc = hresult::kInvalidArg;
      std::lock_guard<std::mutex> guard(frameLock);
      // Drops a result that a seek overtook: if the round began at generation 3 and Seek made it
      // 4, the picture is ignored, and so is an error. The next PullFrame asks again.
      if (seekGeneration != generation) continue;
      if (Failed(rc)) {
        workerError = rc;
        break;
      }
      // Another success code, such as kFalse, brings no new picture and leaves frameReady alone.
      if (rc == hresult::kOk) {
        // Swapping keeps both pixel buffers for reuse and avoids a copy under the lock.
        std::swap(frame, backFrame);
        frameReady = true;
      }
    }
  } catch (...) {
    workerError = hresult::kOutOfMemory;
  }
  engine->DetachFrameThread();
}

HResult Playback::PullFrame() {
  if (!engine) return hresult::kInvalidArg;
  if (const HResult error = workerError.load(); Failed(error)) return error;
  std::lock_guard<std::mutex> guard(frameLock);
  // The worker cannot take this request until the lock is released, so a picture returned below
  // answers an earlier call. The first call after Open therefore gives kFalse.
  frameRequested = true;
  frameSignal.notify_one();
  if (!frameReady) return hresult::kFalse;
  frameReady = false;
  std::swap(frontFrame, backFrame);
  return hresult::kOk;
}

HResult Playback::CreateFrameTexture(const platform::GraphicsDevice& target, std::uint32_t width,
                                     std::uint32_t height) {
  HResult rc = hresult::kOk;
  platform::GpuTexture made =
      platform::GpuTexture::CreateDynamicBgra(target, static_cast<int>(width), static_cast<int>(height), &rc);
  // The members change after this check, so a failed creation keeps the old texture, device and
  // size together.
  if (!made) return Failed(rc) ? rc : hresult::kFail;
  // The old texture goes with the old device.
  texture = std::move(made);
  device = target;
  textureWidth = width;
  textureHeight = height;
  return hresult::kOk;
}

HResult Playback::UploadFrame(const platform::GraphicsDevice& target) {
  if (!engine || !target) return hresult::kInvalidArg;
  if (!(offeredDevice == target)) {
    engine->SetFrameDevice(target);
    offeredDevice = target;
  }
  const HResult pulled = PullFrame();
  // kFalse leaves here too, and the texture keeps the last picture.
  if (pulled != hresult::kOk) return pulled;
  if (!texture || !(device == target) || frontFrame.width != textureWidth || frontFrame.height != textureHeight) {
    const HResult rc = CreateFrameTexture(target, frontFrame.width, frontFrame.height);
    if (Failed(rc)) return rc;
  }
  return texture.UpdateBgra(frontFrame.pixels.data(), static_cast<int>(frontFrame.width) * 4);
}

}  // namespace lumora
