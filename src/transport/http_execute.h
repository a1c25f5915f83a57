// One HTTPS GET for a transport worker: the catalog and media rules, a hard deadline, the
// cancellation checks between steps, and an outcome that names the step that failed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/http_client.h"
#include "transport/media_transport.h"

namespace folio_browser {

inline constexpr std::size_t kCatalogBodyLimit = 2097152;
inline constexpr std::size_t kCatalogReadChunk = 8192;
inline constexpr std::size_t kRangeBodyLimit = 1048576;
inline constexpr std::size_t kHeaderBufferBytes = 256;
inline constexpr std::size_t kMediaUrlLimit = 8192;
inline constexpr std::uint16_t kHttpsPort = 443;
inline constexpr char16_t kUserAgent[] = u"LumoraGuide/2.0";
inline constexpr lumora::platform::HttpTimeouts kSessionTimeouts{3000, 3000, 5000, 5000};

// A worker's two sessions, opened on first need and kept for the worker's life.
struct WorkerSessions {
  std::unique_ptr<lumora::platform::HttpSession> directSession;
  std::unique_ptr<lumora::platform::HttpSession> proxySession;
};

// Runs one request. Network and protocol failures end in the outcome, never in an exception.
MediaOutcome Execute(const MediaTransport& transport, const MediaRead& request, WorkerSessions& sessions);

// The media URL policy: HTTPS on port 443 to a host under the media host suffix, without user
// information, fragments, backslashes or line breaks, at most 8,192 characters.
bool IsAllowedMediaUrl(std::u16string_view url);

struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t total = 0;
};

// "bytes FIRST-LAST/TOTAL" with 1 to 16 digits per field, each below 2^53.
std::optional<ContentRange> ParseContentRange(std::u16string_view value);
// Parsed, starting at the requested first byte, not past the requested last byte, and inside
// the total.
std::optional<ContentRange> ValidateContentRange(std::u16string_view value, std::uint64_t requestFirst,
                                                 std::uint64_t requestLast);

}  // namespace folio_browser
