/*
 * Imitates a video site's API on two hosts: video details and stream lists on one, QR sign-in on
 * the other. Videos are loaded once from the guide documents and stay constant, while the sign-in
 * state changes under a lock and is shared by all requests. A client fetches a key, polls it until
 * it is confirmed, and sends the session it receives as a cookie, which then raises the quality
 * the stream list offers. The media links point at the hosts of media_service.cpp.
 */
#include "video_service.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <vector>

#include "base/guide_ids.h"
#include "lumora/build_config.h"

namespace lumora::devserver {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kJsonType = "application/json; charset=utf-8";
// Owner of every video that comes from a guide; the built-in foreign video carries the next id
// instead, so a client's owner check can be seen to fail.
constexpr std::uint64_t kCreatorId = 7390215846;
constexpr std::uint64_t kForeignOwnerId = 1234567;
constexpr std::uint64_t kUserId = 20240611;
constexpr const char* kUserName = "激战测试玩家";
// Every generated test track plays 120 s.
constexpr int kTrackSeconds = 120;
// Measured on the steady clock, so a change of the system time does not expire a key.
constexpr auto kKeyLifetime = std::chrono::seconds(180);

// `cid` is the identifier a client must send back to get this part's streams.
struct Part {
  int number = 0;
  std::string title;
  std::uint64_t cid = 0;
};

// `parts` is not empty once LoadVideos has finished, and ViewData relies on that.
struct Video {
  std::string bvid;
  std::string title;
  std::string creator;
  std::uint64_t owner = kCreatorId;
  bool rejected = false;  // play URL answers 412 / -352
  std::vector<Part> parts;
};

// `file` is the track's name on the media host, without the extension. Several entries share an
// `id`, so the id alone does not identify a track.
struct Track {
  int id;
  int width;
  int height;
  int bandwidth;
  const char* codecs;
  int codecId;
  const char* file;
};

// Highest first, as the service lists them. The HEVC and the 2,560-wide tracks have no file
// on the media host: a client that picks them is wrong.
constexpr Track kVideoTracks[] = {
    {80, 2560, 1080, 3400000, "avc1.640033", 7, "video-wide-avc"},
    {80, 1920, 1080, 2800000, "avc1.640032", 7, "video-1080-avc"},
    {80, 1920, 1080, 1300000, "hev1.1.6.L120.90", 12, "video-1080-hevc"},
    {64, 1280, 720, 1500000, "avc1.64001F", 7, "video-720-avc"},
    {64, 1280, 720, 700000, "hev1.1.6.L120.90", 12, "video-720-hevc"},
    {32, 852, 480, 760000, "avc1.64001F", 7, "video-480-avc"},
    {16, 640, 360, 420000, "avc1.64001E", 7, "video-360-avc"},
};
// The media file name is derived from the id, as in "audio-30280".
constexpr struct {
  int id;
  int bandwidth;
} kAudioTracks[] = {{30280, 192000}, {30216, 64000}};

// 64-bit FNV-1a. The multiplication is meant to wrap, which unsigned arithmetic defines. The
// result is the same on every run, unlike what std::hash promises.
std::uint64_t Fnv1a64(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// Hashes text such as "<bvid>/2" into 100000000 to 999999999, always nine digits. As nothing
// random enters, a part keeps its cid over restarts and a client may store it.
std::uint64_t StableCid(const std::string& bvid, int part) {
  return 100000000 + Fnv1a64(bvid + "/" + std::to_string(part)) % 900000000;
}

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::map<std::string, Video> LoadVideos(const std::filesystem::path& catalogDir) {
  std::map<std::string, Video> videos;
  std::error_code error;
  // With the error code a missing folder gives an empty iteration instead of an exception, and
  // only the two built-in videos remain. Files lying directly in the folder are collection lists,
  // so the test below skips them and reads those in subfolders.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(catalogDir / "catalog", error)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json" || entry.path().parent_path() == catalogDir / "catalog")
      continue;
    const std::optional<std::string> text = ReadFile(entry.path());
    if (!text) continue;
    // Broken JSON becomes a discarded value, which the next test drops together with documents
    // that are not guides.
    const Json guide = Json::parse(*text, nullptr, false);
    if (!guide.is_object() || !guide.contains("bilibili") || !guide["bilibili"].is_object()) continue;
    const Json& bili = guide["bilibili"];
    Video video;
    video.bvid = bili.value("bvid", "");
    video.title = guide.value("title", "");
    video.creator = bili.value("creatorName", "");
    if (video.bvid.empty()) continue;
    for (const Json& part : bili.value("parts", Json::array())) {
      const int number = part.value("partNo", 0);
      // Part numbers start at 1; a missing or non-positive one is left out.
      if (number > 0) video.parts.push_back({number, part.value("partTitle", ""), StableCid(video.bvid, number)});
    }
    // A guide without parts still describes a video, so it gets a single part 1 named after the
    // guide.
    if (video.parts.empty()) video.parts.push_back({1, video.title, StableCid(video.bvid, 1)});
    // If two guides name the same video, the one visited later wins, and the directory iteration
    // promises no order.
    videos[video.bvid] = std::move(video);
  }
  // Two videos exist without a guide: one whose details load but whose play URL is refused, and
  // one that belongs to another account. They are stored last and so replace a guide's video of
  // the same id.
  Video rejected{"BV1Reject412", "拒绝访问的演示视频", "岚风攻略组", kCreatorId, true, {}};
  rejected.parts.push_back({1, "正片", StableCid(rejected.bvid, 1)});
  Video foreign{"BV1Foreign00", "其他账号的视频", "路人", kForeignOwnerId, false, {}};
  foreign.parts.push_back({1, "正片", StableCid(foreign.bvid, 1)});
  videos[rejected.bvid] = rejected;
  videos[foreign.bvid] = foreign;
  return videos;
}

// Service errors normally travel in the envelope's code with HTTP status 200; only a refused play
// URL passes another status. Returning void lets the handler write `return Answer(...)`.
void Answer(httplib::Response& out, const Json& document, int status = 200) {
  out.status = status;
  out.set_content(document.dump(), kJsonType);
}

// Null data is left out altogether, so an error has no "data" key unless its caller supplies one.
Json Envelope(int code, const char* message, Json data = nullptr) {
  Json document = {{"code", code}, {"message", message}, {"ttl", 1}};
  if (!data.is_null()) document["data"] = std::move(data);
  return document;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hexadecimal digits after the percent sign: "%2C" becomes a comma, while
    // "%2" or "%zz" is copied as it stands. A plus sign is not turned into a space.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The SESSDATA value of a Cookie header, decoded as the service decodes it.
std::string SessionOf(const httplib::Request& in) {
  // Splits the header at semicolons and strips leading spaces from each pair: "a=1;
  // SESSDATA=x%2Cy" gives "x,y". Without the cookie the result is empty, which Issued refuses.
  const std::string header = in.get_header_value("Cookie");
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string_view pair(header.data() + at, end - at);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    if (pair.starts_with("SESSDATA=")) return PercentDecode(pair.substr(9));
    at = end + 1;
  }
  return {};
}

// Holds the keys handed out and the sessions created from them. Requests run on several threads,
// so each public method that touches this state takes the mutex itself; they must not call one
// another while holding it, as std::mutex is not recursive.
class SignInState {
 public:
  explicit SignInState(VideoServiceOptions options) : options_(options), random_(std::random_device{}()) {}

  // The clock for the key starts here. Used and expired keys stay in the map, and Poll gives them
  // the same answer as unknown ones.
  std::string NewKey() {
    std::lock_guard lock(mutex_);
    std::string key = Hex(32);
    keys_[key] = Key{Clock::now()};
    return key;
  }

  // `code` is 0 on confirmation; with the other codes the three strings are empty.
  struct PollResult {
    int code;
    const char* message;
    std::string session, csrf, md5;  // set on confirmation
  };

  // Progress depends on the number of polls, not on time. With waiting=2 and scanned=4, polls 1
  // and 2 answer not scanned, 3 and 4 scanned but not confirmed, the 5th confirms and the 6th
  // finds the key used up.
  PollResult Poll(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = keys_.find(key);
    if (found == keys_.end() || found->second.confirmed || Clock::now() - found->second.created > kKeyLifetime)
      return {86038, "二维码已失效", {}, {}, {}};
    const int polls = ++found->second.polls;
    if (polls <= options_.waitingPolls) return {86101, "未扫码", {}, {}, {}};
    if (polls <= options_.scannedPolls) return {86090, "二维码已扫码未确认", {}, {}, {}};
    // A key yields one session only; a repeated poll must not create another.
    found->second.confirmed = true;
    // Unix time 180 days ahead (15,552,000 s), written into the session text.
    const long long expires = std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch()).count() + 15552000;
    // The separators are already percent-encoded commas, so the same text fits both a URL query
    // and a cookie value.
    PollResult result{0, "", Hex(8) + "%2C" + std::to_string(expires) + "%2C" + Hex(5) + "b" + Hex(2) + "CjA" + Hex(24),
                      Hex(32), Hex(16)};
    // Stored decoded because SessionOf decodes the cookie before the lookup; the encoded form
    // would never match. The list below keeps the text as it was sent.
    sessions_.insert(PercentDecode(result.session));
    issued_.push_back(result.session);
    return result;
  }

  // Returns a copy, so the caller can read it after the lock is released.
  std::vector<std::string> IssuedSessions() {
    std::lock_guard lock(mutex_);
    return issued_;
  }

  // Expects the decoded form that SessionOf returns.
  bool Issued(const std::string& decodedSession) {
    std::lock_guard lock(mutex_);
    return !decodedSession.empty() && sessions_.count(decodedSession) > 0;
  }

  // Needs no lock, as the options are const after construction.
  const VideoServiceOptions& Options() const { return options_; }

 private:
  struct Key {
    Clock::time_point created;
    int polls = 0;
    bool confirmed = false;
  };

  // The caller must hold the mutex, because each digit advances the shared generator. Taking the
  // remainder by 16 favours no digit, since 16 divides the generator's range evenly.
  std::string Hex(int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < digits; ++i) text.push_back(kDigits[random_() % 16]);
    return text;
  }

  const VideoServiceOptions options_;
  std::mutex mutex_;
  std::mt19937_64 random_;
  std::map<std::string, Key> keys_;
  std::set<std::string> sessions_;  // decoded, as the account check compares them
  std::vector<std::string> issued_;  // as sent, oldest first
};

std::string MediaUrl(const std::string& host, const std::string& file, const Video& video, const Part& part,
                     long long deadline) {
  // The media handler looks only at the path and its `fault` parameter, so the rest of the query
  // is there for the client's sake. `upsig` is a hash of file and video id and checks nothing.
  return "https://" + host + "/media/" + file + ".m4s?bvid=" + video.bvid + "&cid=" + std::to_string(part.cid) +
         "&deadline=" + std::to_string(deadline) + "&os=upos&og=dev&platform=pc&upsig=" +
         std::to_string(Fnv1a64(file + video.bvid) % 1000000007);
}

// Writes most fields under both spellings, camel case and snake case, so a client may read either.
// The initialization and index ranges are constants, inclusive and adjacent (1,022 and 396 bytes),
// not read from the track: a file laid out otherwise would be misread.
Json Representation(int id, const std::string& url, const std::string& backup, int bandwidth, const char* codecs,
                    const char* mime) {
  const Json backups = Json::array({backup});
  return Json{{"id", id},
              {"baseUrl", url},
              {"base_url", url},
              {"backupUrl", backups},
              {"backup_url", backups},
              {"bandwidth", bandwidth},
              {"mimeType", mime},
              {"mime_type", mime},
              {"codecs", codecs},
              {"startWithSap", 1},
              {"start_with_sap", 1},
              {"SegmentBase", {{"Initialization", "0-1021"}, {"indexRange", "1022-1417"}}},
              {"segment_base", {{"initialization", "0-1021"}, {"index_range", "1022-1417"}}}};
}

// A play-URL document as the service writes it: every track up to the account's cap.
Json PlayUrlData(const Video& video, const Part& part, bool signedIn, int quality) {
  const std::string host = std::string("upos-dev") + build_config::kMediaHostSuffix;
  const std::string backupHost = std::string("upos-dev-backup") + build_config::kMediaHostSuffix;
  const long long deadline =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
      7200;
  // Compared with the track height below: signed out, only the 480 and 360 lines remain. The width
  // plays no part, so a signed-in client is offered the 2,560-wide track too.
  const int cap = signedIn ? 1080 : 480;
  Json videos = Json::array();
  for (const Track& track : kVideoTracks) {
    if (track.height > cap) continue;
    Json entry = Representation(track.id, MediaUrl(host, track.file, video, part, deadline),
                                MediaUrl(backupHost, track.file, video, part, deadline), track.bandwidth, track.codecs,
                                "video/mp4");
    entry["width"] = track.width;
    entry["height"] = track.height;
    entry["frameRate"] = entry["frame_rate"] = "25.000";
    entry["sar"] = "1:1";
    entry["codecid"] = track.codecId;
    videos.push_back(std::move(entry));
  }
  Json audios = Json::array();
  // Audio does not depend on sign-in; both tracks are listed for everyone.
  for (const auto& track : kAudioTracks) {
    const std::string file = "audio-" + std::to_string(track.id);
    Json entry = Representation(track.id, MediaUrl(host, file, video, part, deadline),
                                MediaUrl(backupHost, file, video, part, deadline), track.bandwidth, "mp4a.40.2",
                                "audio/mp4");
    entry["width"] = entry["height"] = 0;
    entry["frameRate"] = entry["frame_rate"] = "";
    entry["sar"] = "";
    entry["codecid"] = 0;
    audios.push_back(std::move(entry));
  }
  Json qualities = Json::array(), descriptions = Json::array(), formats = Json::array();
  const std::pair<int, const char*> known[] = {{80, "高清 1080P"}, {64, "高清 720P"}, {32, "清晰 480P"}, {16, "流畅 360P"}};
  for (const auto& [id, text] : known) {
    // Id 32 is the 480-line quality, so this matches the height cap above; change the two
    // together.
    if (!signedIn && id > 32) continue;
    qualities.push_back(id);
    descriptions.push_back(text);
    formats.push_back({{"quality", id}, {"format", id >= 64 ? "flv" : "flv480"}, {"new_description", text},
                       {"display_desc", text}, {"codecs", Json::array({"avc1.640032", "hev1.1.6.L120.90"})}});
  }
  // Lowers the requested quality to the account's best: signed out, 80 becomes 32; signed in, 64
  // stays 64. It affects only the reported quality and format, as the track lists above ignore the
  // request.
  const int served = std::min(quality, signedIn ? 80 : 32);
  return Json{{"from", "local"},
              {"result", "suee"},
              {"message", ""},
              {"quality", served},
              {"format", served >= 64 ? "flv" : "flv480"},
              {"timelength", kTrackSeconds * 1000},
              {"accept_format", "flv,flv720,flv480,mp4"},
              {"accept_description", descriptions},
              {"accept_quality", qualities},
              {"video_codecid", 7},
              {"seek_param", "start"},
              {"seek_type", "offset"},
              {"dash",
               {{"duration", kTrackSeconds},
                {"minBufferTime", 1.5},
                {"min_buffer_time", 1.5},
                {"video", videos},
                {"audio", audios},
                {"dolby", {{"type", 0}, {"audio", nullptr}}},
                {"flac", nullptr}}},
              {"support_formats", formats},
              {"high_format", nullptr},
              {"last_play_time", 0},
              {"last_play_cid", 0}};
}

// Each part counts as 120 s, so a video of three parts reports 360 s in total. The top-level cid
// is that of the first part, which must exist.
Json ViewData(const Video& video) {
  Json pages = Json::array();
  for (const Part& part : video.parts) {
    pages.push_back({{"cid", part.cid},
                     {"page", part.number},
                     {"from", "vupload"},
                     {"part", part.title},
                     {"duration", kTrackSeconds},
                     {"vid", ""},
                     {"weblink", ""},
                     {"dimension", {{"width", 1920}, {"height", 1080}, {"rotate", 0}}}});
  }
  return Json{{"bvid", video.bvid},
              {"aid", Fnv1a64(video.bvid) % 1000000000000ull},
              {"videos", video.parts.size()},
              {"tid", 172},
              {"tname", "手机游戏"},
              {"copyright", 1},
              {"pic", "https://i0.hdslb.com/bfs/archive/dev.jpg"},
              {"title", video.title},
              {"duration", kTrackSeconds * static_cast<int>(video.parts.size())},
              {"owner", {{"mid", video.owner}, {"name", video.creator}, {"face", "https://i0.hdslb.com/bfs/face/dev.jpg"}}},
              {"cid", video.parts.front().cid},
              {"pages", pages}};
}

// `ok` is only ever cleared, so one flag can gather the outcome of several calls. The returned
// value means something only while it is still true; empty text, more than six digits and any
// non-digit clear it.
int ParseCount(std::string_view text, bool& ok) {
  int value = 0;
  if (text.empty() || text.size() > 6) ok = false;
  for (char c : text) {
    if (c < '0' || c > '9') ok = false;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

// Returns 0 before touching `i`, so the next parser sees the same switch. Once the name matches,
// `i` moves onto the value even if that turns out malformed; the caller stops then anyway.
int ParseVideoServiceOption(int argc, char** argv, int& i, VideoServiceOptions& options, std::string& error) {
  const std::string_view arg = argv[i];
  if (arg != "--sign-in" && arg != "--sign-in-cookies" && arg != "--refuse-play") return 0;
  if (i + 1 >= argc) {
    error = std::string(arg) + " needs a value";
    return -1;
  }
  const std::string_view value = argv[++i];
  if (arg == "--refuse-play") {
    if (!IsValidBvid(value)) {
      error = "--refuse-play takes a BV id";
      return -1;
    }
    // Kept as a slug, the form in which the play URL check looks it up; repeating the switch adds
    // further videos.
    options.refusedSlugs.insert(SlugForBvid(value));
    return 1;
  }
  if (arg == "--sign-in-cookies") {
    if (value != "url" && value != "header") {
      error = "--sign-in-cookies takes header or url";
      return -1;
    }
    options.cookiesInUrlOnly = value == "url";
    return 1;
  }
  bool ok = value.starts_with("waiting=") && value.find(",scanned=") != std::string_view::npos;
  if (ok) {
    const std::size_t comma = value.find(',');
    // "waiting=" is 8 characters and ",scanned=" is 9. In "waiting=2,scanned=4" the comma is at 9,
    // so the counts are read from positions 8 and 18.
    options.waitingPolls = ParseCount(value.substr(8, comma - 8), ok);
    options.scannedPolls = ParseCount(value.substr(comma + 9), ok);
    // Both counts are running totals from the first poll, so scanned may not be below waiting.
    // Equal counts skip the scanned state.
    ok = ok && options.scannedPolls >= options.waitingPolls;
  }
  if (!ok) {
    error = "--sign-in takes waiting=N,scanned=M with M >= N";
    return -1;
  }
  return 1;
}

DevService VideoService(const std::filesystem::path& catalogDir, const VideoServiceOptions& options) {
  // Read once, so a guide changed while the server runs shows up here only after a restart, unlike
  // in the catalog service.
  auto videos = std::make_shared<const std::map<std::string, Video>>(LoadVideos(catalogDir));
  auto signIn = std::make_shared<SignInState>(options);
  const std::string apiHost = build_config::kApiHost;
  const std::string passportHost = build_config::kPassportHost;

  DevService service;
  service.name = "video";
  service.hosts = {apiHost, passportHost};
  // Copies the options and shares the two states, so they live as long as the handler. A path that
  // matches no branch leaves the status untouched and becomes the dispatcher's 404.
  service.handle = [=](const httplib::Request& in, httplib::Response& out) {
    // A Host header has no scheme, so HostOfOrigin just drops the port and lowers the case.
    const std::string host = HostOfOrigin(in.get_header_value("Host"));
    // The returned pointer stays valid because the map is never changed after loading.
    auto find = [&]() -> const Video* {
      const auto it = videos->find(in.get_param_value("bvid"));
      return it == videos->end() ? nullptr : &it->second;
    };

    if (host == apiHost && in.path == "/x/web-interface/view") {
      const Video* video = find();
      if (!video) return Answer(out, Envelope(-404, "啥都木有"));
      return Answer(out, Envelope(0, "0", ViewData(*video)));
    }
    if (host == apiHost && in.path == "/x/player/playurl") {
      const Video* video = find();
      if (!video) return Answer(out, Envelope(-404, "啥都木有"));
      // The refusal comes before the cid check, so such a video is refused whatever part is asked
      // for. Its details above still load.
      if (video->rejected || options.refusedSlugs.contains(SlugForBvid(video->bvid)))
        return Answer(out, Envelope(-352, "-352"), 412);
      const std::string cidText = in.get_param_value("cid");
      const Part* part = nullptr;
      // Compares as text, so a malformed or missing cid simply matches no part and needs no
      // parsing.
      for (const Part& candidate : video->parts)
        if (std::to_string(candidate.cid) == cidText) part = &candidate;
      if (!part) return Answer(out, Envelope(-400, "请求错误"));
      // atoi gives 0 for missing or non-numeric text, and the call below then falls back to 32.
      const int quality = std::atoi(in.get_param_value("qn").c_str());
      const bool signedIn = signIn->Issued(SessionOf(in));
      return Answer(out, Envelope(0, "0", PlayUrlData(*video, *part, signedIn, quality > 0 ? quality : 32)));
    }
    if (host == apiHost && in.path == "/x/web-interface/nav") {
      // The account's state is read from the cookie on each request; signed out, the answer still
      // carries data with isLogin false.
      if (!signIn->Issued(SessionOf(in))) return Answer(out, Envelope(-101, "账号未登录", Json{{"isLogin", false}}));
      return Answer(out, Envelope(0, "0",
                                  Json{{"isLogin", true},
                                       {"email_verified", 1},
                                       {"face", "https://i0.hdslb.com/bfs/face/member.jpg"},
                                       {"mid", kUserId},
                                       {"uname", kUserName},
                                       {"money", 0},
                                       {"vipStatus", 0},
                                       {"wbi_img", {{"img_url", ""}, {"sub_url", ""}}}}));
    }
    // Test hook: the sessions issued so far, so a test can look for them where they must not be.
    if (host == passportHost && in.path == "/x/dev/sessions") return Answer(out, Json{{"sessions", signIn->IssuedSessions()}});
    if (host == passportHost && in.path == "/x/passport-login/web/qrcode/generate") {
      const std::string key = signIn->NewKey();
      const std::string url = "https://" + std::string(build_config::kAccountHost) +
                              "/h5/account-h5/auth/scan-web?navigation=login&qrcode_key=" + key + "&from=";
      return Answer(out, Envelope(0, "0", Json{{"url", url}, {"qrcode_key", key}}));
    }
    if (host == passportHost && in.path == "/x/passport-login/web/qrcode/poll") {
      // The outer envelope reports success even for an unknown or expired key; the sign-in state
      // is in data.code, where a client has to look.
      const SignInState::PollResult poll = signIn->Poll(in.get_param_value("qrcode_key"));
      Json data = {{"url", ""}, {"refresh_token", ""}, {"timestamp", 0}, {"code", poll.code}, {"message", poll.message}};
      if (poll.code == 0) {
        const std::string user = std::to_string(kUserId);
        // The session goes in unescaped because it is already percent-encoded; escaping it again
        // would turn "%2C" into "%252C" and break the later comparison.
        data["url"] = "https://" + std::string(build_config::kGamesPassportHost) +
                      "/x/passport-login/web/crossDomain?DedeUserID=" + user + "&DedeUserID__ckMd5=" + poll.md5 +
                      "&Expires=15551000&SESSDATA=" + poll.session + "&bili_jct=" + poll.csrf +
                      "&gourl=https%3A%2F%2Fwww.bilibili.com";
        data["refresh_token"] = poll.md5 + poll.md5;
        data["timestamp"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count();
        // The link above carries the session in either mode. This option drops only the headers,
        // which forces a client to take its cookies from the URL.
        if (!signIn->Options().cookiesInUrlOnly) {
          const std::string tail = "; Path=/; Domain=bilibili.com; Expires=Sat, 13 Jun 2026 10:00:00 GMT";
          // The headers are a multimap, so the five cookies stand side by side under one name.
          out.headers.emplace("Set-Cookie", "SESSDATA=" + poll.session + tail + "; HttpOnly; Secure");
          out.headers.emplace("Set-Cookie", "bili_jct=" + poll.csrf + tail);
          out.headers.emplace("Set-Cookie", "DedeUserID=" + user + tail);
          out.headers.emplace("Set-Cookie", "DedeUserID__ckMd5=" + poll.md5 + tail);
          out.headers.emplace("Set-Cookie", "sid=dev" + poll.md5.substr(0, 5) + tail);
        }
      }
      return Answer(out, Envelope(0, "0", data));
    }
  };
  return service;
}

}  // namespace lumora::devserver
