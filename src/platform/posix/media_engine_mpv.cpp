// The media engine on libmpv: each track's byte source is a custom stream protocol
// ("lumora://video", "lumora://audio"), the video is loaded with the audio as its external audio
// file, and pictures come out of the software render API as BGRA on a render thread of its own.
// The window's calls never block on the player core: state is what the event thread last
// observed, and commands go out asynchronously.
#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/stream_cb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "platform/media_engine.h"

namespace lumora::platform {
namespace {

constexpr char kProtocol[] = "lumora";
constexpr char kVideoUri[] = "lumora://video";
constexpr char kAudioUri[] = "lumora://audio";
// mpv's stream layer asks for large reads; one at a time is enough for a range stream.
constexpr std::uint64_t kLargestRead = 1u << 24;

// Reply ids of the asynchronous requests this engine waits for.
constexpr std::uint64_t kSeekReplyBase = 1u << 20;

enum Observed : std::uint64_t { kTimePos = 1, kDuration, kWidth, kHeight, kEofReached, kSeeking, kPausedForCache };

// One opened instance of a track's stream. mpv may open a track more than once; each instance
// keeps its own position and seeks before every read, under the track's lock.
struct TrackStream {
  ByteSource* source = nullptr;
  std::mutex* lock = nullptr;
  std::atomic<HResult>* error = nullptr;
  std::uint64_t position = 0;
};

class MpvEngine final : public MediaEngine {
 public:
  MpvEngine(MediaEngineSource source, const MediaEngineOptions& options) : source_(std::move(source)), options_(options) {}
  ~MpvEngine() override { Shutdown(); }

  HResult Start();

  std::uint16_t GetReadyState() override;
  bool IsSeeking() override { return seekPending_.load() || seekingProperty_.load(); }
  double GetCurrentTime() override { return seekPending_.load() ? seekTarget_.load() : timePos_.load(); }
  double GetDuration() override;
  bool IsPaused() override { return paused_.load(); }
  bool IsEnded() override { return ended_.load(); }
  double GetPlaybackRate() override { return rate_.load(); }
  HResult SetPlaybackRate(double rate) override;
  HResult SetDefaultPlaybackRate(double rate) override;
  HResult Play() override;
  HResult Pause() override;
  HResult SetVolume(double volume) override;
  HResult SetMuted(bool muted) override;
  HResult SetCurrentTime(double seconds) override;
  HResult GetError() override { return error_.load(); }
  HResult TransferFrame(VideoFrame& frame) override;
  void Shutdown() override;

 private:
  static int OpenStream(void* user, char* uri, mpv_stream_cb_info* info);
  static std::int64_t ReadStream(void* cookie, char* buffer, std::uint64_t count);
  static std::int64_t SeekStream(void* cookie, std::int64_t offset);
  static std::int64_t SizeStream(void* cookie);
  static void CloseStream(void* cookie);
  static void OnRenderUpdate(void* self);

  HResult SetOptions();
  HResult Command(std::initializer_list<const char*> args, std::uint64_t reply = 0);
  HResult SetFlag(const char* name, bool value);
  HResult SetDouble(const char* name, double value);
  void IssueSeek(double seconds);
  void EventLoop();
  void HandleEvent(const mpv_event& event);
  void RenderLoop();
  void RenderFrame();

  MediaEngineSource source_;
  const MediaEngineOptions options_;
  std::mutex videoLock_;
  std::mutex audioLock_;
  mpv_handle* mpv_ = nullptr;
  mpv_render_context* render_ = nullptr;
  std::thread events_;
  std::thread renderer_;
  bool shutDown_ = false;
  std::atomic<bool> eventStop_{false};

  // What the event thread observed, and what the window asked for.
  std::atomic<bool> loaded_{false};
  std::atomic<bool> firstFrame_{false};
  std::atomic<bool> paused_{true};
  std::atomic<bool> ended_{false};
  std::atomic<bool> seekingProperty_{false};
  std::atomic<bool> pausedForCache_{false};
  std::atomic<bool> seekPending_{false};
  std::atomic<std::uint64_t> seekIssued_{0};
  std::atomic<std::uint64_t> seekAcknowledged_{0};
  std::atomic<double> seekTarget_{0.0};
  std::atomic<double> startAt_{-1.0};
  std::atomic<double> timePos_{0.0};
  std::atomic<double> mpvDuration_{NAN};
  std::atomic<double> rate_{1.0};
  std::atomic<double> defaultRate_{1.0};
  std::atomic<std::int64_t> width_{0};
  std::atomic<std::int64_t> height_{0};
  std::atomic<HResult> error_{hresult::kOk};

  // Render thread wake-ups.
  std::mutex renderLock_;
  std::condition_variable renderWake_;
  bool renderPending_ = false;
  bool renderStop_ = false;

  // The newest picture: the render thread swaps it in, TransferFrame swaps it out.
  std::mutex frameLock_;
  VideoFrame latest_;
  std::uint64_t latestSequence_ = 0;
  std::uint64_t transferredSequence_ = 0;  // frame worker only
  VideoFrame staging_;  // render thread only
};

// ---- custom stream protocol -------------------------------------------------------------

int MpvEngine::OpenStream(void* user, char* uri, mpv_stream_cb_info* info) {
  auto* self = static_cast<MpvEngine*>(user);
  auto* stream = new (std::nothrow) TrackStream;
  if (stream == nullptr) return MPV_ERROR_NOMEM;
  if (std::strcmp(uri, kVideoUri) == 0 && self->source_.video) {
    stream->source = self->source_.video.get();
    stream->lock = &self->videoLock_;
  } else if (std::strcmp(uri, kAudioUri) == 0 && self->source_.audio) {
    stream->source = self->source_.audio.get();
    stream->lock = &self->audioLock_;
  } else {
    delete stream;
    return MPV_ERROR_LOADING_FAILED;
  }
  stream->error = &self->error_;
  info->cookie = stream;
  info->read_fn = &ReadStream;
  info->seek_fn = &SeekStream;
  info->size_fn = &SizeStream;
  info->close_fn = &CloseStream;
  return 0;
}

std::int64_t MpvEngine::ReadStream(void* cookie, char* buffer, std::uint64_t count) {
  auto* stream = static_cast<TrackStream*>(cookie);
  std::lock_guard<std::mutex> guard(*stream->lock);
  HResult rc = stream->source->Seek(static_cast<std::int64_t>(stream->position), kSeekSet, nullptr);
  std::uint32_t got = 0;
  if (Succeeded(rc)) rc = stream->source->Read(buffer, static_cast<std::uint32_t>(std::min(count, kLargestRead)), &got);
  stream->position += got;
  if (Failed(rc) && got == 0) {
    // A track that cannot be read is the engine's error, as a failed source is for Media
    // Foundation; the first one stays.
    HResult healthy = hresult::kOk;
    stream->error->compare_exchange_strong(healthy, rc);
    return -1;
  }
  return got;
}

std::int64_t MpvEngine::SeekStream(void* cookie, std::int64_t offset) {
  auto* stream = static_cast<TrackStream*>(cookie);
  if (offset < 0) return MPV_ERROR_GENERIC;
  stream->position = static_cast<std::uint64_t>(offset);
  return offset;
}

std::int64_t MpvEngine::SizeStream(void* cookie) {
  auto* stream = static_cast<TrackStream*>(cookie);
  std::uint64_t size = 0;
  if (Failed(stream->source->Stat(&size)) || size == 0) return MPV_ERROR_UNSUPPORTED;
  return static_cast<std::int64_t>(size);
}

void MpvEngine::CloseStream(void* cookie) { delete static_cast<TrackStream*>(cookie); }

// ---- start and stop ---------------------------------------------------------------------

HResult MpvEngine::SetOptions() {
  // Reads stay small: no stream cache, a short demuxer read-ahead, nothing kept behind. The
  // sidx then lets a far seek jump straight to its fragment.
  const char* const options[][2] = {
      {"config", "no"},          {"terminal", "no"},         {"load-scripts", "no"},
      {"ytdl", "no"},            {"osc", "no"},              {"input-default-bindings", "no"},
      {"audio-file-auto", "no"}, {"sub-auto", "no"},         {"hwdec", "no"},
      {"vo", "libmpv"},          {"idle", "yes"},            {"keep-open", "yes"},
      {"pause", "yes"},          {"cache", "no"},            {"demuxer-readahead-secs", "1"},
      {"demuxer-max-bytes", "2MiB"}, {"demuxer-max-back-bytes", "0"},
      {"hr-seek", "yes"},        {"hr-seek-demuxer-offset", "0.5"},
      {"framedrop", "no"},       {"audio-pitch-correction", "yes"},
      {"audio-fallback-to-null", "yes"},
  };
  for (const auto& option : options) {
    if (mpv_set_option_string(mpv_, option[0], option[1]) < 0) return hresult::kFail;
  }
  if (options_.nullAudio && mpv_set_option_string(mpv_, "ao", "null") < 0) return hresult::kFail;
  if (options_.untimed &&
      (mpv_set_option_string(mpv_, "untimed", "yes") < 0 || mpv_set_option_string(mpv_, "ao-null-untimed", "yes") < 0))
    return hresult::kFail;
  if (source_.audio) {
    // A node list: the string form splits "lumora://audio" at its colon and drops the audio.
    char* uri = const_cast<char*>(kAudioUri);
    mpv_node item{};
    item.format = MPV_FORMAT_STRING;
    item.u.string = uri;
    mpv_node_list list{};
    list.num = 1;
    list.values = &item;
    mpv_node files{};
    files.format = MPV_FORMAT_NODE_ARRAY;
    files.u.list = &list;
    if (mpv_set_option(mpv_, "audio-files", MPV_FORMAT_NODE, &files) < 0) return hresult::kFail;
  }
  return hresult::kOk;
}

HResult MpvEngine::Start() {
  mpv_ = mpv_create();
  if (mpv_ == nullptr) return hresult::kOutOfMemory;
  HResult rc = SetOptions();
  if (Failed(rc)) return rc;
  if (mpv_initialize(mpv_) < 0) return hresult::kFail;
  if (mpv_stream_cb_add_ro(mpv_, kProtocol, this, &OpenStream) < 0) return hresult::kFail;

  char apiType[] = MPV_RENDER_API_TYPE_SW;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, apiType}, {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (mpv_render_context_create(&render_, mpv_, params) < 0) {
    render_ = nullptr;
    return hresult::kFail;
  }
  mpv_render_context_set_update_callback(render_, &OnRenderUpdate, this);

  mpv_observe_property(mpv_, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
  mpv_observe_property(mpv_, kDuration, "duration", MPV_FORMAT_DOUBLE);
  mpv_observe_property(mpv_, kWidth, "dwidth", MPV_FORMAT_INT64);
  mpv_observe_property(mpv_, kHeight, "dheight", MPV_FORMAT_INT64);
  mpv_observe_property(mpv_, kEofReached, "eof-reached", MPV_FORMAT_FLAG);
  mpv_observe_property(mpv_, kSeeking, "seeking", MPV_FORMAT_FLAG);
  mpv_observe_property(mpv_, kPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);

  try {
    events_ = std::thread([this] { EventLoop(); });
    renderer_ = std::thread([this] { RenderLoop(); });
  } catch (...) {
    return hresult::kOutOfMemory;
  }
  return Command({"loadfile", kVideoUri, "replace"});
}

void MpvEngine::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  {
    std::lock_guard<std::mutex> guard(renderLock_);
    renderStop_ = true;
  }
  renderWake_.notify_all();
  if (renderer_.joinable()) renderer_.join();
  // The render context goes before the core: freeing it detaches the video output.
  if (render_ != nullptr) mpv_render_context_free(render_);
  render_ = nullptr;
  if (mpv_ != nullptr) {
    // Nobody may wait for events on the handle while it is destroyed.
    eventStop_ = true;
    mpv_wakeup(mpv_);
    if (events_.joinable()) events_.join();
    mpv_terminate_destroy(mpv_);
  }
  mpv_ = nullptr;
  source_.video.reset();
  source_.audio.reset();
}

// ---- events -----------------------------------------------------------------------------

void MpvEngine::EventLoop() {
  for (;;) {
    const mpv_event* event = mpv_wait_event(mpv_, -1);
    if (event->event_id == MPV_EVENT_SHUTDOWN || eventStop_.load()) return;
    HandleEvent(*event);
  }
}

void MpvEngine::HandleEvent(const mpv_event& event) {
  switch (event.event_id) {
    case MPV_EVENT_FILE_LOADED: {
      loaded_ = true;
      const double start = startAt_.exchange(-1.0);
      if (start >= 0) IssueSeek(start);
      break;
    }
    case MPV_EVENT_END_FILE: {
      const auto* end = static_cast<const mpv_event_end_file*>(event.data);
      if (end->reason == MPV_END_FILE_REASON_ERROR) {
        const HResult code =
            end->error == MPV_ERROR_UNKNOWN_FORMAT ? hresult::kMfUnsupportedByteStreamType : hresult::kFail;
        HResult healthy = hresult::kOk;
        error_.compare_exchange_strong(healthy, code);
      }
      break;
    }
    case MPV_EVENT_COMMAND_REPLY:
      if (event.reply_userdata >= kSeekReplyBase) {
        const std::uint64_t id = event.reply_userdata - kSeekReplyBase;
        seekAcknowledged_ = id;
        // A refused seek never restarts playback.
        if (event.error < 0 && id == seekIssued_.load()) seekPending_ = false;
      }
      break;
    case MPV_EVENT_PLAYBACK_RESTART:
      if (seekAcknowledged_.load() == seekIssued_.load()) seekPending_ = false;
      break;
    case MPV_EVENT_PROPERTY_CHANGE: {
      const auto* property = static_cast<const mpv_event_property*>(event.data);
      const bool none = property->format == MPV_FORMAT_NONE || property->data == nullptr;
      switch (event.reply_userdata) {
        case kTimePos:
          if (!none) timePos_ = *static_cast<double*>(property->data);
          break;
        case kDuration:
          mpvDuration_ = none ? NAN : *static_cast<double*>(property->data);
          break;
        case kWidth:
          width_ = none ? 0 : *static_cast<std::int64_t*>(property->data);
          renderWake_.notify_all();
          break;
        case kHeight:
          height_ = none ? 0 : *static_cast<std::int64_t*>(property->data);
          renderWake_.notify_all();
          break;
        case kEofReached:
          // As with the media engine: at the end playback is paused and ended.
          if (!none && *static_cast<int*>(property->data) != 0 && !seekPending_.load()) {
            ended_ = true;
            paused_ = true;
          }
          break;
        case kSeeking:
          seekingProperty_ = !none && *static_cast<int*>(property->data) != 0;
          break;
        case kPausedForCache:
          pausedForCache_ = !none && *static_cast<int*>(property->data) != 0;
          break;
        default:
          break;
      }
      break;
    }
    default:
      break;
  }
}

// ---- rendering --------------------------------------------------------------------------

void MpvEngine::OnRenderUpdate(void* self) {
  auto* engine = static_cast<MpvEngine*>(self);
  {
    std::lock_guard<std::mutex> guard(engine->renderLock_);
    engine->renderPending_ = true;
  }
  engine->renderWake_.notify_one();
}

// Only render-context calls happen here: property calls on this thread stalled the renderer.
void MpvEngine::RenderLoop() {
  std::unique_lock<std::mutex> guard(renderLock_);
  for (;;) {
    renderWake_.wait(guard, [this] { return renderPending_ || renderStop_; });
    if (renderStop_) return;
    renderPending_ = false;
    guard.unlock();
    if (mpv_render_context_update(render_) & MPV_RENDER_UPDATE_FRAME) RenderFrame();
    guard.lock();
  }
}

void MpvEngine::RenderFrame() {
  mpv_render_frame_info info{};
  mpv_render_param query{MPV_RENDER_PARAM_NEXT_FRAME_INFO, &info};
  const bool redraw = mpv_render_context_get_info(render_, query) >= 0 && (info.flags & MPV_RENDER_FRAME_INFO_REDRAW);

  // The size arrives through the event thread; the first frame may come a moment before it.
  std::int64_t width = width_.load(), height = height_.load();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while ((width <= 0 || height <= 0) && std::chrono::steady_clock::now() < giveUp) {
    std::unique_lock<std::mutex> guard(renderLock_);
    renderWake_.wait_for(guard, std::chrono::milliseconds(5));
    if (renderStop_) return;
    width = width_.load();
    height = height_.load();
  }
  const bool known = width > 0 && height > 0;
  const bool fits = width > 0 && height > 0 && width <= kMaxFrameWidth && height <= kMaxFrameHeight;
  // mpv renders straight into the frame: "bgra" gives opaque pixels ("bgr0", the documented
  // format, leaves the fourth byte undefined and would cost a pass over every pixel).
  char format[] = "bgra";
  const bool stale = seekPending_.load() && seekAcknowledged_.load() != seekIssued_.load();
  if (!fits) {
    // A picture outside the limits is still taken out of the player (it waits for it), at a
    // token size; the frame worker then refuses it by its real size.
    std::uint8_t token[16 * 16 * 4];
    int size[2] = {16, 16};
    std::size_t pitch = 16 * 4;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                 {MPV_RENDER_PARAM_SW_FORMAT, format},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &pitch},
                                 {MPV_RENDER_PARAM_SW_POINTER, token},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(render_, params);
    mpv_render_context_report_swap(render_);
    if (!known || redraw || stale) return;
    staging_.pixels.clear();
  } else {
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    try {
      staging_.pixels.resize(row * static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
      HResult healthy = hresult::kOk;
      error_.compare_exchange_strong(healthy, hresult::kOutOfMemory);
      return;
    }
    int size[2] = {static_cast<int>(width), static_cast<int>(height)};
    std::size_t pitch = row;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                 {MPV_RENDER_PARAM_SW_FORMAT, format},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &pitch},
                                 {MPV_RENDER_PARAM_SW_POINTER, staging_.pixels.data()},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_render(render_, params) < 0) return;
    mpv_render_context_report_swap(render_);
    // A redraw of the picture already shown, or one from before a seek the player has not
    // taken yet, is no new frame.
    if (redraw || stale) return;
  }
  staging_.width = static_cast<std::uint32_t>(width);
  staging_.height = static_cast<std::uint32_t>(height);
  {
    std::lock_guard<std::mutex> guard(frameLock_);
    std::swap(staging_, latest_);
    ++latestSequence_;
  }
  firstFrame_ = true;
}

HResult MpvEngine::TransferFrame(VideoFrame& frame) {
  if (const HResult error = error_.load(); Failed(error)) return error;
  if (GetReadyState() < kReadyHaveCurrentData) return hresult::kFalse;
  std::lock_guard<std::mutex> guard(frameLock_);
  if (latestSequence_ == transferredSequence_) return hresult::kFalse;
  transferredSequence_ = latestSequence_;
  if (latest_.width == 0 || latest_.height == 0 || latest_.width > kMaxFrameWidth || latest_.height > kMaxFrameHeight)
    return hresult::kInvalidArg;
  std::swap(frame, latest_);
  return hresult::kOk;
}

// ---- the window's operations ------------------------------------------------------------

std::uint16_t MpvEngine::GetReadyState() {
  if (!loaded_.load()) return kReadyHaveNothing;
  if (!firstFrame_.load() || seekPending_.load()) return kReadyHaveMetadata;
  if (pausedForCache_.load()) return kReadyHaveCurrentData;
  return kReadyHaveEnoughData;
}

double MpvEngine::GetDuration() {
  if (source_.duration != 0) return static_cast<double>(source_.duration) / 1e7;
  return mpvDuration_.load();
}

HResult MpvEngine::Command(std::initializer_list<const char*> args, std::uint64_t reply) {
  if (mpv_ == nullptr) return hresult::kUnexpected;
  const char* argv[8] = {};
  std::size_t i = 0;
  for (const char* arg : args) argv[i++] = arg;
  return mpv_command_async(mpv_, reply, argv) < 0 ? hresult::kFail : hresult::kOk;
}

HResult MpvEngine::SetFlag(const char* name, bool value) {
  if (mpv_ == nullptr) return hresult::kUnexpected;
  int flag = value ? 1 : 0;
  return mpv_set_property_async(mpv_, 0, name, MPV_FORMAT_FLAG, &flag) < 0 ? hresult::kFail : hresult::kOk;
}

HResult MpvEngine::SetDouble(const char* name, double value) {
  if (mpv_ == nullptr) return hresult::kUnexpected;
  return mpv_set_property_async(mpv_, 0, name, MPV_FORMAT_DOUBLE, &value) < 0 ? hresult::kFail : hresult::kOk;
}

HResult MpvEngine::SetPlaybackRate(double rate) {
  if (!(rate > 0.0) || !std::isfinite(rate)) return hresult::kInvalidArg;
  rate_ = rate;
  return SetDouble("speed", rate);
}

HResult MpvEngine::SetDefaultPlaybackRate(double rate) {
  if (!(rate > 0.0) || !std::isfinite(rate)) return hresult::kInvalidArg;
  defaultRate_ = rate;
  return hresult::kOk;
}

HResult MpvEngine::Play() {
  // Play at the end starts over, as a media element does.
  if (ended_.load()) IssueSeek(0.0);
  paused_ = false;
  ended_ = false;
  return SetFlag("pause", false);
}

HResult MpvEngine::Pause() {
  paused_ = true;
  return SetFlag("pause", true);
}

HResult MpvEngine::SetVolume(double volume) {
  if (!std::isfinite(volume)) return hresult::kInvalidArg;
  return SetDouble("volume", std::clamp(volume, 0.0, 1.0) * 100.0);
}

HResult MpvEngine::SetMuted(bool muted) { return SetFlag("mute", muted); }

void MpvEngine::IssueSeek(double seconds) {
  const std::uint64_t id = seekIssued_.fetch_add(1) + 1;
  seekTarget_ = seconds;
  seekPending_ = true;
  ended_ = false;
  char target[32];
  std::snprintf(target, sizeof target, "%.6f", seconds);
  if (Failed(Command({"seek", target, "absolute+exact"}, kSeekReplyBase + id))) seekPending_ = false;
}

HResult MpvEngine::SetCurrentTime(double seconds) {
  if (mpv_ == nullptr) return hresult::kUnexpected;
  if (!std::isfinite(seconds) || seconds < 0) return hresult::kInvalidArg;
  if (!loaded_.load()) {
    // Before the metadata the time is where playback will start.
    startAt_ = seconds;
    seekTarget_ = seconds;
    return hresult::kOk;
  }
  IssueSeek(seconds);
  return hresult::kOk;
}

}  // namespace

HResult CreateMediaEngine(MediaEngineSource source, const MediaEngineOptions& options,
                          std::unique_ptr<MediaEngine>* out) {
  if (out == nullptr || !source.video) return hresult::kInvalidArg;
  out->reset();
  std::unique_ptr<MpvEngine> engine(new (std::nothrow) MpvEngine(std::move(source), options));
  if (!engine) return hresult::kOutOfMemory;
  const HResult rc = engine->Start();
  if (Failed(rc)) return rc;  // the destructor shuts down what was made
  *out = std::move(engine);
  return hresult::kOk;
}

}  // namespace lumora::platform
