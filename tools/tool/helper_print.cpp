/*
 * Writes decoded answers to stdout as key=value lines, shared by the direct and the supervised
 * helper modes. The functions keep no state of their own and do not flush, so the caller checks
 * the final flush. Log lines wait in the shared log until PrintLog drains them, and callers do
 * that before printing an answer so that the log comes first.
 */
#include "helper_print.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "base/log.h"
#include "base/utf.h"
#include "platform/sha256.h"

namespace lumora::tool {
namespace {

void PrintLogLine(int level, const char*, const char* text) { std::printf("log %d|%s\n", level, text); }

}  // namespace

void PrintLog() { FlushLog(&PrintLogLine); }

void PrintSignIn(const BilibiliLogin& login) {
  std::printf("state=%d\n", login.state);
  if (!login.qrUrl.empty()) std::printf("qr_url=%s\n", login.qrUrl.c_str());
  if (!login.qrKey.empty()) std::printf("qr_key=%s\n", Utf16ToUtf8(login.qrKey).c_str());
  // The account lines appear only in the signed-in state. For the cookie just its presence is
  // printed, which keeps the header value out of the output.
  if (login.state == BilibiliLogin::SignedIn) {
    std::printf("user_id=%llu\n", static_cast<unsigned long long>(login.userId));
    std::printf("user_name=%s\n", login.userName.c_str());
    std::printf("cookie=%s\n", login.cookieHeader.empty() ? "absent" : "present");
  }
}

void PrintTracks(std::uint32_t status, const std::optional<RemoteTracks>& tracks) {
  std::printf("status=%u\n", status);
  // Without tracks the status line is the whole answer.
  if (!tracks) return;
  std::string heights;
  // The separator depends on what has been joined so far, so the first height gets no comma: 1080
  // and 720 give "1080,720".
  for (std::uint32_t height : tracks->heights) heights += (heights.empty() ? "" : ",") + std::to_string(height);
  std::printf("video_url=%s\n", Utf16ToUtf8(tracks->videoUrl).c_str());
  std::printf("audio_url=%s\n", Utf16ToUtf8(tracks->audioUrl).c_str());
  std::printf("duration_ms=%llu\n", static_cast<unsigned long long>(tracks->durationMs));
  std::printf("height=%u\n", tracks->height);
  std::printf("heights=%s\n", heights.c_str());
  std::printf("referer=%s\n", Utf16ToUtf8(tracks->referer).c_str());
}

void PrintRange(const folio_browser::MediaOutcome& outcome, bool withStage) {
  // The digest lets two fetches be compared without printing the bytes; an empty body is hashed
  // too.
  const std::string digest = platform::Sha256Hex(platform::Sha256Of(outcome.body.data(), outcome.body.size()));
  std::printf("status=%u\n", outcome.status);
  if (withStage) std::printf("stage=%s\n", outcome.stage);
  std::printf("winhttp=%u\n", outcome.winhttpError);
  std::printf("http=%u\n", outcome.httpStatus);
  std::printf("received=%llu\n", static_cast<unsigned long long>(outcome.received));
  std::printf("total=%llu\n", static_cast<unsigned long long>(outcome.total));
  std::printf("content_range=%s\n", Utf16ToUtf8(outcome.contentRange).c_str());
  std::printf("body_bytes=%zu\n", outcome.body.size());
  std::printf("body_sha256=%s\n", digest.c_str());
}

void WaitFor(const ToolRequest& request) {
  // Blocks the calling thread, for an hour at most, because the parser caps waitMs at 3600000.
  std::this_thread::sleep_for(std::chrono::milliseconds(request.waitMs));
}

}  // namespace lumora::tool
