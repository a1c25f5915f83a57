// Linked into the player suite's build of the addon: puts the tracks request, the helper state
// and the playback opener of the preview on doubles scripted by the test. The catalog check
// stays real.
#include <chrono>

#include "integration/player/media_double.h"
#include "playback/playback.h"
#include "playback/preview_services.h"

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

MediaDoubleControl& Control() {
  static MediaDoubleControl control;
  return control;
}

std::optional<RemoteTracks> TracksDouble(std::string_view bvid, std::uint32_t, std::u16string_view,
                                         const folio_browser::MediaTransport& transport, std::uint64_t generation,
                                         std::uint32_t* status, std::uint32_t preferredHeight) {
  MediaDoubleControl& control = Control();
  std::unique_lock<std::mutex> hold(control.lock);
  ++control.tracksCalls;
  control.tracksBvid = std::string(bvid);
  control.preferredHeight = preferredHeight;
  control.changed.notify_all();
  while (control.hold && transport.CurrentGeneration() == generation) control.changed.wait_for(hold, 1ms);
  *status = 0;
  if (transport.CurrentGeneration() != generation) return std::nullopt;
  if (control.refuseStatus != 0) {
    *status = control.refuseStatus;
    return std::nullopt;
  }
  RemoteTracks tracks;
  tracks.durationMs = control.durationMs;
  tracks.height = control.height;
  tracks.heights = control.heights;
  return tracks;
}

HelperState HelperStateDouble() {
  MediaDoubleControl& control = Control();
  std::lock_guard<std::mutex> hold(control.lock);
  return control.helperState;
}

HResult OpenDouble(const RemoteTracks& tracks, const std::shared_ptr<folio_browser::MediaTransport>&,
                   std::unique_ptr<Playback>* out) {
  std::shared_ptr<EngineScript> script;
  {
    MediaDoubleControl& control = Control();
    std::lock_guard<std::mutex> hold(control.lock);
    script = control.next ? std::move(control.next) : std::make_shared<EngineScript>();
    control.engine = script;
    ++control.playbacksOpened;
  }
  platform::MediaEngineOptions options;
  options.nullAudio = true;
  auto playback = std::make_unique<Playback>(
      options, [script](platform::MediaEngineSource, std::unique_ptr<platform::MediaEngine>* engine) {
        *engine = std::make_unique<EngineDouble>(script);
        return hresult::kOk;
      });
  const HResult opened =
      playback->Open(tracks.durationMs * 10000, [](platform::MediaEngineSource&) { return hresult::kOk; });
  if (Succeeded(opened)) *out = std::move(playback);
  return opened;
}

const bool g_installed = [] {
  PreviewServices& services = PreviewServicesInUse();
  services.requestTracks = &TracksDouble;
  services.openPlayback = &OpenDouble;
  services.rangeHook = nullptr;
  services.helperState = &HelperStateDouble;
  return true;
}();

}  // namespace
}  // namespace lumora::test

extern "C" __attribute__((visibility("default"))) lumora::test::MediaDoubleControl* LumoraMediaDouble() {
  return &lumora::test::Control();
}
