// One call to the video service's web API: a single HTTPS GET that returns a JSON object, with
// the session cookie jar that the sign-in fills and later requests send. Every call opens and
// closes its own connection; nothing is kept between calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace lumora {

namespace platform {
class ServiceHttpExchange;
}

inline constexpr char16_t kServiceUserAgent[] =
    u"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 "
    u"Safari/537.36";
inline constexpr int kServiceResolveTimeoutMs = 3000;
inline constexpr int kServiceConnectTimeoutMs = 3000;
inline constexpr int kServiceSendTimeoutMs = 4000;
inline constexpr int kServiceReceiveTimeoutMs = 4000;
inline constexpr std::uint16_t kServicePort = 443;
inline constexpr std::uint64_t kServiceBodyDeadlineMs = 6000;
inline constexpr std::size_t kServiceReadChunk = 4096;
inline constexpr std::size_t kServiceBodyLimit = 1048576;
inline constexpr std::uint32_t kSetCookieHeaderLimit = 16;
inline constexpr std::size_t kSetCookieBufferBytes = 9216;
inline constexpr std::size_t kCookieValueLimit = 4096;

// Host names and the web origin of the video service (build-time values), as UTF-16.
std::u16string ServiceApiHost();
std::u16string ServicePassportHost();
std::u16string ServiceWebOrigin();
// The web origin followed by "/": the referer of the account and sign-in calls.
std::u16string ServiceRootReferer();

// Log word of a route: "direct" for 1, "system-proxy" for anything else.
const char* ServiceRouteName(std::int32_t route);

// The session cookies, in this fixed slot order. A slot is empty or holds a valid value.
struct CookieJar {
  static constexpr std::size_t kSlots = 4;
  static constexpr std::array<std::u16string_view, kSlots> kNames = {u"SESSDATA", u"DedeUserID",
                                                                     u"DedeUserID__ckMd5", u"bili_jct"};
  std::array<std::u16string, kSlots> values;

  // Stores `value` when `name` is one of the four names (case-sensitive) and the value is
  // valid; does nothing otherwise.
  void Set(std::u16string_view name, std::u16string_view value);
  const std::u16string& Session() const { return values[0]; }
  // "NAME=VALUE; ..." over the non-empty slots in slot order; empty when SESSDATA is empty.
  std::u16string FormatHeader() const;
};

// 1 to 4,096 units, each an ASCII letter or digit or one of "%._,:~+=/-".
bool IsValidCookieValue(std::u16string_view value);
// One Set-Cookie header text: the part before the first ';', split at its first '='.
void CaptureSetCookie(CookieJar& jar, std::u16string_view header);
// Up to 16 Set-Cookie headers of the response, in header order, each read into a buffer of
// 9,216 bytes; stops at the first one that is missing or does not fit.
void CaptureSetCookies(CookieJar& jar, platform::ServiceHttpExchange& exchange);

// One blocking GET on `host` (port 443). `route` 1 connects directly, any other value through
// the system's proxy. `cookie` is sent only to the API host. `jar`, when given, receives the
// Set-Cookie headers of a 200 response; `status`, when given, the HTTP status of a response
// other than 200 (left alone otherwise). Every failure is logged once and returns nothing.
// A body that is not valid UTF-8 is read with replacement characters, as a Windows
// conversion would.
std::optional<json::Value> ServiceGet(const char* operation, std::u16string_view host, std::u16string_view path,
                                      std::u16string_view referer, std::int32_t route, std::u16string_view cookie,
                                      CookieJar* jar = nullptr, std::uint32_t* status = nullptr);

}  // namespace lumora
