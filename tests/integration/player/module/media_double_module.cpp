// Linked into the player suite's build of the addon: puts the tracks request, the helper state
// and the playback opener of the preview on doubles scripted by the test. The catalog check
// stays real.
#include "integration/player/media_double.h"
#include "playback/playback.h"
#include "playback/preview_services.h"

namespace lumora::test {
namespace {

MediaDoubleControl& Control() {
  static MediaDoubleControl control;
  return control;
}

std::optional<RemoteTracks> TracksDouble(std::string_view bvid, std::uint32_t, std::u16string_view,
                                         const folio_browser::MediaTransport& transport, std::uint64_t generation,
                                         std::uint32_t* status, std::uint32_t preferredHeight) {
  return AnswerTracks(Control(), bvid, transport, generation, status, preferredHeight);
}

HelperState HelperStateDouble() {
  MediaDoubleControl& control = Control();
  std::lock_guard<std::mutex> hold(control.lock);
  return control.helperState;
}

HResult OpenDouble(const RemoteTracks& tracks, const std::shared_ptr<folio_browser::MediaTransport>&,
                   std::unique_ptr<Playback>* out) {
  return OpenOnEngineDouble(Control(), tracks, out);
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
