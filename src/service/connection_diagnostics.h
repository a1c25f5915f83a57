// What the log says about the connection of a refused or checked request: the protocol, the
// kind of each end's address and a tag of the peer address, never the addresses themselves;
// and for a 412 the service's rejection code from a small JSON body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

namespace platform {
class ServiceHttpExchange;
}

inline constexpr std::uint32_t kRejectionStatus = 412;
inline constexpr std::size_t kRejectionBodyLimit = 4096;

// Writes the "connection ..." line, and for a 412 with a readable code the "rejected" line.
// Returns the peer tag. Reading the rejection code consumes the response body.
std::uint32_t DescribeConnection(platform::ServiceHttpExchange& exchange, const char* operation, std::int32_t route,
                                 std::uint32_t status);

// The "code" of a JSON body with Content-Type "application/json..." and a Content-Length of
// 1 to 4,096, when it is an integer within +-1,000,000.
std::optional<std::int32_t> RejectionCode(platform::ServiceHttpExchange& exchange);
// The same rule on body bytes already read.
std::optional<std::int32_t> ParseRejectionCode(std::string_view body);

// 32-bit FNV-1a of the address bytes; 0 for none.
std::uint32_t PeerTag(const std::vector<std::uint8_t>& address);
// "ipv4-loopback", "ipv4", "ipv6-loopback", "ipv6" or "unavailable".
const char* AddressKind(const std::vector<std::uint8_t>& address);
// "1.1", "2", "3" or "other" for a version text; "unavailable" when there is none.
const char* ProtocolWord(const std::u16string* version);

}  // namespace lumora
