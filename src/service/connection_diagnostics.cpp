/*
 * Logs how a request's connection looked and, for a 412, why the service refused it.
 * DescribeConnection reads the addresses and version from the exchange and lets the small helpers
 * turn them into fixed words and a hash. Only for a 412 does it go on to RejectionCode, which
 * reads the body and passes it to ParseRejectionCode. Details that cannot be read become
 * "unavailable", a zero tag or an omitted line rather than an error.
 */
#include "service/connection_diagnostics.h"

#include <cmath>

#include "base/log.h"
#include "json/json.h"
#include "platform/service_http.h"
#include "service/service_get.h"

namespace lumora {
namespace {

constexpr std::size_t kVersionBufferUnits = 16;
constexpr std::size_t kContentTypeBufferUnits = 96;
constexpr std::u16string_view kJsonType = u"application/json";
constexpr double kRejectionCodeLimit = 1000000;

}  // namespace

// The multiplication wraps modulo 2^32, as unsigned arithmetic defines. Equal addresses give equal
// tags, but equal tags do not prove equal addresses.
std::uint32_t PeerTag(const std::vector<std::uint8_t>& address) {
  if (address.empty()) return 0;
  std::uint32_t hash = 2166136261u;
  for (std::uint8_t byte : address) {
    hash ^= byte;
    hash *= 16777619u;
  }
  return hash;
}

const char* AddressKind(const std::vector<std::uint8_t>& address) {
  if (address.size() == 4) return address[0] == 127 ? "ipv4-loopback" : "ipv4";
  if (address.size() == 16) {
    bool loopback = address[15] == 1;
    for (std::size_t i = 0; i < 15 && loopback; ++i) loopback = address[i] == 0;
    return loopback ? "ipv6-loopback" : "ipv6";
  }
  return "unavailable";
}

// Matches whole texts, so "HTTP/1.0" and an empty text both give "other"; only a null pointer
// means that no version was available.
const char* ProtocolWord(const std::u16string* version) {
  if (version == nullptr) return "unavailable";
  if (*version == u"HTTP/1.1") return "1.1";
  if (*version == u"HTTP/2" || *version == u"HTTP/2.0") return "2";
  if (*version == u"HTTP/3" || *version == u"HTTP/3.0") return "3";
  return "other";
}

std::optional<std::int32_t> ParseRejectionCode(std::string_view body) {
  try {
    const json::Value document = json::Parse(body);
    const json::Value* code = json::Find(document, "code");
    if (code == nullptr || !code->is_number()) return std::nullopt;
    const double value = code->get<double>();
    // Written as a negated range test so that NaN fails too. The limit also keeps the cast below
    // within 32 bits: -412.0 becomes -412, while 1.5 is refused.
    if (!(value >= -kRejectionCodeLimit && value <= kRejectionCodeLimit) || std::trunc(value) != value)
      return std::nullopt;
    return static_cast<std::int32_t>(value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::int32_t> RejectionCode(platform::ServiceHttpExchange& exchange) {
  std::u16string type;
  // Only the start is compared, so "application/json; charset=utf-8" passes.
  if (!exchange.ContentType(kContentTypeBufferUnits, type) || type.substr(0, kJsonType.size()) != kJsonType)
    return std::nullopt;
  std::uint32_t length = 0;
  if (!exchange.ContentLength(length) || length < 1 || length > kRejectionBodyLimit) return std::nullopt;
  std::string body(length, '\0');
  std::size_t filled = 0;
  // A read may deliver less than asked: with 300 bytes expected and 200 received, the next one
  // asks for 100 at offset 200. A read of zero bytes gives up, or the loop would never end.
  while (filled < length) {
    std::size_t count = 0;
    std::uint32_t error = 0;
    if (exchange.Read(body.data() + filled, length - filled, count, error) != platform::ServiceHttpRead::Data ||
        count == 0)
      return std::nullopt;
    filled += count;
  }
  return ParseRejectionCode(body);
}

std::uint32_t DescribeConnection(platform::ServiceHttpExchange& exchange, const char* operation, std::int32_t route,
                                 std::uint32_t status) {
  std::vector<std::uint8_t> local, remote;
  // After a failure neither list is relied on; clearing both makes the line say "unavailable" with
  // a tag of 0.
  if (!exchange.Addresses(local, remote)) local.clear(), remote.clear();
  const std::uint32_t tag = PeerTag(remote);
  std::u16string version;
  const bool haveVersion = exchange.Version(kVersionBufferUnits, version);
  LogPrint(kLogInfo, "connection operation=%s route=%s http=%lu protocol=%s local=%s peer=%s peer_tag=%08x",
           operation, ServiceRouteName(route), static_cast<unsigned long>(status),
           ProtocolWord(haveVersion ? &version : nullptr), AddressKind(local), AddressKind(remote), tag);
  // Comes after the connection line, so that line is written even when the body cannot be read.
  if (status == kRejectionStatus) {
    if (const std::optional<std::int32_t> code = RejectionCode(exchange))
      LogPrint(kLogFailure, "bilibili operation=%s stage=rejected http=412 code=%d", operation, *code);
  }
  return tag;
}

}  // namespace lumora
