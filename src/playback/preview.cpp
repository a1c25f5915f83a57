/*
 * Runs the preview's life cycle over one shared PreviewState: open on a task, collect the result,
 * restore the position, play, draw and tear down. RunPreviewFrame drives it once per frame; it
 * polls the futures, starts a pending open and then works on the current playback. The state has
 * no lock, so these functions belong on one thread, while the open and stop tasks work on objects
 * handed to them. An open waits until earlier open and stop tasks have been collected, and a null
 * previewTransport marks an open that was stopped meanwhile.
 */
#include "playback/preview.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <utility>

#include "base/log.h"
#include "platform/thread_apartment.h"
#include "playback/preview_worker.h"

namespace lumora {
namespace {

// Turns the whole-number volume into the engine's fraction: 35 becomes 0.35. As a double it also
// keeps the division from truncating to 0.
constexpr double kVolumeScale = 100.0;

void LogStage(const char* stage, HResult result) {
  LogPrint(kLogFailure, "playback stage=%s hresult=0x%08lX", stage, HResultBits(result));
}

// A zero wait tests the future without blocking the frame. One whose result was already taken is
// no longer valid and gives false, so get() is not called twice.
template <typename T>
bool Ready(const std::future<T>& future) {
  return future.valid() && future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The engine's position for a restore point: 0 when it is not a finite time or the video ended.
RestorePoint EnginePosition(platform::MediaEngine& engine) {
  const double now = engine.GetCurrentTime();
  RestorePoint point;
  point.position = std::isfinite(now) && !engine.IsEnded() ? now : 0.0;
  point.rate = engine.GetPlaybackRate();
  point.valid = true;
  return point;
}

// Destroys a playback on a task of its own (closing joins the frame worker and shuts the engine
// down, which may take a while); on the calling thread when no task can be started.
void StartStopTask(PreviewState& preview, std::unique_ptr<Playback> playback) {
  // Held as a raw pointer so that either side can delete it: the task if it starts, the catch
  // block if std::async throws.
  Playback* doomed = playback.release();
  try {
    // Replacing an earlier stop future that is still in flight waits for that task.
    preview.stopFuture = std::async(std::launch::async, [doomed] {
      // The task runs on a new thread, which needs its own COM apartment. Declared before the
      // delete, it lasts until the playback is gone.
      const platform::ThreadApartment apartment;
      delete doomed;
    });
  } catch (...) {
    delete doomed;
  }
}

void InstallResult(PreviewState& preview, RemoteOpenResult result) {
  std::unique_ptr<Playback> previous = std::move(preview.currentPlayback);
  preview.currentPlayback = std::move(result.playback);
  // The old playback is destroyed on this thread, after the new one has taken its place.
  previous.reset();
  preview.playbackFailed = preview.currentPlayback == nullptr;
  if (preview.currentPlayback) {
    // A new engine does not know the user's volume yet.
    if (platform::MediaEngine* engine = preview.currentPlayback->Engine()) ApplyVolume(*engine);
    preview.currentHeight = result.height;
    preview.heightOptions = std::move(result.heights);
    LogPrint(kLogInfo, "playback stage=engine-opened");
    return;
  }
  // A failed open keeps where to resume, so that a retry continues there.
  const RestorePoint keep = preview.restorePoint;
  StopPreview();
  preview.restorePoint = keep;
  // These two come after StopPreview because it clears them.
  preview.playbackFailed = true;
  preview.lastStatus = result.status;
}

void CollectOpen(PreviewState& preview) {
  try {
    // get() empties the future even when it throws the task's exception, which lets a later open
    // start.
    RemoteOpenResult result = preview.openFuture.get();
    // Stopped meanwhile: what the old open made is thrown away (here, on this thread).
    if (!preview.previewTransport) return;
    InstallResult(preview, std::move(result));
  } catch (...) {
    // An exception from an open that was already stopped does not count as a failure.
    preview.playbackFailed = preview.previewTransport != nullptr;
    if (preview.playbackFailed) LogPrint(kLogFailure, "playback stage=open-exception");
  }
}

void RestorePosition(PreviewState& preview, platform::MediaEngine& engine) {
  if (!preview.restorePoint.valid || engine.GetReadyState() <= platform::kReadyHaveMetadata) return;
  // Cleared before the attempt, so a failed seek is logged once and not tried again each frame. It
  // also lets PlayWhenReady go ahead.
  preview.restorePoint.valid = false;
  ApplyRate(engine, preview.restorePoint.rate);
  const double position = preview.restorePoint.position;
  // Position 0 needs no seek, and this form of the test turns away NaN as well.
  if (!(position > 0.0)) return;
  // A duration that is not known yet does not limit the seek.
  const double duration = engine.GetDuration();
  // With a saved position of 120 and a duration of 90 the seek goes to 90.
  const double target = std::isfinite(duration) && duration < position ? duration : position;
  const HResult sought = preview.currentPlayback->Seek(target);
  if (Failed(sought)) LogStage("restore-position", sought);
}

// False when the preview was stopped because Play failed.
bool PlayWhenReady(PreviewState& preview, platform::MediaEngine& engine) {
  // Waits for the restore point to be used and its seek to finish; otherwise the video would start
  // at the beginning and then jump. True means the frame may go on, whether or not play has begun.
  if (!preview.playWhenReady || preview.restorePoint.valid || engine.IsSeeking() ||
      engine.GetReadyState() <= platform::kReadyHaveMetadata)
    return true;
  preview.playWhenReady = false;
  const HResult played = engine.Play();
  if (Succeeded(played)) return true;
  LogStage("play", played);
  // The playback leaves the state here and its engine may be destroyed on the stop task, so the
  // caller must not use the engine after false.
  StopPreview();
  preview.playbackFailed = true;
  return false;
}

}  // namespace

PreviewState& Preview() {
  static PreviewState state;
  return state;
}

PlayerVolume& Volume() {
  static PlayerVolume volume;
  return volume;
}

platform::MediaEngine* CurrentEngine() {
  const PreviewState& preview = Preview();
  return preview.currentPlayback ? preview.currentPlayback->Engine() : nullptr;
}

void OpenRemotePreview(const PreviewTarget* target, bool trusted) {
  PreviewState& preview = Preview();
  // Refuses silently while a task is pending. This also keeps a stopped open recognisable: no new
  // transport can appear before its result is collected.
  if (InFlight(preview.openFuture) || InFlight(preview.stopFuture) || target == nullptr) return;
  const int signedIn = target->cookie.empty() ? 0 : 1;
  LogPrint(kLogInfo, "playback stage=request bvid=%s part=%u signed_in=%d route=%s", target->bvid.c_str(),
           target->part, signedIn, "direct");
  preview.playbackFailed = false;
  preview.lastStatus = 0;
  try {
    const PreviewServices services = PreviewServicesInUse();
    // The previous transport is not cancelled here: StopPreview did that.
    preview.previewTransport =
        std::make_shared<folio_browser::MediaTransport>(folio_browser::Direct, services.rangeHook);
    PreviewRequest request;
    request.category = target->category;
    request.slug = target->slug;
    request.part = target->part;
    // Otherwise the bvid stays out of the request, which still carries the category, slug and
    // part.
    if (trusted) request.bvid = target->bvid;
    request.cookie = target->cookie;
    request.transport = preview.previewTransport;
    // Taken before the task starts, so a CancelAll that comes before the worker's first step still
    // shows as a change.
    request.generation = preview.previewTransport->CurrentGeneration();
    request.desiredHeight = preview.desiredHeight;
    request.services = services;
    // The task owns the request and with it a share of the transport, so StopPreview can drop its
    // own reference while the worker runs.
    preview.openFuture =
        std::async(std::launch::async, [request = std::move(request)] { return RunPreviewWorker(request); });
  } catch (...) {
    LogPrint(kLogFailure, "playback stage=schedule-exception");
    preview.previewTransport.reset();
    preview.playbackFailed = true;
  }
}

void PollPreview() {
  PreviewState& preview = Preview();
  if (Ready(preview.stopFuture)) {
    try {
      preview.stopFuture.get();
    } catch (...) {
      // The old playback is gone either way.
    }
  }
  // Comes before the open is collected: StopPreview clears the transport, and CollectOpen then
  // discards a finished open instead of installing it.
  if (preview.stopRequested) StopPreview();
  if (Ready(preview.openFuture)) CollectOpen(preview);
}

// Does not wait for a running open; its result is collected by a later PollPreview. openRequested
// and desiredHeight are left alone, so a requested reopen survives a stop.
void StopPreview() {
  PreviewState& preview = Preview();
  if (preview.previewTransport) {
    // Everything still running for the old preview sees the new generation and ends.
    preview.previewTransport->CancelAll();
    preview.previewTransport.reset();
  }
  if (preview.currentPlayback) StartStopTask(preview, std::move(preview.currentPlayback));
  preview.stopRequested = false;
  preview.playbackFailed = false;
  preview.playWhenReady = false;
  preview.lastStatus = 0;
  preview.currentHeight = 0;
  preview.heightOptions.clear();
  preview.restorePoint.valid = false;
}

void ReopenAtHeight(std::uint32_t height) {
  PreviewState& preview = Preview();
  platform::MediaEngine* engine = CurrentEngine();
  RestorePoint snapshot;
  // A pending restore point wins over the engine, which may not have moved there yet. If the
  // height changes twice quickly, 120 seconds is kept rather than the new engine's 0.
  if (preview.restorePoint.valid) {
    snapshot = preview.restorePoint;
  } else if (engine != nullptr) {
    snapshot = EnginePosition(*engine);
  }
  const bool resume = preview.playWhenReady || (engine != nullptr && !engine->IsPaused() && !engine->IsEnded());
  if (engine != nullptr && !engine->IsPaused()) engine->Pause();
  StopPreview();
  // Set after StopPreview, which clears the restore point and playWhenReady. The open is just
  // requested here, because the stop task may still be running; RunPreviewFrame starts it later.
  preview.desiredHeight = height;
  preview.restorePoint = snapshot;
  preview.playWhenReady = resume;
  preview.openRequested = true;
}

// Before the engine can play, a press records the wish to play, and a second press does not
// withdraw it. Once it is ready, a press replays an ended video, resumes a paused one or pauses a
// running one.
void TogglePlay(const PreviewTarget* target) {
  PreviewState& preview = Preview();
  if (preview.openRequested) {
    preview.playWhenReady = true;
    return;
  }
  if (!preview.currentPlayback) {
    if (!InFlight(preview.openFuture)) OpenRemotePreview(target, false);
    // True just when a live open is under way. An old open that was stopped is still in flight but
    // has no transport, so the wish is not kept for it.
    preview.playWhenReady = InFlight(preview.openFuture) && preview.previewTransport != nullptr;
    return;
  }
  platform::MediaEngine* engine = preview.currentPlayback->Engine();
  if (engine == nullptr) return;
  if (engine->GetReadyState() <= platform::kReadyHaveMetadata) {
    preview.playWhenReady = true;
    return;
  }
  if (engine->IsEnded()) {
    // Goes through Playback::Seek rather than the engine, so that a last picture still waiting is
    // dropped.
    const HResult sought = preview.currentPlayback->Seek(0.0);
    if (Failed(sought)) LogStage("replay-seek", sought);
    const HResult played = engine->Play();
    if (Failed(played)) LogStage("play", played);
  } else if (engine->IsPaused()) {
    const HResult played = engine->Play();
    if (Failed(played)) LogStage("play", played);
  } else {
    const HResult paused = engine->Pause();
    if (Failed(paused)) LogStage("pause", paused);
  }
}

void ApplyVolume(platform::MediaEngine& engine) {
  const int volume = Volume().volume;
  const HResult set = engine.SetVolume(volume / kVolumeScale);
  if (Failed(set)) LogStage("set-volume", set);
  // Volume 0 also mutes, and a later non-zero volume unmutes.
  const HResult muted = engine.SetMuted(volume == 0);
  if (Failed(muted)) LogStage("set-mute", muted);
}

void ApplyRate(platform::MediaEngine& engine, double rate) {
  const HResult byDefault = engine.SetDefaultPlaybackRate(rate);
  if (Failed(byDefault)) LogStage("set-default-rate", byDefault);
  const HResult set = engine.SetPlaybackRate(rate);
  if (Failed(set)) LogStage("set-rate", set);
}

RestorePoint PlaybackPosition() {
  const PreviewState& preview = Preview();
  // Until the restore is done the engine's own time would be the wrong answer.
  if (preview.restorePoint.valid) return preview.restorePoint;
  if (platform::MediaEngine* engine = CurrentEngine()) return EnginePosition(*engine);
  return RestorePoint{};
}

void RunPreviewFrame(const PreviewTarget* target, bool trusted, const platform::GraphicsDevice& device) {
  PreviewState& preview = Preview();
  PollPreview();
  // The request stays set while there is no target or a task is pending, so it is tried again on
  // later frames.
  if (preview.openRequested && target != nullptr && !InFlight(preview.openFuture) &&
      !InFlight(preview.stopFuture)) {
    preview.openRequested = false;
    OpenRemotePreview(target, trusted);
  }
  // Without a device the restore and the start of play wait too.
  if (!preview.currentPlayback || !device) return;
  if (platform::MediaEngine* engine = preview.currentPlayback->Engine()) {
    RestorePosition(preview, *engine);
    if (!PlayWhenReady(preview, *engine)) return;
  }
  const HResult uploaded = preview.currentPlayback->UploadFrame(device);
  // kFalse, meaning no new picture, is not a failure and keeps the preview running.
  if (Failed(uploaded)) {
    LogStage("frame", uploaded);
    StopPreview();
    preview.playbackFailed = true;
  }
}

// Blocks until both tasks end but cancels nothing, so calling StopPreview first lets a running
// open end early.
void WaitForPreviewTasks() {
  PreviewState& preview = Preview();
  if (InFlight(preview.openFuture)) {
    try {
      // The result, and the playback it may hold, is destroyed here.
      preview.openFuture.get();
    } catch (...) {
    }
  }
  if (InFlight(preview.stopFuture)) {
    try {
      preview.stopFuture.get();
    } catch (...) {
    }
  }
}

// Unlike StopPreview, it destroys the playback on the calling thread, does not cancel the
// transport, and also clears the open request, the desired height and the volume. The futures are
// not touched; WaitForPreviewTasks empties them.
void ResetPreviewState() {
  PreviewState& preview = Preview();
  preview.previewTransport.reset();
  preview.currentPlayback.reset();
  preview.playbackFailed = false;
  preview.stopRequested = false;
  preview.openRequested = false;
  preview.playWhenReady = false;
  preview.currentHeight = 0;
  preview.desiredHeight = 0;
  preview.lastStatus = 0;
  preview.heightOptions.clear();
  preview.restorePoint = RestorePoint{};
  Volume() = PlayerVolume{};
}

}  // namespace lumora
