/*
 * Carries out one GET from URL check to body and reports how it ended. Execute applies the catalog
 * or media URL policy, picks or opens the worker's session, sends the request and then reads
 * either a JSON document of unknown length or a byte range whose length comes from the validated
 * Content-Range header. Between the blocking steps, and inside them through a callback, it tests
 * the deadline and whether the transport's generation still equals the request's. Every failure
 * goes through one lambda that records the stage name and drops the body.
 */
#include "transport/http_execute.h"

#include <chrono>
#include <string>

#include "base/numbers.h"
#include "lumora/build_config.h"
#include "transport/catalog_url.h"

namespace folio_browser {

namespace {

using Clock = std::chrono::steady_clock;
using lumora::platform::HttpHeader;
using lumora::platform::HttpReadResult;
using lumora::platform::HttpStepResult;

// Keeping fields below 2^53 means that adding 1 to a difference of two of them cannot wrap in 64
// bits.
constexpr std::uint64_t kFieldLimit = 1ull << 53;

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// 1 to 16 digits, below 2^53.
std::optional<std::uint64_t> ParseField(std::u16string_view text) { return lumora::ParseDigits(text, kFieldLimit - 1, 16); }

std::u16string Decimal(std::uint64_t value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

}  // namespace

// For "bytes 0-99/1000" the dash is at 7 and the slash at 10, so the fields are "0", "99" and
// "1000". An unknown total, written "*", is not a number and makes the whole value invalid.
std::optional<ContentRange> ParseContentRange(std::u16string_view value) {
  constexpr std::u16string_view kPrefix = u"bytes ";
  if (!StartsWith(value, kPrefix)) return std::nullopt;
  const std::size_t dash = value.find(u'-');
  const std::size_t slash = value.find(u'/');
  if (dash == std::u16string_view::npos || slash == std::u16string_view::npos || dash > slash || dash < kPrefix.size())
    return std::nullopt;
  const auto first = ParseField(value.substr(kPrefix.size(), dash - kPrefix.size()));
  const auto last = ParseField(value.substr(dash + 1, slash - dash - 1));
  const auto total = ParseField(value.substr(slash + 1));
  if (!first || !last || !total) return std::nullopt;
  return ContentRange{*first, *last, *total};
}

std::optional<ContentRange> ValidateContentRange(std::u16string_view value, std::uint64_t requestFirst,
                                                 std::uint64_t requestLast) {
  const auto range = ParseContentRange(value);
  if (!range) return std::nullopt;
  // A shorter answer is fine, a shifted one is not: for a request of 100-199, "bytes 100-149/150"
  // passes because 149 is the last byte of 150, while "bytes 101-199/500" fails. Callers must
  // therefore take the length from the returned range, not from the request.
  if (range->first != requestFirst || range->last < range->first || range->last > requestLast ||
      range->last >= range->total)
    return std::nullopt;
  return range;
}

bool IsAllowedMediaUrl(std::u16string_view url) {
  if (url.size() > kMediaUrlLimit) return false;
  // No control character at all: WinHTTP checks the counted URL but connects to a NUL-terminated
  // host name, and CR or LF would end the request line.
  for (char16_t c : url)
    if (c < 0x20 || c == u'\\' || c == u'#') return false;
  lumora::platform::HttpUrlParts parts;
  std::uint32_t error = 0;
  if (!lumora::platform::CrackHttpUrl(url, parts, error)) return false;
  // User information is refused along with other schemes and ports; the host is judged separately
  // below, on the parsed name rather than on the URL text.
  if (parts.scheme != lumora::platform::kHttpSchemeHttps || parts.port != kHttpsPort || !parts.userName.empty() ||
      !parts.password.empty())
    return false;
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
  std::u16string host = parts.host;
  // Host names ignore case, so both host and suffix are lowered before they are compared.
  for (char16_t& c : host) c = lower(c);
  std::u16string suffix;
  for (const char* p = lumora::build_config::kMediaHostSuffix; *p; ++p)
    suffix.push_back(lower(static_cast<char16_t>(static_cast<unsigned char>(*p))));
  // The host must be longer than the suffix, so the bare suffix does not match, and an empty
  // suffix refuses every host instead of accepting all.
  return !suffix.empty() && host.size() > suffix.size() && host.substr(host.size() - suffix.size()) == suffix;
}

MediaOutcome Execute(const MediaTransport& transport, const MediaRead& request, WorkerSessions& sessions) {
  using namespace lumora::platform;
  const Clock::time_point start = Clock::now();
  // One deadline covers the whole request, so time spent connecting leaves less for the body. The
  // session timeouts bound single steps only.
  const Clock::time_point deadline = start + transport.Deadline();
  MediaOutcome outcome;

  // Cancelling raises the transport's generation, so a request carrying an older number counts as
  // cancelled without being touched itself.
  auto cancelled = [&] { return transport.CurrentGeneration() != request.generation; };
  // The stopping test: nullptr while the request may go on.
  auto stopStage = [&]() -> const char* {
    if (cancelled()) return "cancelled";
    if (Clock::now() > deadline) return "deadline";
    return nullptr;
  };
  const HttpStopTest stopTest = [&] { return stopStage() != nullptr; };
  // Moves the outcome out, so each call must be returned at once. Fields set earlier, such as
  // status, httpStatus, received and contentRange, survive for diagnosis; status is kStatusFailed
  // unless a caller changed it first.
  auto fail = [&](const char* stage, std::uint32_t error) {
    outcome.stage = stage;
    outcome.winhttpError = error;
    outcome.elapsedMs =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    outcome.body = {};
    return std::move(outcome);
  };
  // After an interrupted wait the stopping test has already said stop.
  auto failStopped = [&] {
    const char* stage = stopStage();
    return fail(stage ? stage : "cancelled", 0);
  };

  // A request that went stale before it started ends here, with no network traffic.
  if (cancelled()) return fail("cancelled", 0);

  const bool policyOk = request.catalog ? lumora::IsCatalogUrl(request.url) : IsAllowedMediaUrl(request.url);
  if (!policyOk) return fail("url-policy", 0);

  std::uint32_t error = 0;
  HttpUrlParts parts;
  if (!CrackHttpUrl(request.url, parts, error)) return fail("parse-url", error);
  const std::u16string objectName = parts.path + parts.extra;

  // Catalog requests use the system proxy session whatever the route is; the route matters for
  // media only.
  const bool direct = !request.catalog && transport.route == Direct;
  std::unique_ptr<HttpSession>& session = direct ? sessions.directSession : sessions.proxySession;
  if (!session) {
    std::unique_ptr<HttpSession> opened =
        HttpSession::Open(direct ? HttpProxyMode::None : HttpProxyMode::System, kUserAgent, error);
    if (!opened) return fail("open-session", error);
    if (!opened->SetTimeouts(kSessionTimeouts, error)) return fail("set-timeouts", error);
    // Stored only once the timeouts are set, so a half-prepared session is dropped and the next
    // request opens a new one.
    session = std::move(opened);
  }

  const std::unique_ptr<HttpConnection> connection = session->Connect(parts.host, kHttpsPort, error);
  if (!connection) return fail("connect", error);
  // Declared after the connection, so the request is destroyed before the connection it belongs
  // to.
  const std::unique_ptr<HttpRequest> http = connection->OpenRequest(u"GET", objectName, request.referer, true, error);
  if (!http) return fail("open-request", error);
  // The URL policy examined this URL only; a followed redirect would fetch from an address that
  // was not checked.
  if (!http->DisableCookiesAndRedirects(error)) return fail("set-options", error);

  // Both range ends are inclusive: bytes=0-1048575 asks for 1,048,576 bytes, exactly
  // kRangeBodyLimit.
  const std::u16string headers =
      request.catalog ? std::u16string(u"Accept: application/json\r\nCache-Control: no-cache\r\n")
                      : u"Range: bytes=" + Decimal(request.first) + u"-" + Decimal(request.last) + u"\r\n";

  if (const char* stage = stopStage()) return fail(stage, 0);
  switch (http->Send(headers, error, stopTest)) {
    case HttpStepResult::Done: break;
    case HttpStepResult::Interrupted: return failStopped();
    case HttpStepResult::Failed: return fail("send", error);
  }
  if (const char* stage = stopStage()) return fail(stage, 0);
  switch (http->ReceiveResponse(error, stopTest)) {
    case HttpStepResult::Done: break;
    case HttpStepResult::Interrupted: return failStopped();
    case HttpStepResult::Failed: return fail("receive-headers", error);
  }
  std::uint32_t statusCode = 0;
  if (!http->QueryNumber(HttpHeader::StatusCode, statusCode, error)) return fail("status-header", error);
  outcome.httpStatus = statusCode;

  if (request.catalog) {
    if (statusCode != 200) {
      // Only 404 keeps a meaning of its own for catalog callers; other codes become 502, with the
      // server's code still in httpStatus.
      outcome.status = statusCode == 404 ? kStatusNotFound : kStatusFailed;
      return fail("http-status", 0);
    }
    std::u16string contentType;
    if (!http->QueryText(HttpHeader::ContentType, kHeaderBufferBytes, contentType, error) ||
        !StartsWith(contentType, u"application/json"))
      return fail("content-type", 0);
    std::vector<std::uint8_t> body;
    std::size_t size = 0;
    for (;;) {
      if (const char* stage = stopStage()) return fail(stage, 0);
      // Keeps a full chunk of room behind the data: after 5,000 bytes the buffer grows to 13,192
      // and the next read lands at offset 5,000.
      body.resize(size + kCatalogReadChunk);
      std::size_t count = 0;
      switch (http->Read(body.data() + size, kCatalogReadChunk, count, error, stopTest)) {
        case HttpReadResult::Failed:
        case HttpReadResult::Truncated:  // a document cut short is no document
          return fail("read-body", error);
        case HttpReadResult::Interrupted:
          // No data was added, so the stop test at the top of the loop decides how the request
          // ends.
          continue;
        case HttpReadResult::End:
          // Cuts off the unused chunk, which would otherwise follow the JSON as zero bytes.
          body.resize(size);
          outcome.status = kStatusCatalogOk;
          outcome.body = std::move(body);
          return outcome;
        case HttpReadResult::Data:
          // Tested before the bytes are counted; a body of exactly 2,097,152 bytes still passes.
          if (size + count > kCatalogBodyLimit) return fail("body-limit", 0);
          size += count;
          break;
      }
    }
  }

  // Even 200 is a failure here: it would mean the whole file instead of the requested range.
  if (statusCode != 206) {
    outcome.status = (statusCode == 401 || statusCode == 403) ? kStatusForbidden : kStatusFailed;
    return fail("http-status", 0);
  }
  std::u16string contentRange;
  if (!http->QueryText(HttpHeader::ContentRange, kHeaderBufferBytes, contentRange, error))
    return fail("range-header", error);
  outcome.contentRange = contentRange;
  const std::optional<ContentRange> range = ValidateContentRange(contentRange, request.first, request.last);
  if (!range) return fail("range-validation", 0);
  // Inclusive ends again: 100 to 149 is 50 bytes.
  const std::uint64_t length = range->last - range->first + 1;
  if (length > kRangeBodyLimit) return fail("body-limit", 0);

  outcome.body.resize(static_cast<std::size_t>(length));
  // Each read is offered only the space that is left, so received cannot pass length and the
  // buffer needs no growth.
  while (outcome.received < length && !cancelled() && Clock::now() <= deadline) {
    std::size_t count = 0;
    const std::size_t offset = static_cast<std::size_t>(outcome.received);
    switch (http->Read(outcome.body.data() + offset, static_cast<std::size_t>(length) - offset, count, error,
                       stopTest)) {
      case HttpReadResult::Failed:
        return fail("read-body", error);
      // The loop runs only while bytes are missing, so an end seen here is an early one.
      case HttpReadResult::End:
      case HttpReadResult::Truncated:
        return fail("truncated-body", 0);
      case HttpReadResult::Interrupted:
        break;
      case HttpReadResult::Data:
        outcome.received += count;
        break;
    }
  }
  // The loop also ends on cancellation or timeout. A body that completed after the deadline is
  // rejected here as well.
  if (const char* stage = stopStage()) return fail(stage, 0);
  if (outcome.received != length) return fail("truncated-body", 0);
  outcome.status = kStatusRangeOk;
  outcome.total = range->total;
  outcome.elapsedMs =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  return outcome;
}

}  // namespace folio_browser
