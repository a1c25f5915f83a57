/*
 * Performs one blocking HTTPS GET and turns the body into a JSON object. ServiceGet checks the
 * cookie, opens the exchange, tests the status, fills the jar and then reads the body in chunks
 * under a size and a time limit; ParseObject repairs bad UTF-8 before it parses. Response cookies
 * travel through CaptureSetCookies and CaptureSetCookie into CookieJar::Set, where names and
 * values are checked, and FormatHeader turns the jar back into a request header.
 */
#include "service/service_get.h"

#include <chrono>
#include <cstring>

#include "base/log.h"
#include "lumora/build_config.h"
#include "platform/service_http.h"
#include "service/connection_diagnostics.h"

namespace lumora {
namespace {

using Clock = std::chrono::steady_clock;

std::u16string WidenAscii(const char* text) {
  std::u16string wide;
  // Going through unsigned char keeps a byte above 0x7F from being sign-extended to 0xFFxx where
  // char is signed.
  for (const char* p = text; *p; ++p) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  return wide;
}

// Semicolons, spaces and control characters are left out, so a stored value can end neither its
// pair nor the header line when FormatHeader joins the slots.
bool IsCookieUnit(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return true;
  return std::u16string_view(u"%._,:~+=/-").find(c) != std::u16string_view::npos;
}

const char* StageOf(platform::ServiceHttpStep step) {
  using platform::ServiceHttpStep;
  switch (step) {
    case ServiceHttpStep::OpenSession: return "open-session";
    case ServiceHttpStep::SetTimeouts: return "set-timeouts";
    case ServiceHttpStep::Connect: return "connect";
    case ServiceHttpStep::OpenRequest: return "open-request";
    case ServiceHttpStep::SetOptions: return "set-options";
    case ServiceHttpStep::Send: return "send";
    case ServiceHttpStep::ReceiveHeaders: return "receive-headers";
    case ServiceHttpStep::StatusHeader: return "status-header";
  }
  return "send";
}

// Bytes that are not UTF-8 become U+FFFD, as the Windows conversion does, so that one bad
// byte in a name does not cost the whole document.
std::string ReplaceInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // A length of 0 marks a byte that cannot start a sequence: a stray continuation byte, C0, C1,
    // or F5 and above. low and high bound the second byte only; they shut out overlong forms (E0,
    // F0), surrogates (ED) and values above U+10FFFF (F4).
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    std::size_t good = length == 0 ? 0 : 1;
    while (good > 0 && good < length && i + good < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + good]);
      if (good == 1 ? (next < low || next > high) : (next & 0xC0) != 0x80) break;
      ++good;
    }
    if (length != 0 && good == length) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      // One U+FFFD replaces the whole prefix that fitted, and the byte that broke it is examined
      // again as a lead. E2 82 41 gives good = 2, one U+FFFD and then "A"; a lone FF gives good =
      // 0 and still skips one byte, so the loop cannot stall.
      out.append("\xEF\xBF\xBD");
      i += good == 0 ? 1 : good;
    }
  }
  return out;
}

std::optional<json::Value> ParseObject(std::string_view body) {
  if (body.empty()) return std::nullopt;
  try {
    json::Value value = json::Parse(ReplaceInvalidUtf8(body));
    // A valid array or scalar is turned away as well, so callers can look up members without
    // testing the type.
    if (!value.is_object()) return std::nullopt;
    return value;
  } catch (const json::Error&) {
    return std::nullopt;
  }
}

bool HasLineBreakOrNull(std::u16string_view text) {
  for (char16_t c : text)
    if (c == u'\r' || c == u'\n' || c == 0) return true;
  return false;
}

}  // namespace

std::u16string ServiceApiHost() { return WidenAscii(build_config::kApiHost); }
std::u16string ServicePassportHost() { return WidenAscii(build_config::kPassportHost); }
std::u16string ServiceWebOrigin() { return WidenAscii(build_config::kWebOrigin); }
std::u16string ServiceRootReferer() { return ServiceWebOrigin() + u"/"; }

const char* ServiceRouteName(std::int32_t route) { return route == 1 ? "direct" : "system-proxy"; }

bool IsValidCookieValue(std::u16string_view value) {
  if (value.empty() || value.size() > kCookieValueLimit) return false;
  for (char16_t c : value)
    if (!IsCookieUnit(c)) return false;
  return true;
}

void CookieJar::Set(std::u16string_view name, std::u16string_view value) {
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    if (name == kNames[slot]) {
      // An invalid or empty value leaves the slot as it was, so Set can replace a cookie but not
      // clear one.
      if (IsValidCookieValue(value)) values[slot] = value;
      return;
    }
  }
}

std::u16string CookieJar::FormatHeader() const {
  std::u16string header;
  if (Session().empty()) return header;
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    if (values[slot].empty()) continue;
    if (!header.empty()) header.append(u"; ");
    header.append(kNames[slot]).append(u"=").append(values[slot]);
  }
  return header;
}

void CaptureSetCookie(CookieJar& jar, std::u16string_view header) {
  // Without a ';', find returns npos and substr takes the whole header. "SESSDATA=a=b; Path=/" is
  // cut to "SESSDATA=a=b" and stored as "a=b", because only the first '=' splits.
  const std::u16string_view pair = header.substr(0, header.find(u';'));
  const std::size_t equals = pair.find(u'=');
  if (equals == std::u16string_view::npos || equals == 0) return;
  jar.Set(pair.substr(0, equals), pair.substr(equals + 1));
}

void CaptureSetCookies(CookieJar& jar, platform::ServiceHttpExchange& exchange) {
  std::u16string header;
  for (std::uint32_t index = 0; index < kSetCookieHeaderLimit; ++index) {
    if (!exchange.SetCookie(index, kSetCookieBufferBytes, header)) return;
    CaptureSetCookie(jar, header);
  }
}

std::optional<json::Value> ServiceGet(const char* operation, std::u16string_view host, std::u16string_view path,
                                      std::u16string_view referer, std::int32_t route, std::u16string_view cookie,
                                      CookieJar* jar, std::uint32_t* status) {
  const Clock::time_point start = Clock::now();
  std::uint32_t http = 0;
  // Captures http by reference, so the log shows 0 until a response status has arrived.
  auto fail = [&](const char* stage, std::uint32_t error) -> std::optional<json::Value> {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    LogPrint(kLogFailure, "bilibili operation=%s stage=%s route=%s http=%lu winhttp=%lu elapsed_ms=%llu", operation,
             stage, ServiceRouteName(route), static_cast<unsigned long>(http), static_cast<unsigned long>(error),
             static_cast<unsigned long long>(elapsed));
    return std::nullopt;
  };

  // For another host the cookie is dropped silently and the request still goes out.
  const bool sendCookie = !cookie.empty() && host == ServiceApiHost();
  // A line break would let the cookie write headers of its own.
  if (sendCookie && HasLineBreakOrNull(cookie)) return fail("invalid-cookie", 0);
  std::u16string headers = u"Accept: application/json\r\nCache-Control: no-cache\r\n";
  if (sendCookie) headers.append(u"Cookie: ").append(cookie).append(u"\r\n");

  platform::ServiceHttpRequest request;
  request.userAgent = kServiceUserAgent;
  request.direct = route == 1;
  request.resolveTimeoutMs = kServiceResolveTimeoutMs;
  request.connectTimeoutMs = kServiceConnectTimeoutMs;
  request.sendTimeoutMs = kServiceSendTimeoutMs;
  request.receiveTimeoutMs = kServiceReceiveTimeoutMs;
  request.host = host;
  request.port = kServicePort;
  request.path = path;
  request.referer = referer;
  request.headers = headers;

  platform::ServiceHttpStep failed{};
  std::uint32_t error = 0;
  const auto exchange = platform::ServiceHttpExchange::Open(request, failed, error);
  if (!exchange) return fail(StageOf(failed), error);
  http = exchange->Status();

  // Comes before the status test, so that rejected responses are described too.
  if (std::strcmp(operation, "video-view") == 0 ||
      (std::strcmp(operation, "play-url") == 0 && http == kRejectionStatus))
    DescribeConnection(*exchange, operation, route, http);

  if (http != 200) {
    if (status) *status = http;
    return fail("http-status", 0);
  }

  // Runs before the body is read, so the jar may have changed even when the call later fails on
  // the body or the JSON.
  if (jar) CaptureSetCookies(*jar, *exchange);
  // The clock starts after the headers, so connecting and sending do not use up this time. It is
  // compared only between reads and does not interrupt a Read that blocks.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kServiceBodyDeadlineMs);
  std::string body;
  char chunk[kServiceReadChunk];
  for (;;) {
    std::size_t count = 0;
    const platform::ServiceHttpRead read = exchange->Read(chunk, sizeof chunk, count, error);
    if (read == platform::ServiceHttpRead::Failed) return fail("read-body", error);
    if (read == platform::ServiceHttpRead::End) count = 0;
    // Tested before the append, so body never grows past the limit; exactly 1,048,576 bytes still
    // pass.
    if (body.size() + count > kServiceBodyLimit) return fail("body-limit", 0);
    if (count == 0) break;
    body.append(chunk, count);
    // Also applies to the last chunk: if it arrives at or after the deadline the call fails, even
    // when only the end mark was left to read.
    if (Clock::now() >= deadline) return fail("deadline", 0);
  }

  std::optional<json::Value> object = ParseObject(body);
  if (!object) return fail("invalid-json", 0);
  return object;
}

}  // namespace lumora
