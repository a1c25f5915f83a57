/*
 * Translates each helper request and reply between structs and payload bytes, for both ends of the
 * pipe. Encoders write fields in a fixed order without checking limits; the matching decoder reads
 * the same order and applies the limits, so the two must change together. Decoders mostly read all
 * fields first and then ask the reader once whether everything fitted and nothing was left over.
 * Requests share a kind and route header, which DecodeHelperRequest checks before it picks the
 * body decoder.
 */
#include "helper/wire_messages.h"

#include <algorithm>

#include "lumora/build_config.h"

namespace lumora {
namespace {

bool HasLineBreak(std::u16string_view text) { return text.find_first_of(u"\r\n") != std::u16string_view::npos; }

// The web origin and "/video/BV": 33 units with the production origin.
std::u16string RefererPrefix() {
  std::u16string prefix;
  for (const char* c = build_config::kWebOrigin; *c != '\0'; ++c) prefix.push_back(static_cast<char16_t>(*c));
  prefix += u"/video/BV";
  return prefix;
}

// A negative route becomes a large unsigned number here, which DecodeHelperRequest refuses along
// with everything above 1.
void Header(HelperRequestKind kind, std::int32_t route, WireWriter& writer) {
  writer.U32(static_cast<std::uint32_t>(kind));
  writer.U32(static_cast<std::uint32_t>(route));
}

bool DecodeTracksBody(WireReader& reader, HelperRequest& request) {
  request.videoId = reader.Narrow(kWireVideoIdBytes);
  request.part = reader.U32();
  request.cookie = reader.Wide(kWireCookieUnits);
  // The preferred height is the one optional field: a request may end before it.
  if (!reader.AtEnd()) {
    // A failed earlier field also makes AtEnd false and leads here, where the second AtEnd test
    // rejects it. A request that ends before this field keeps the default height of 0.
    request.preferredHeight = reader.U32();
    if (!reader.AtEnd()) return false;
  }
  // ok() is still needed for the path that skipped the optional field. A CR or LF would end an
  // HTTP header line, so a cookie holding one is refused.
  return reader.ok() && request.preferredHeight <= kWireMaxPreferredHeight && !HasLineBreak(request.cookie);
}

// `heights`: 1 to 1,080 entries, non-zero, strictly descending from below 1,081.
bool ReadHeights(WireReader& reader, std::vector<std::uint32_t>& heights) {
  const std::uint32_t count = reader.U32();
  // The count must fit both the limit and the bytes left before it sizes the reservation; each
  // entry takes 4 bytes, so 11 bytes left allow at most 2.
  if (!reader.ok() || count == 0 || count > kWireHeightsCount || reader.Remaining() / 4 < count) return false;
  heights.reserve(count);
  // Starting one above the maximum lets the first entry be 1080. After that each must be below its
  // predecessor: 1080, 720, 480 passes, while 720, 720 fails at the second.
  std::uint32_t above = kWireMaxPreferredHeight + 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t height = reader.U32();
    if (height == 0 || height >= above) return false;
    heights.push_back(height);
    above = height;
  }
  return reader.ok();
}

bool DecodeRangeReadBody(WireReader& reader, HelperRequest& request) {
  request.url = reader.Wide(kWireUrlUnits);
  request.referer = reader.Wide(kWireRefererUnits);
  request.first = reader.U64();
  request.last = reader.U64();
  // The order test comes before the subtraction, which is unsigned and would wrap if last were
  // smaller. With first 0, a last of 1048575 passes and 1048576 fails.
  return reader.AtEnd() && request.last >= request.first && request.last - request.first < kWireRangeSpan &&
         IsAcceptedRangeReferer(request.referer);
}

}  // namespace

bool IsAcceptedRangeReferer(std::u16string_view referer) {
  // Built on the first call and reused; C++ makes this initialization safe when several threads
  // arrive together.
  static const std::u16string prefix = RefererPrefix();
  return referer.size() >= prefix.size() && referer.substr(0, prefix.size()) == prefix && !HasLineBreak(referer);
}

WireBytes EncodeReadyRequest(std::int32_t route) {
  WireWriter writer;
  Header(HelperRequestKind::Ready, route, writer);
  return writer.Take();
}

WireBytes EncodeRangeReadRequest(std::int32_t route, std::u16string_view url, std::u16string_view referer,
                                 std::uint64_t first, std::uint64_t last) {
  WireWriter writer;
  Header(HelperRequestKind::RangeRead, route, writer);
  writer.Wide(url);
  writer.Wide(referer);
  writer.U64(first);
  writer.U64(last);
  return writer.Take();
}

WireBytes EncodeSignInRequest(std::int32_t route, std::u16string_view qrKey) {
  WireWriter writer;
  Header(HelperRequestKind::SignIn, route, writer);
  writer.Wide(qrKey);
  return writer.Take();
}

WireBytes EncodeTracksRequest(std::int32_t route, std::string_view videoId, std::uint32_t part,
                              std::u16string_view cookie, std::uint32_t preferredHeight) {
  WireWriter writer;
  Header(HelperRequestKind::Tracks, route, writer);
  writer.Narrow(videoId);
  writer.U32(part);
  writer.Wide(cookie);
  // Written even when 0, so requests encoded here always carry the field that the decoder treats
  // as optional.
  writer.U32(preferredHeight);
  return writer.Take();
}

BilibiliLogin DecodeSignInResponse(std::span<const std::uint8_t> payload) {
  WireReader reader(payload);
  BilibiliLogin login;
  const std::uint32_t state = reader.U32();
  login.qrUrl = reader.Narrow(kWireQrUrlBytes);
  login.qrKey = reader.Wide(kWireQrKeyUnits);
  login.cookieHeader = reader.Wide(kWireCookieUnits);
  login.userId = reader.U64();
  login.userName = reader.Narrow(kWireUserNameBytes);
  // Returns a fresh record, so fields decoded before the fault never reach the caller. An empty
  // payload ends here too, because its first read already failed.
  if (!reader.AtEnd() || state > BilibiliLogin::Failed) return BilibiliLogin{};
  login.state = static_cast<std::int32_t>(state);
  return login;
}

std::optional<RemoteTracks> DecodeTracksResponse(std::span<const std::uint8_t> payload, std::uint32_t& status) {
  WireReader reader(payload);
  status = reader.U32();
  // Four bytes alone are a valid reply meaning a status without tracks. The caller still gets that
  // status, as it does when a later check fails.
  if (reader.AtEnd() || !reader.ok()) return std::nullopt;
  RemoteTracks tracks;
  tracks.videoUrl = reader.Wide(kWireUrlUnits);
  tracks.audioUrl = reader.Wide(kWireUrlUnits);
  tracks.durationMs = reader.U64();
  tracks.height = reader.U32();
  tracks.referer = reader.Wide(kWireRefererUnits);
  // The order matters: the list is last in the record, so AtEnd can only hold once ReadHeights has
  // consumed it.
  if (!reader.ok() || !ReadHeights(reader, tracks.heights) || !reader.AtEnd()) return std::nullopt;
  if (std::find(tracks.heights.begin(), tracks.heights.end(), tracks.height) == tracks.heights.end())
    return std::nullopt;
  if (!IsValidRemoteTracks(tracks)) return std::nullopt;
  return tracks;
}

bool DecodeReadyResponse(std::span<const std::uint8_t> payload) {
  WireReader reader(payload);
  // The left side must run first, since AtEnd is only true after those four bytes are consumed.
  return reader.U32() == 1 && reader.AtEnd();
}

std::optional<folio_browser::MediaOutcome> DecodeRangeReadResponse(std::span<const std::uint8_t> payload) {
  WireReader reader(payload);
  folio_browser::MediaOutcome outcome;
  outcome.status = reader.U32();
  outcome.winhttpError = reader.U32();
  outcome.httpStatus = reader.U32();
  outcome.received = reader.U64();
  outcome.total = reader.U64();
  outcome.contentRange = reader.Wide(kWireContentRangeUnits);
  // The body has no length field: whatever follows the content range is the body. Its size is
  // therefore checked here, before Tail and the copy.
  if (!reader.ok() || reader.Remaining() > kWireRangeBodyBytes) return std::nullopt;
  const std::span<const std::uint8_t> body = reader.Tail();
  outcome.body.assign(body.begin(), body.end());
  return outcome;
}

std::vector<HelperLogLine> DecodeLogFrame(std::span<const std::uint8_t> payload) {
  WireReader reader(payload);
  std::vector<HelperLogLine> lines;
  // Each pass consumes at least the 8 bytes of level and text length or breaks out, so the loop
  // ends. Entries past the limit are ignored.
  while (lines.size() < kLogFrameEntries && reader.Remaining() > 0) {
    HelperLogLine line;
    line.level = reader.U32();
    line.text = reader.Narrow(kLogEntryTextBytes);
    if (!reader.ok()) break;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::optional<HelperRequest> DecodeHelperRequest(std::span<const std::uint8_t> payload) {
  WireReader reader(payload);
  HelperRequest request;
  const std::uint32_t kind = reader.U32();
  const std::uint32_t route = reader.U32();
  if (!reader.ok() || route > 1) return std::nullopt;
  request.route = static_cast<std::int32_t>(route);
  // Switches on the raw number, so a value outside the enum falls to the default. The case numbers
  // must stay equal to the HelperRequestKind values.
  switch (kind) {
    case 1:
      request.kind = HelperRequestKind::Ready;
      if (!reader.AtEnd()) return std::nullopt;
      return request;
    case 2:
      request.kind = HelperRequestKind::SignIn;
      request.qrKey = reader.Wide(kWireQrKeyUnits);
      if (!reader.AtEnd()) return std::nullopt;
      return request;
    case 3:
      request.kind = HelperRequestKind::Tracks;
      if (!DecodeTracksBody(reader, request)) return std::nullopt;
      return request;
    case 4:
      request.kind = HelperRequestKind::RangeRead;
      if (!DecodeRangeReadBody(reader, request)) return std::nullopt;
      return request;
    default:
      return std::nullopt;
  }
}

WireBytes EncodeReadyResponse() {
  WireWriter writer;
  writer.U32(1);
  return writer.Take();
}

WireBytes EncodeSignInResponse(const BilibiliLogin& login) {
  WireWriter writer;
  writer.U32(static_cast<std::uint32_t>(login.state));
  writer.Narrow(login.qrUrl);
  writer.Wide(login.qrKey);
  writer.Wide(login.cookieHeader);
  writer.U64(login.userId);
  writer.Narrow(login.userName);
  return writer.Take();
}

WireBytes EncodeTracksResponse(std::uint32_t status, const std::optional<RemoteTracks>& tracks) {
  WireWriter writer;
  writer.U32(status);
  // Without tracks the reply is just the status, the short form DecodeTracksResponse accepts.
  if (!tracks) return writer.Take();
  writer.Wide(tracks->videoUrl);
  writer.Wide(tracks->audioUrl);
  writer.U64(tracks->durationMs);
  writer.U32(tracks->height);
  writer.Wide(tracks->referer);
  writer.U32(static_cast<std::uint32_t>(tracks->heights.size()));
  for (std::uint32_t height : tracks->heights) writer.U32(height);
  return writer.Take();
}

// The body's size is not among these fields, so the body must come directly after them and end the
// frame. A sender can write these bytes and then the body without joining the two in one buffer.
WireBytes EncodeRangeReadFields(const folio_browser::MediaRead& read) {
  WireWriter writer;
  writer.U32(read.status);
  writer.U32(read.winhttpError);
  writer.U32(read.httpStatus);
  writer.U64(read.received);
  writer.U64(read.total);
  writer.Wide(read.contentRange);
  return writer.Take();
}

WireBytes EncodeRangeReadResponse(const folio_browser::MediaRead& read) {
  WireBytes payload = EncodeRangeReadFields(read);
  payload.insert(payload.end(), read.body.begin(), read.body.end());
  return payload;
}

// Entries are simply laid end to end, with no count in front. The text length is not checked here:
// one above kLogEntryTextBytes makes DecodeLogFrame stop, losing that entry and those after it, so
// callers must keep to the limit.
void AppendLogEntry(WireBytes& frame, std::uint32_t level, std::string_view text) {
  WireWriter writer;
  writer.U32(level);
  writer.Narrow(text);
  const WireBytes& entry = writer.bytes();
  frame.insert(frame.end(), entry.begin(), entry.end());
}

}  // namespace lumora
