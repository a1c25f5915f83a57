/*
 * Serves media tracks by byte range and injects the fault named in the query. The manifest is read
 * once at start and fixes which names exist, while sizes and bytes come from the track file on
 * each request. A request passes the name check, then the Referer check, then the range
 * arithmetic, and its body is streamed piece by piece. Two counters shared by all requests record
 * the traffic for the statistics path.
 */
#include "media_service.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "lumora/build_config.h"

namespace lumora::devserver {
namespace {

constexpr std::size_t kPiece = 65536;
constexpr auto kSlowDelay = std::chrono::milliseconds(450);

// Atomic because requests run on several server threads at once.
struct Counters {
  std::atomic<std::uint64_t> requests{0};
  std::atomic<std::uint64_t> bytes{0};
};

// Track names from the manifest; only these paths exist.
std::set<std::string> TrackNames(const std::filesystem::path& dir) {
  std::set<std::string> names;
  std::ifstream in(dir / "manifest.json");
  std::string line;
  // The manifest is scanned as text, not parsed: a name is found only with exactly one space after
  // the colon, and only the first on a line. A missing manifest gives an empty set.
  const std::string key = "\"name\": \"";
  while (std::getline(in, line)) {
    const std::size_t at = line.find(key);
    if (at == std::string::npos) continue;
    const std::size_t end = line.find('"', at + key.size());
    if (end != std::string::npos) names.insert(line.substr(at + key.size(), end - at - key.size()));
  }
  return names;
}

std::optional<std::uint64_t> Number(const std::string& text) {
  // Sixteen digits at most keep the value far below the 64-bit limit, so stoull cannot throw.
  if (text.empty() || text.size() > 16 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoull(text);
}

// Both ends are inclusive, as in the Range header.
struct Span {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// One "bytes=A-B" or "bytes=A-" range; nothing for anything else (answered as a whole file).
std::optional<Span> ParseRange(const std::string& value) {
  if (value.rfind("bytes=", 0) != 0) return std::nullopt;
  const std::string bounds = value.substr(6);
  const std::size_t dash = bounds.find('-');
  if (dash == std::string::npos) return std::nullopt;
  // A suffix range such as "bytes=-500" has no first number and ends here. A list such as
  // "bytes=0-99,200-299" fails on its second number, as "99,200-299" is not all digits.
  const auto first = Number(bounds.substr(0, dash));
  if (!first) return std::nullopt;
  const std::string lastText = bounds.substr(dash + 1);
  // The open end is the largest value; Serve cuts it down to the last byte of the file.
  if (lastText.empty()) return Span{*first, ~0ull};
  const auto last = Number(lastText);
  if (!last || *last < *first) return std::nullopt;
  return Span{*first, *last};
}

void Serve(const std::filesystem::path& file, const httplib::Request& in, httplib::Response& out, Counters& counters) {
  const std::string fault = in.get_param_value("fault");
  if (fault == "403" || in.get_header_value("Referer").rfind(std::string(build_config::kWebOrigin) + "/video/BV", 0) != 0) {
    out.status = 403;
    out.set_content("forbidden", "text/plain");
    return;
  }
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(file, error);
  if (error) {
    out.status = 404;
    return;
  }
  // The range is answered here, not by the server library.
  const std::optional<Span> range = ParseRange(in.get_header_value("Range"));
  // Drops the ranges the library parsed itself, or it would cut the body a second time.
  const_cast<httplib::Request&>(in).ranges.clear();
  std::uint64_t first = 0, last = size - 1;
  out.status = 200;
  if (range) {
    if (range->first >= size) {
      out.status = 416;
      out.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    first = range->first;
    // For a file of 1,000 bytes "bytes=900-" gives first 900 and last 999, a length of 100 and
    // "bytes 900-999/1000"; with wrong-total the same request reports 1001.
    last = std::min(range->last, size - 1);
    const std::uint64_t total = fault == "wrong-total" && first != 0 ? size + 1 : size;
    out.status = 206;
    out.set_header("Content-Range",
                   "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(total));
  }
  out.set_header("Accept-Ranges", "bytes");
  const std::uint64_t length = last - first + 1;
  const bool slow = fault == "slow";
  // The full length is still announced below, so a client can tell that the body stopped early.
  const std::uint64_t limit = fault == "truncate" ? length / 2 : length;
  // Answers of 403, 404 and 416 have returned by now and are not counted.
  counters.requests.fetch_add(1);
  // Shared because the provider is stored in a std::function, which needs a copyable callable, and
  // a stream cannot be copied.
  auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
  out.set_content_provider(
      static_cast<std::size_t>(length), "video/mp4",
      [stream, first, limit, slow, &counters](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset >= limit) return false;  // drop the connection: a truncated body
        if (slow) std::this_thread::sleep_for(offset == 0 ? kSlowDelay : kSlowDelay / 10);
        char piece[kPiece];
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, limit - offset));
        // `offset` counts from the start of the body, not of the file, hence the added `first`.
        stream->seekg(static_cast<std::streamoff>(first + offset));
        if (!stream->read(piece, static_cast<std::streamsize>(n))) return false;
        counters.bytes.fetch_add(n);
        return sink.write(piece, n);
      });
}

}  // namespace

DevService MediaService(const std::filesystem::path& dir) {
  const std::string suffix = build_config::kMediaHostSuffix;
  auto counters = std::make_shared<Counters>();
  auto names = std::make_shared<const std::set<std::string>>(TrackNames(dir));
  // Only a warning: the other services still work, and each track request ends as a 404.
  if (names->empty())
    std::fprintf(stderr, "lumora-devserver: no test media in %s (build the lumora_test_media target)\n",
                 dir.string().c_str());
  return DevService{
      "media",
      {"upos-dev" + suffix, "upos-dev-backup" + suffix},
      [dir, counters, names](const httplib::Request& in, httplib::Response& out) {
        if (in.path == "/media/_stats") {
          out.status = 200;
          out.set_content("{\"requests\":" + std::to_string(counters->requests.load()) +
                              ",\"bytes\":" + std::to_string(counters->bytes.load()) + "}",
                          "application/json");
          // The reset follows the answer, so the reply still carries the counts it clears.
          if (in.get_param_value("reset") == "1") {
            counters->requests = 0;
            counters->bytes = 0;
          }
          return;
        }
        const std::string prefix = "/media/";
        // The length test keeps the suffix from overlapping the prefix. In
        // "/media/video-720-avc.m4s", 24 characters less 7 and 4 leave the 13 of the name.
        if (in.path.rfind(prefix, 0) != 0 || in.path.size() < prefix.size() + 4 ||
            in.path.compare(in.path.size() - 4, 4, ".m4s") != 0)
          return;
        const std::string name = in.path.substr(prefix.size(), in.path.size() - prefix.size() - 4);
        if (names->count(name) == 0) return;
        Serve(dir / (name + ".m4s"), in, out, *counters);
      }};
}

}  // namespace lumora::devserver
