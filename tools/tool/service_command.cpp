// lumora-tool service: the video service calls the helper makes, run in this process, with
// what the helper would answer as key=value lines and every log line written meanwhile.
// The session cookie is never printed.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/log.h"
#include "base/utf.h"
#include "json/json.h"
#include "qr/qr_code.h"
#include "service/bilibili_login.h"
#include "service/remote_tracks.h"
#include "tool_commands.h"
#include "transport/media_transport.h"

namespace lumora::tool {
namespace {

constexpr int kQuietZone = 4;
// Counted from the end of one poll to the start of the next, because SignIn takes the time anew
// each round.
constexpr auto kPollInterval = std::chrono::seconds(2);

int ServiceUsage() {
  std::fprintf(stderr,
               "usage: lumora-tool service tracks BVID PART [--cookie-file FILE] [--height H] [--route direct|system-proxy]\n"
               "       lumora-tool service sign-in [--route R] [--no-qr] [--poll SECONDS]\n"
               "       lumora-tool service sign-in --key KEY [--route R]\n");
  return 2;
}

// Log lines as they are drained: "log LEVEL|TEXT".
void PrintLog() {
  // These lines share stdout with the key=value results; callers drain the log before printing the
  // results of the call that wrote it.
  FlushLog([](int level, const char*, const char* text) { std::printf("log %d|%s\n", level, text); });
}

// Takes plain decimal digits only: no sign, blank or empty text. Both range and syntax errors give
// nullopt.
std::optional<std::uint64_t> ParseNumber(std::string_view text, std::uint64_t max) {
  // Nineteen digits are at most 9999999999999999999, which fits in 64 bits, so the loop below
  // cannot overflow. Leading zeros count toward the limit.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

// An unknown name leaves route as it was and returns false.
bool ParseRoute(std::string_view text, std::int32_t& route) {
  if (text == "direct") route = folio_browser::Direct;
  else if (text == "system-proxy") route = folio_browser::SystemProxy;
  else return false;
  return true;
}

// The Cookie header value as the sign-in built it; one trailing line break is not part of it.
std::optional<std::u16string> ReadCookieFile(const char* path) {
  // Binary mode keeps line breaks as they are in the file, so the checks below see the real bytes.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "service: cannot read the cookie file %s\n", path);
    return std::nullopt;
  }
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The order matters: dropping the line feed first exposes the carriage return of a CRLF ending,
  // so "a\r\n" becomes "a".
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  // A line break left at this point would split the header value, so it is refused rather than
  // trimmed. An empty file passes and gives an empty cookie, the same value Tracks uses without
  // --cookie-file.
  if (text.find_first_of("\r\n", 0) != std::string::npos || text.find('\0') != std::string::npos) {
    std::fprintf(stderr, "service: the cookie file must hold one line\n");
    return std::nullopt;
  }
  std::optional<std::u16string> cookie = Utf8ToUtf16(text);
  if (!cookie) std::fprintf(stderr, "service: the cookie file is not UTF-8\n");
  return cookie;
}

std::string HeightList(const std::vector<std::uint32_t>& heights) {
  std::string text;
  for (std::uint32_t height : heights) text += (text.empty() ? "" : ",") + std::to_string(height);
  return text;
}

// The video id and part come first by position, then options in pairs of name and value. Usage and
// option errors return 2 before a transport is made; a fetch without tracks returns 1.
int Tracks(int argc, char** argv) {
  if (argc < 2) return ServiceUsage();
  const std::string videoId = argv[0];
  // A part that is no number is an invalid part, answered like the helper answers it.
  const std::uint32_t part = static_cast<std::uint32_t>(ParseNumber(argv[1], 0xFFFFFFFFu).value_or(0));
  std::u16string cookie;
  std::uint32_t height = 0;
  std::int32_t route = folio_browser::Direct;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return ServiceUsage();
    const char* value = argv[++i];
    if (arg == "--cookie-file") {
      std::optional<std::u16string> read = ReadCookieFile(value);
      // ReadCookieFile has already printed the reason.
      if (!read) return 2;
      cookie = std::move(*read);
    } else if (arg == "--height") {
      const auto parsed = ParseNumber(value, 1080);
      if (!parsed) {
        std::fprintf(stderr, "service: --height takes 0 to 1080\n");
        return 2;
      }
      // The parse limit of 1080 makes this narrowing lossless. Without --height the fetch gets 0.
      height = static_cast<std::uint32_t>(*parsed);
    } else if (arg == "--route") {
      if (!ParseRoute(value, route)) return ServiceUsage();
    } else {
      return ServiceUsage();
    }
  }

  folio_browser::MediaTransport transport(route);
  std::uint32_t status = 0;
  std::optional<RemoteTracks> tracks;
  try {
    // If this throws, tracks stays empty and the code below still shuts down the transport, prints
    // the log and status, and returns 1.
    tracks = FetchRemoteTracks(videoId, part, cookie, &transport, transport.CurrentGeneration(), &status, height);
  } catch (const json::Error& error) {
    // The helper's loop ends here; the tool says why.
    std::fprintf(stderr, "service: unexpected answer: %s\n", error.what());
  }
  // Shut down before the log is drained, so lines written during shutdown are printed too.
  transport.Shutdown();
  PrintLog();
  std::printf("status=%u\n", status);
  if (tracks) {
    std::printf("video_url=%s\n", Utf16ToUtf8(tracks->videoUrl).c_str());
    std::printf("audio_url=%s\n", Utf16ToUtf8(tracks->audioUrl).c_str());
    std::printf("duration_ms=%llu\n", static_cast<unsigned long long>(tracks->durationMs));
    std::printf("height=%u\n", tracks->height);
    std::printf("heights=%s\n", HeightList(tracks->heights).c_str());
    std::printf("referer=%s\n", Utf16ToUtf8(tracks->referer).c_str());
  }
  // The flush is evaluated first, so output goes out even without tracks; success needs both.
  return std::fflush(stdout) == 0 && tracks ? 0 : 1;
}

// Two module rows per text line with half blocks; blocks are the light modules, as a terminal
// draws light text on a dark background.
void PrintQr(const QrMatrix& matrix) {
  const int side = kQrSize + 2 * kQuietZone;
  auto light = [&](int column, int row) {
    const int c = column - kQuietZone, r = row - kQuietZone;
    // QR symbols have an odd number of modules per side, so side is odd and the last text line
    // asks for one row past the end. Answering not light there keeps the bottom edge from growing
    // by half a line.
    if (r < 0 || c < 0 || r >= kQrSize || c >= kQrSize) return row < side;  // quiet zone; nothing below
    return !matrix.Dark(c, r);
  };
  std::string out;
  for (int row = 0; row < side; row += 2) {
    for (int column = 0; column < side; ++column) {
      const bool top = light(column, row), bottom = light(column, row + 1);
      // A light module above a dark one gives the upper half block, the reverse gives the lower
      // half, and two dark modules give a space that shows the background.
      out += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
    }
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

void PrintSignedIn(const BilibiliLogin& login) {
  std::printf("user_id=%llu\n", static_cast<unsigned long long>(login.userId));
  std::printf("user_name=%s\n", login.userName.c_str());
  std::printf("cookie=%s\n", login.cookieHeader.empty() ? "absent" : "present");
}

// Works in two modes. With --key it polls once for a code made earlier; without it, it requests a
// new code, prints its URL and key, and polls only if --poll asks for it. The printed qr_key is
// what a later run takes as --key.
int SignIn(int argc, char** argv) {
  std::int32_t route = folio_browser::Direct;
  std::optional<std::u16string> key;
  std::uint64_t pollSeconds = 0;
  bool drawQr = true;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The only option without a value, so it is handled before the check for a following argument.
    if (arg == "--no-qr") {
      drawQr = false;
      continue;
    }
    if (i + 1 >= argc) return ServiceUsage();
    const char* value = argv[++i];
    if (arg == "--route") {
      if (!ParseRoute(value, route)) return ServiceUsage();
    } else if (arg == "--key") {
      key = Utf8ToUtf16(value);
      if (!key) return ServiceUsage();
    } else if (arg == "--poll") {
      const auto seconds = ParseNumber(value, 3600);
      if (!seconds) {
        std::fprintf(stderr, "service: --poll takes 0 to 3600 seconds\n");
        return 2;
      }
      pollSeconds = *seconds;
    } else {
      return ServiceUsage();
    }
  }
  // A given key means a single poll, so a polling time contradicts it; --poll 0 is accepted
  // because it equals the default.
  if (key && pollSeconds > 0) return ServiceUsage();

  try {
    if (key) {
      const BilibiliLogin login = PollLoginQr(*key, route);
      PrintLog();
      std::printf("state=%d\n", login.state);
      if (login.state == BilibiliLogin::SignedIn) PrintSignedIn(login);
      // The exit code tells whether the poll itself worked, not whether the user signed in: an
      // expired code also returns 0, and the state line tells them apart.
      return std::fflush(stdout) == 0 && login.state != BilibiliLogin::Failed ? 0 : 1;
    }

    const BilibiliLogin code = GenerateLoginQr(route);
    PrintLog();
    std::printf("state=%d\n", code.state);
    if (code.state != BilibiliLogin::WaitingForScan) return 1;
    std::printf("qr_url=%s\n", code.qrUrl.c_str());
    std::printf("qr_key=%s\n", Utf16ToUtf8(code.qrKey).c_str());
    if (drawQr) PrintQr(EncodeQrCode(code.qrUrl));
    // Flushed before the wait, since a redirected stdout is usually fully buffered and would hold
    // the code back while there is still time to scan it.
    std::fflush(stdout);
    if (pollSeconds == 0) return 0;

    // The steady clock keeps the deadline unaffected by changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(pollSeconds);
    for (;;) {
      const auto next = std::chrono::steady_clock::now() + kPollInterval;
      // Stops as soon as the next poll would start too late, without sleeping out the rest. With
      // --poll 5 and quick answers, polls start at about 2 and 4 seconds, and the one at 6 is
      // dropped.
      if (next > end) break;
      std::this_thread::sleep_until(next);
      const BilibiliLogin poll = PollLoginQr(code.qrKey, route);
      PrintLog();
      std::printf("state=%d\n", poll.state);
      std::fflush(stdout);
      if (poll.state == BilibiliLogin::SignedIn) {
        PrintSignedIn(poll);
        return std::fflush(stdout) == 0 ? 0 : 1;
      }
      // Both states are final, so waiting longer cannot help; other states go round again.
      if (poll.state == BilibiliLogin::Expired || poll.state == BilibiliLogin::Failed) return 1;
    }
    std::fprintf(stderr, "service: not signed in after %llu s\n", static_cast<unsigned long long>(pollSeconds));
    return 1;
  } catch (const json::Error& error) {
    // The exception skipped the PrintLog after the call, so the lines leading up to it are drained
    // here.
    PrintLog();
    std::fprintf(stderr, "service: unexpected answer: %s\n", error.what());
    return 1;
  }
}

}  // namespace

// Strips the subcommand name, so Tracks and SignIn see their own first argument at argv[0].
int RunService(int argc, char** argv) {
  if (argc < 1) return ServiceUsage();
  const std::string_view command = argv[0];
  if (command == "tracks") return Tracks(argc - 1, argv + 1);
  if (command == "sign-in") return SignIn(argc - 1, argv + 1);
  return ServiceUsage();
}

}  // namespace lumora::tool
