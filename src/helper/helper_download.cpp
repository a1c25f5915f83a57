/*
 * Downloads the helper executable over HTTP and hands it on only if its digest matches.
 * DownloadHelper opens one session and connection and calls Fetch for the latest path, then for
 * the pinned one if that brought nothing. Fetch judges the status, follows at most one redirect by
 * calling itself, and leaves a 200 answer to ReadVerifiedBody. A FetchContext carries the
 * connection, the digest and the stop flag through these calls, and every failure comes back as an
 * empty result.
 */
#include "helper/helper_download.h"

#include "base/log.h"
#include "helper/wire.h"
#include "platform/http_client.h"
#include "platform/sha256.h"

namespace lumora {
namespace {

constexpr platform::HttpTimeouts kDownloadTimeouts{3000, 3000, 5000, 5000};
constexpr std::uint16_t kDownloadPort = 443;

bool IsAsciiLetterOrDigit(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Borrows all it holds from DownloadHelper's frame and arguments, so it must not outlive that
// call.
struct FetchContext {
  platform::HttpConnection& connection;
  std::string_view expectedDigest;
  const std::atomic<bool>* stop;
};

std::optional<std::string> Fetch(FetchContext& context, std::u16string_view path, bool redirectAllowed);

// The body of a 200 answer, verified; empty on a failed read, the size limit or the deadline
// (no log line), or a digest mismatch (logged).
std::optional<std::string> ReadVerifiedBody(FetchContext& context, platform::HttpRequest& request) {
  platform::HttpStopTest stopTest;
  if (context.stop != nullptr) stopTest = [stop = context.stop] { return stop->load(std::memory_order_acquire); };
  // One deadline covers the whole body, so a server that sends a few bytes at a time cannot
  // stretch the download by keeping each read short.
  const std::uint64_t deadline = TickCount() + kDownloadBodyDeadlineMs;
  std::string body;
  char chunk[kDownloadChunkBytes];
  for (;;) {
    // WinHTTP does not ask the stop test while it waits; a stop is seen between reads.
    if (TickCount() >= deadline || (context.stop != nullptr && context.stop->load())) return std::nullopt;
    std::size_t got = 0;
    std::uint32_t error = 0;
    const platform::HttpReadResult result = request.Read(chunk, sizeof chunk, got, error, stopTest);
    if (result == platform::HttpReadResult::End) break;
    if (result != platform::HttpReadResult::Data) return std::nullopt;
    // Tested before the append, so the buffer never grows past the limit. A body of exactly
    // 2097152 bytes passes, one byte more fails.
    if (body.size() + got > kMaxHelperBytes) return std::nullopt;
    body.append(chunk, got);
  }
  // The last read may have begun in time and ended late, which the test at the top of the loop
  // does not see.
  if (TickCount() >= deadline) return std::nullopt;
  if (body.empty() || HelperDigestOf(body) != context.expectedDigest) {
    LogPrint(kLogFailure, "network-helper stage=hash-mismatch");
    return std::nullopt;
  }
  return body;
}

std::optional<std::string> Fetch(FetchContext& context, std::u16string_view path, bool redirectAllowed) {
  std::uint32_t error = 0;
  std::unique_ptr<platform::HttpRequest> request = context.connection.OpenRequest(u"GET", path, u"", true, error);
  // With automatic redirects off, a 302 comes back here as a status and its target can be checked
  // before it is requested.
  if (!request || !request->DisableCookiesAndRedirects(error)) return std::nullopt;
  platform::HttpStopTest stopTest;
  if (context.stop != nullptr) stopTest = [stop = context.stop] { return stop->load(std::memory_order_acquire); };
  if (request->Send(u"", error, stopTest) != platform::HttpStepResult::Done) return std::nullopt;
  if (request->ReceiveResponse(error, stopTest) != platform::HttpStepResult::Done) return std::nullopt;
  std::uint32_t status = 0;
  if (!request->QueryNumber(platform::HttpHeader::StatusCode, status, error)) return std::nullopt;

  if (status == 200) return ReadVerifiedBody(context, *request);
  if (status == 302 && redirectAllowed) {
    std::u16string location;
    // The limit is in bytes: 256 units of 2 bytes, so 512.
    const bool haveLocation = request->QueryText(platform::HttpHeader::Location,
                                                 (kMaxLocationUnits + 1) * sizeof(char16_t), location, error);
    if (!haveLocation || !IsAcceptedHelperRedirect(location)) {
      LogPrint(kLogFailure, "network-helper stage=download-redirect-rejected");
      return std::nullopt;
    }
    // Frees the answered request before the next one is opened. The view passed on stays valid
    // because location lives in this frame until the inner call returns.
    request.reset();
    // With false, a second 302 ends in the download-http line below instead of another hop.
    return Fetch(context, location, false);
  }
  LogPrint(kLogFailure, "network-helper stage=download-http http=%lu", static_cast<unsigned long>(status));
  return std::nullopt;
}

}  // namespace

std::string HelperDigestOf(std::string_view bytes) {
  std::string hex = platform::Sha256Hex(platform::Sha256Of(bytes.data(), bytes.size()));
  // Digests are compared as plain text, so the expected digest has to be in upper case too.
  for (char& c : hex) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return hex;
}

bool IsAcceptedHelper(std::string_view bytes, std::string_view expectedDigest) {
  return !bytes.empty() && bytes.size() <= kMaxHelperBytes && HelperDigestOf(bytes) == expectedDigest;
}

std::u16string PinnedHelperPath(std::string_view digest) {
  std::u16string path = kHelperPathPrefix;
  path.append(digest.begin(), digest.end());
  path += u'/';
  path += kHelperFileName;
  return path;
}

bool IsAcceptedHelperRedirect(std::u16string_view location) {
  const std::u16string_view prefix = kHelperPathPrefix;
  const std::u16string suffix = std::u16string(u"/") + kHelperFileName;
  // 47 is the shortest possible target: 31 units of prefix, a segment of 1 and 15 units of suffix.
  if (location.size() < 47 || location.size() > kMaxLocationUnits) return false;
  if (location.substr(0, prefix.size()) != prefix) return false;
  // Keeps prefix and suffix from overlapping, so the length worked out for the segment below is at
  // least 1 and cannot wrap around.
  if (location.size() < prefix.size() + suffix.size() + 1) return false;
  if (location.substr(location.size() - suffix.size()) != suffix) return false;
  const std::u16string_view segment = location.substr(prefix.size(), location.size() - prefix.size() - suffix.size());
  if (segment.empty() || !IsAsciiLetterOrDigit(segment.front())) return false;
  for (char16_t c : segment) {
    // A slash is not in the set, so the segment stays one path level, and with a letter or digit
    // in front it cannot be "..". A segment such as "1.4.2" passes; "a/b" and "a%2Fb" do not.
    if (!IsAsciiLetterOrDigit(c) && c != u'+' && c != u'-' && c != u'.' && c != u'_') return false;
  }
  return true;
}

std::optional<std::string> DownloadHelper(std::u16string_view host, std::string_view expectedDigest,
                                          const std::atomic<bool>* stop) {
  std::uint32_t error = 0;
  // The session is declared before the connection and so is destroyed after it.
  std::unique_ptr<platform::HttpSession> session =
      platform::HttpSession::Open(platform::HttpProxyMode::System, kDownloadUserAgent, error);
  if (!session || !session->SetTimeouts(kDownloadTimeouts, error)) return std::nullopt;
  std::unique_ptr<platform::HttpConnection> connection = session->Connect(host, kDownloadPort, error);
  if (!connection) return std::nullopt;
  FetchContext context{*connection, expectedDigest, stop};
  std::optional<std::string> body = Fetch(context, kLatestHelperPath, true);
  // Tried after any failure of the first fetch, a rejected redirect or a digest mismatch included.
  // This path already names the digest, so no redirect is accepted, and its body gets a fresh 15
  // seconds.
  if (!body) body = Fetch(context, PinnedHelperPath(expectedDigest), false);
  return body;
}

}  // namespace lumora
