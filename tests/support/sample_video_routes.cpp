/*
 * Answers the two JSON requests that lead from the sample video's id to its media: the view answer
 * names the video and its one part, and the play answer lists one video and one audio track with
 * URLs from TrackUrl. Both bodies are built once, at install time, and the handlers ignore the
 * query, so any id gets the same answer.
 */
#include "support/sample_video_routes.h"

#include <string>

#include "lumora/build_config.h"

namespace lumora::test {
namespace {

ScriptedResponse Json(std::string body) {
  ScriptedResponse response;
  response.status = 200;
  response.headers.push_back({"Content-Type", "application/json; charset=utf-8"});
  response.body = std::move(body);
  return response;
}

std::string TrackUrl(const char* file) {
  return std::string("https://upos-dev") + build_config::kMediaHostSuffix + "/media/track/" + file;
}

}  // namespace

void InstallSampleVideoRoutes(ScriptedServer& server) {
  const std::string view = std::string(R"({"code":0,"data":{"bvid":")") + kSampleVideoBvid +
                           R"(","owner":{"mid":7390215846},"pages":[{"page":1,"cid":1001}]}})";
  const std::string play =
      R"({"code":0,"data":{"timelength":120000,"dash":{"duration":120,"video":[{"height":360,"width":640,)"
      R"("bandwidth":420000,"codecs":"avc1.64001E","baseUrl":")" + TrackUrl(kSampleVideoTrack) +
      R"("}],"audio":[{"bandwidth":64000,"codecs":"mp4a.40.2","baseUrl":")" + TrackUrl(kSampleAudioTrack) + R"("}]}}})";
  // The body is captured by copy because the handler outlives this call.
  server.Route("/x/web-interface/view", [view](const ScriptedRequest&) { return Json(view); });
  server.Route("/x/player/playurl", [play](const ScriptedRequest&) { return Json(play); });
}

}  // namespace lumora::test
