// FetchRemoteTracks over loopback TLS (the view call plus a play-URL document of about 30 KiB
// with 8 video and 3 audio tracks) beside two plain libcurl GETs of the same documents, each
// on a fresh handle as the service client opens a fresh connection per call; and track
// selection alone on the parsed document. The HTTPS cases need the network sandbox:
//   scripts/netns build/linux-release/bench/bench_service
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

#include "base/log.h"
#include "json/json.h"
#include "service/remote_tracks.h"
#include "support/scripted_server.h"

namespace {

using lumora::json::Value;

// The same id is written out again in the plain GET addresses and in the selection benchmark's
// referer, so a change here has to be made there too.
constexpr const char* kBvid = "BV1TY9S2s1Cw";

// The address depends only on its arguments, so the documents come out identical on every run. The
// varying query numbers come from the length of the file name, not its text: "700226287-1-30280"
// has 17 characters, so copy 0 gets upsig 17 * 7919 = 134623 and bw 17 * 131 = 2227, while copy 1
// gets upsig 1134626 and the backup host.
std::string TrackUrl(const std::string& file, int copy) {
  // As long as the service's own: host, path, and a signed query of a few hundred bytes.
  return "https://upos-dev" + std::string(copy ? "-backup" : "") + ".bilivideo.com/upgcxcode/87/62/700226287/" + file +
         ".m4s?e=ig8euxZM2rNcNbdlhoNvNC8BqJIzNbfqXBvEqxTEto8BTrNvN0GvT90W5JZMkX_YN0MvXg8gNEV4NC8xNEV4N03eN0B5tZlqNxTEto8BT"
         "rNvNeZVuJ10Kj_g2UB02J0mN0B5tZlqNCNEto8BTrNvNC7MTX502C8f2jmMQJ6mqF2fka1mqx6gqj0eN0B599M=&uipk=5&nbs=1"
         "&deadline=1797349998&gen=playurlv2&os=upos&oi=2130706433&trid=4b7e1c2d9a3f4e5d8c6b7a1f0e2d3c4bu&mid=20240611"
         "&platform=pc&upsig=" + std::to_string(copy * 1000003 + file.size() * 7919) + "&uparams=e,uipk,nbs,deadline,gen,os,oi,trid,mid,platform&bvc=vod&nettype=0&orderid=0," + std::to_string(copy + 1) + "&buvid=&build=0&f=u_0_0&agrr=1&bw=" + std::to_string(file.size() * 131) + "&logo=80000000";
}

// A height of 0 marks an audio track and switches the MIME type. Most fields are written twice, in
// camel case and in snake case, and each entry carries six full addresses, which is where most of
// the document's size comes from.
Value Representation(int id, const std::string& file, int bandwidth, const char* codecs, int width, int height) {
  // Both backups use copy 1 and so share a host; the "-2" added to the file name is what keeps
  // their addresses apart.
  const Value backups = Value::array({TrackUrl(file, 1), TrackUrl(file + "-2", 1)});
  return Value{{"id", id}, {"baseUrl", TrackUrl(file, 0)}, {"base_url", TrackUrl(file, 0)}, {"backupUrl", backups},
               {"backup_url", backups}, {"bandwidth", bandwidth}, {"mimeType", height ? "video/mp4" : "audio/mp4"},
               {"mime_type", height ? "video/mp4" : "audio/mp4"}, {"codecs", codecs}, {"width", width}, {"height", height},
               {"frameRate", "25.000"}, {"frame_rate", "25.000"}, {"sar", "1:1"}, {"startWithSap", 1}, {"start_with_sap", 1},
               {"SegmentBase", {{"Initialization", "0-1021"}, {"indexRange", "1022-1417"}}},
               {"segment_base", {{"initialization", "0-1021"}, {"index_range", "1022-1417"}}}, {"codecid", 7}};
}

Value PlayData() {
  // An id does not name a single track: 80 appears three times, twice as avc1 and once as hev1,
  // and two of those differ in width at the same height of 1080.
  Value video = Value::array({
      Representation(80, "700226287-1-100113", 3400000, "avc1.640033", 2560, 1080),
      Representation(80, "700226287-1-100050", 2800000, "avc1.640032", 1920, 1080),
      Representation(80, "700226287-1-100152", 1300000, "hev1.1.6.L120.90", 1920, 1080),
      Representation(64, "700226287-1-100048", 1500000, "avc1.64001F", 1280, 720),
      Representation(64, "700226287-1-100151", 700000, "hev1.1.6.L120.90", 1280, 720),
      Representation(32, "700226287-1-100047", 760000, "avc1.64001F", 852, 480),
      Representation(16, "700226287-1-100046", 420000, "avc1.64001E", 640, 360),
      Representation(16, "700226287-1-100150", 300000, "hev1.1.6.L120.90", 640, 360),
  });
  Value audio = Value::array({Representation(30280, "700226287-1-30280", 192000, "mp4a.40.2", 0, 0),
                              Representation(30232, "700226287-1-30232", 132000, "mp4a.40.2", 0, 0),
                              Representation(30216, "700226287-1-30216", 64000, "mp4a.40.2", 0, 0)});
  // The length is given twice in different units, 120000 milliseconds and 120 seconds, so the two
  // must change together.
  return Value{{"from", "local"}, {"result", "suee"}, {"quality", 80}, {"format", "flv"}, {"timelength", 120000},
               {"accept_quality", {80, 64, 32, 16}}, {"video_codecid", 7},
               {"dash", {{"duration", 120}, {"minBufferTime", 1.5}, {"video", video}, {"audio", audio}}}};
}

const std::string& ViewDocument() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid. The
  // owner's mid is given as a double because 7390215846 is beyond a 32-bit int.
  static const std::string text =
      Value{{"code", 0}, {"message", "0"}, {"ttl", 1},
            {"data", {{"bvid", kBvid}, {"title", "坐骑获取｜第11期：深渊守卫开荒注意事项"}, {"owner", {{"mid", 7390215846.0}, {"name", "岚风攻略组"}}},
                      {"pages", Value::array({Value{{"cid", 700226287}, {"page", 1}, {"part", "开场与准备"}, {"duration", 120}},
                                              Value{{"cid", 700226288}, {"page", 2}, {"part", "路线总览"}, {"duration", 120}}})}}}}
          .dump();
  return text;
}

const std::string& PlayDocument() {
  // Wraps the play data in the service's envelope; the selection benchmark takes the bare data
  // instead.
  static const std::string text = Value{{"code", 0}, {"message", "0"}, {"ttl", 1}, {"data", PlayData()}}.dump();
  return text;
}

// Starts one server on the first call and hands it to every later caller. On failure it returns
// null, and because the reason is kept, each later call reports it again without another attempt.
lumora::test::ScriptedServer* Server(std::string* error) {
  static std::unique_ptr<lumora::test::ScriptedServer> server;
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    if (!lumora::test::ScriptedServer::InSandbox(&failure)) return;
    server = std::make_unique<lumora::test::ScriptedServer>();
    auto answer = [](const std::string& body) {
      // The handler holds its own copy of the body, since it outlives the call that made it. It
      // ignores the request, so the query string has no effect on the answer.
      return [body](const lumora::test::ScriptedRequest&) {
        lumora::test::ScriptedResponse response;
        response.headers.push_back({"Content-Type", "application/json; charset=utf-8"});
        response.body = body;
        return response;
      };
    };
    // Building the routes also builds both documents, so neither is serialised inside a timed
    // loop.
    server->Route("/x/web-interface/view", answer(ViewDocument()));
    server->Route("/x/player/playurl", answer(PlayDocument()));
    // Dropping the server makes a failed start look to callers just like a missing sandbox: null,
    // with the reason in failure.
    if (!server->Start(&failure)) server.reset();
  });
  if (!server && error) *error = failure;
  return server.get();
}

void BM_FetchRemoteTracks(benchmark::State& state) {
  std::string why;
  // Called ahead of the loop to keep server startup out of the measured time.
  if (!Server(&why)) return state.SkipWithError(why.c_str());
  for (auto _ : state) {
    std::uint32_t status = 0;
    auto tracks = lumora::FetchRemoteTracks(kBvid, 1, u"SESSDATA=bench", nullptr, 0, &status, 0);
    if (!tracks) return state.SkipWithError("no tracks");
    benchmark::DoNotOptimize(tracks);
    // Inside the loop, so its cost is part of each iteration.
    lumora::FlushLog(nullptr);
  }
  state.counters["play_url_bytes"] = static_cast<double>(PlayDocument().size());
}
// Wall time is used because much of a fetch is spent waiting on the connection, which CPU time
// would not show.
BENCHMARK(BM_FetchRemoteTracks)->Unit(benchmark::kMillisecond)->UseRealTime();

// libcurl may deliver one body in several pieces, hence the append. Returning anything but the
// full byte count would make it abort the transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The same two documents with the same header block, fresh handle (and connection) each.
void BM_TwoPlainCurlGets(benchmark::State& state) {
  std::string why;
  if (!Server(&why)) return state.SkipWithError(why.c_str());
  const char* urls[] = {"https://api.bilibili.com/x/web-interface/view?bvid=BV1TY9S2s1Cw",
                        "https://api.bilibili.com/x/player/playurl?bvid=BV1TY9S2s1Cw&cid=700226287&fnval=16&qn=80"};
  for (auto _ : state) {
    for (const char* url : urls) {
      CURL* easy = curl_easy_init();
      curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
      headers = curl_slist_append(headers, "Cache-Control: no-cache");
      headers = curl_slist_append(headers, "Cookie: SESSDATA=bench");
      std::string body;
      curl_easy_setopt(easy, CURLOPT_URL, url);
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
      // curl_easy_setopt is variadic and reads a long here, so the cast is required.
      curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
      const CURLcode code = curl_easy_perform(easy);
      // libcurl does not copy the header list, so it can be freed only once the transfer is over.
      // Both releases come before the result check so that the early return leaks nothing.
      curl_slist_free_all(headers);
      curl_easy_cleanup(easy);
      if (code != CURLE_OK || body.empty()) return state.SkipWithError("plain GET failed");
      benchmark::DoNotOptimize(body);
    }
  }
}
// One iteration covers both documents, to match one FetchRemoteTracks call.
BENCHMARK(BM_TwoPlainCurlGets)->Unit(benchmark::kMillisecond)->UseRealTime();

// Needs no server, so it also runs outside the sandbox. The data is built once before the loop,
// leaving only the selection in the timing.
void BM_SelectTracks(benchmark::State& state) {
  const Value data = PlayData();
  const std::u16string referer = u"https://www.bilibili.com/video/BV1TY9S2s1Cw?p=1";
  for (auto _ : state) {
    auto tracks = lumora::SelectTracks(data, referer, lumora::kSignedInHeightCap, 0);
    if (!tracks) return state.SkipWithError("no tracks");
    benchmark::DoNotOptimize(tracks);
  }
  // This is the size of the serialised document, envelope included.
  state.counters["document_bytes"] = static_cast<double>(PlayDocument().size());
}
BENCHMARK(BM_SelectTracks)->Unit(benchmark::kMicrosecond);

}  // namespace
