/*
 * Carries one preview open through on the calling thread: it settles the video id, fetches the
 * tracks, then opens a playback on them. The transport's generation is compared before the first
 * step and again after the tracks request, and a change at either point gives an empty result.
 */
#include "playback/preview_worker.h"

#include "base/log.h"
#include "platform/thread_apartment.h"

namespace lumora {
namespace {

// Dereferences the transport, so it must be tested for null first.
bool Superseded(const PreviewRequest& request) {
  return request.transport->CurrentGeneration() != request.generation;
}

}  // namespace

RemoteOpenResult RunPreviewWorker(const PreviewRequest& request) {
  const platform::ThreadApartment apartment;
  if (Failed(apartment.Result())) {
    LogPrint(kLogFailure, "playback stage=%s hresult=0x%08lX", "initialize", HResultBits(apartment.Result()));
    return {};
  }
  if (!request.transport || Superseded(request)) return {};

  std::string bvid = request.bvid;
  if (bvid.empty()) {
    if (request.services.verifyPart == nullptr) return {};
    std::optional<std::string> confirmed = request.services.verifyPart(
        *request.transport, request.generation, request.category, request.slug, request.part);
    if (!confirmed) return {};
    bvid = std::move(*confirmed);
  }

  std::uint32_t status = 0;
  std::optional<RemoteTracks> tracks;
  if (request.services.requestTracks != nullptr)
    tracks = request.services.requestTracks(bvid, request.part, request.cookie, *request.transport,
                                            request.generation, &status, request.desiredHeight);
  // Comes before the test for missing tracks, so a superseded request returns status 0 instead of
  // passing for a refusal.
  if (Superseded(request)) return {};
  if (!tracks) {
    RemoteOpenResult refused;
    refused.status = status;
    return refused;
  }

  RemoteOpenResult result;
  // Filled before the open, so the heights reach the caller even when the open fails.
  result.height = tracks->height;
  result.heights = tracks->heights;
  const HResult opened = request.services.openPlayback != nullptr
                             ? request.services.openPlayback(*tracks, request.transport, &result.playback)
                             : hresult::kUnexpected;
  if (Failed(opened)) {
    if (!Superseded(request))
      LogPrint(kLogFailure, "playback stage=%s hresult=0x%08lX", "open", HResultBits(opened));
    result.playback.reset();
  }
  return result;
}

}  // namespace lumora
