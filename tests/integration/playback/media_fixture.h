// The generated test media (tools/testmedia) served by the scripted server, and the frame code
// every picture carries: 12 boxes along the bottom tenth, box k white when bit k of the frame
// number is set (25 frames a second).
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lumora/build_config.h"
#include "platform/media_engine.h"
#include "support/scripted_server.h"

namespace lumora::test {

inline constexpr int kMediaFps = 25;
inline constexpr double kMediaSeconds = 120.0;
inline const std::string kMediaHost = std::string("cn-test") + build_config::kMediaHostSuffix;
inline const std::u16string kMediaReferer = u"https://www.bilibili.com/video/BV1xx411c7mD/?p=1";

inline std::u16string MediaUrl(const std::string& path) {
  const std::string url = "https://" + kMediaHost + path;
  return {url.begin(), url.end()};
}

// The bytes of one generated track, read once per process.
inline std::shared_ptr<const std::string> TrackBytes(const std::string& name) {
  static std::mutex lock;
  static std::map<std::string, std::shared_ptr<const std::string>> files;
  std::lock_guard<std::mutex> guard(lock);
  auto& slot = files[name];
  if (!slot) {
    std::ifstream in(std::string(LUMORA_TEST_MEDIA_DIR) + "/" + name + ".m4s", std::ios::binary);
    slot = std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return slot;
}

// 206 answers from a generated track at /media/NAME.m4s; `fault` may change an answer.
inline void RouteTrack(ScriptedServer& server, const std::string& name,
                       std::function<void(const ScriptedRequest&, ScriptedResponse&)> fault = {}) {
  auto bytes = TrackBytes(name);
  server.Route("/media/" + name + ".m4s", [bytes, fault](const ScriptedRequest& request) {
    ScriptedResponse response;
    const auto range = request.Range();
    const std::uint64_t size = bytes->size();
    if (!range || range->first >= size) {
      response.status = 416;
    } else {
      const std::uint64_t last = std::min<std::uint64_t>(range->second, size - 1);
      response.status = 206;
      response.headers.push_back({"Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                       std::to_string(last) + "/" + std::to_string(size)});
      response.body = bytes->substr(range->first, last - range->first + 1);
    }
    if (fault) fault(request, response);
    return response;
  });
}

// The frame number a picture shows, read from its code boxes; nothing when a box is neither
// clearly white nor clearly black (a blend of two pictures, a wrong layout).
inline std::optional<int> FrameNumber(const platform::VideoFrame& frame) {
  if (frame.width < 24 || frame.height < 20 ||
      frame.pixels.size() != static_cast<std::size_t>(frame.width) * frame.height * 4)
    return std::nullopt;
  const std::uint32_t y = frame.height - frame.height / 20;
  int number = 0;
  for (int k = 0; k < 12; ++k) {
    const std::uint32_t x = k * frame.width / 12 + frame.width / 24;
    const std::uint8_t* pixel = &frame.pixels[(static_cast<std::size_t>(y) * frame.width + x) * 4];
    const int luma = (pixel[0] + pixel[1] + pixel[2]) / 3;
    if (pixel[3] != 255) return std::nullopt;
    if (luma > 190) number |= 1 << k;
    else if (luma > 60) return std::nullopt;
  }
  return number;
}

}  // namespace lumora::test
