// The service's JSON envelope around one ServiceGet: {"code": 0, "data": {...}}.
//
// Member access in the whole service client follows one rule: a missing member yields its
// default, a member present with another JSON type throws json::Error, which ends the whole
// request (the helper's loop ends on it).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "json/json.h"
#include "service/service_get.h"

namespace lumora {

// The response's "data" object, or nothing (logged) when the call failed, "code" is missing
// or not exactly 0, or "data" is missing.
std::optional<json::Value> ServiceCall(const char* operation, std::u16string_view host, std::u16string_view path,
                                       std::u16string_view referer, std::int32_t route, std::u16string_view cookie,
                                       CookieJar* jar = nullptr, std::uint32_t* status = nullptr);

// The integer rule: a number above 0, at most 2^53 - 1, without a fractional part; else 0.
std::uint64_t ServiceInteger(double value);

// A string member (default empty) as UTF-16.
std::u16string ServiceString(const json::Value& object, std::string_view name);

}  // namespace lumora
