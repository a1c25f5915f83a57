/*
 * Unwraps the service's JSON envelope: the response of ServiceGet goes in, and only its inner
 * object comes out. A failed transfer has already been logged by ServiceGet, so ServiceCall logs
 * envelope failures alone.
 */
#include "service/service_call.h"

#include <cmath>

#include "base/log.h"
#include "base/utf.h"

namespace lumora {

std::optional<json::Value> ServiceCall(const char* operation, std::u16string_view host, std::u16string_view path,
                                       std::u16string_view referer, std::int32_t route, std::u16string_view cookie,
                                       CookieJar* jar, std::uint32_t* status) {
  std::optional<json::Value> response = ServiceGet(operation, host, path, referer, route, cookie, jar, status);
  if (!response) return std::nullopt;
  // A missing code becomes -1 and so takes the same path as an error the service reports.
  const double code = json::NumberOr(*response, "code", -1);
  if (code != 0) {
    LogPrint(kLogFailure, "bilibili operation=%s stage=api-code http=200 code=%.0f", operation, code);
    return std::nullopt;
  }
  const json::Value* data = json::OptionalObject(*response, "data");
  if (data == nullptr) {
    LogPrint(kLogFailure, "bilibili operation=%s stage=missing-data", operation);
    return std::nullopt;
  }
  return std::move(response->at("data"));
}

std::uint64_t ServiceInteger(double value) {
  // Written as !(value > 0) so that NaN is rejected too. 12.5 fails the trunc test, and above 2^53
  // - 1 a double can no longer hold every integer.
  if (!(value > 0) || value > 9007199254740991.0 || std::trunc(value) != value) return 0;
  return static_cast<std::uint64_t>(value);
}

std::u16string ServiceString(const json::Value& object, std::string_view name) {
  // The parser accepts only valid UTF-8, so the conversion cannot fail.
  return Utf8ToUtf16(json::StringOr(object, name)).value_or(std::u16string());
}

}  // namespace lumora
