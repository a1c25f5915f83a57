// The helper protocol's messages: the request header and bodies, the replies, and the log
// frame, with every field limit. Each exchange is one request frame from the addon, then two
// frames back from the helper: the log frame, then the response frame. A request the helper
// rejects is answered with an empty response frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "helper/wire.h"
#include "service/bilibili_login.h"
#include "service/remote_tracks.h"
#include "transport/media_transport.h"

namespace lumora {

enum class HelperRequestKind : std::uint32_t {
  Ready = 1,
  SignIn = 2,
  Tracks = 3,
  RangeRead = 4,
};

// Field limits, checked by the reading end before anything is copied.
inline constexpr std::size_t kWireQrKeyUnits = 128;
inline constexpr std::size_t kWireVideoIdBytes = 12;
inline constexpr std::size_t kWireCookieUnits = 4096;
inline constexpr std::uint32_t kWireMaxPreferredHeight = 1080;
inline constexpr std::size_t kWireUrlUnits = 8192;
inline constexpr std::size_t kWireRefererUnits = 128;
inline constexpr std::uint64_t kWireRangeSpan = 1048576;  // last - first stays below this
inline constexpr std::size_t kWireQrUrlBytes = 271;
inline constexpr std::size_t kWireUserNameBytes = 400;
inline constexpr std::size_t kWireHeightsCount = 1080;
inline constexpr std::size_t kWireContentRangeUnits = 128;
inline constexpr std::size_t kWireRangeBodyBytes = 1048576;
inline constexpr std::size_t kLogFrameEntries = 32;
inline constexpr std::size_t kLogEntryTextBytes = 255;

// One decoded request, as the helper serves it. Only the fields of its kind are set.
struct HelperRequest {
  HelperRequestKind kind = HelperRequestKind::Ready;
  std::int32_t route = 0;
  // SignIn: empty asks for a new QR code, else the key to poll.
  std::u16string qrKey;
  // Tracks.
  std::string videoId;
  std::uint32_t part = 0;
  std::u16string cookie;
  std::uint32_t preferredHeight = 0;
  // RangeRead.
  std::u16string url;
  std::u16string referer;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// ---- Addon side: requests out, replies in ----------------------------------------------------

WireBytes EncodeReadyRequest(std::int32_t route);
WireBytes EncodeSignInRequest(std::int32_t route, std::u16string_view qrKey);
WireBytes EncodeTracksRequest(std::int32_t route, std::string_view videoId, std::uint32_t part,
                              std::u16string_view cookie, std::uint32_t preferredHeight);
WireBytes EncodeRangeReadRequest(std::int32_t route, std::u16string_view url, std::u16string_view referer,
                                 std::uint64_t first, std::uint64_t last);

// True only for a payload that is exactly the u32 value 1.
bool DecodeReadyResponse(std::span<const std::uint8_t> payload);

// The sign-in record; state Failed with every other field empty when the reply is malformed
// (including the empty response) or its state is above 4.
BilibiliLogin DecodeSignInResponse(std::span<const std::uint8_t> payload);

// The tracks reply. `status` gets the HTTP status it opens with (0 when even that is missing).
// Tracks only when the record is complete, its `heights` are 1 to 1,080 strictly descending
// non-zero values below 1,081 that hold `height`, the payload ends with it, and the tracks pass
// the validity check.
std::optional<RemoteTracks> DecodeTracksResponse(std::span<const std::uint8_t> payload, std::uint32_t& status);

// The outcome fields a range-read reply carries (stage "none", elapsed 0); empty when the
// reply is malformed or its body is longer than 1 MiB.
std::optional<folio_browser::MediaOutcome> DecodeRangeReadResponse(std::span<const std::uint8_t> payload);

struct HelperLogLine {
  std::uint32_t level = 0;
  std::string text;
};

// The log frame's entries, oldest first: at most 32; decoding stops at a malformed entry or
// one whose text is 256 bytes or longer (the entries before it are kept).
std::vector<HelperLogLine> DecodeLogFrame(std::span<const std::uint8_t> payload);

// ---- Helper side: requests in, replies out ---------------------------------------------------

// The request with every helper-side check applied (header, route, kind, field limits, reading
// to the end, and the per-kind rules); empty when it is to be answered with the empty response.
std::optional<HelperRequest> DecodeHelperRequest(std::span<const std::uint8_t> payload);

WireBytes EncodeReadyResponse();
WireBytes EncodeSignInResponse(const BilibiliLogin& login);
WireBytes EncodeTracksResponse(std::uint32_t status, const std::optional<RemoteTracks>& tracks);
WireBytes EncodeRangeReadResponse(const folio_browser::MediaRead& read);
// The same response without its body, which follows these fields on the wire.
WireBytes EncodeRangeReadFields(const folio_browser::MediaRead& read);

// Appends one log frame entry: level, byte count, text.
void AppendLogEntry(WireBytes& frame, std::uint32_t level, std::string_view text);

// The referer rule of range reads: the web origin and "/video/BV" at least, no line breaks.
bool IsAcceptedRangeReferer(std::u16string_view referer);

}  // namespace lumora
