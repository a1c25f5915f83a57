// One helper protocol decoder (chosen at build time) on any bytes: it never reads past the
// payload, and whatever it accepts keeps every limit of the protocol.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <span>

#include "helper/wire_messages.h"

namespace {

using namespace lumora;

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG.
void Require(bool condition) {
  if (!condition) std::abort();
}

bool HasLineBreak(std::u16string_view text) { return text.find_first_of(u"\r\n") != std::u16string_view::npos; }

// The helper side: the fuzzer's bytes are the body after a header of the target's kind.
[[maybe_unused]] void Request(std::uint32_t kind, std::span<const std::uint8_t> body) {
  WireWriter writer;
  writer.U32(kind);
  // The low bit of the first input byte picks the route, so bytes 03 AA become the kind, route 1,
  // then AA. Empty input takes route 1 and adds no body, since subspan(1) of an empty span is
  // undefined.
  writer.U32(body.empty() ? 1 : body[0] & 1);
  writer.Bytes(body.empty() ? body : body.subspan(1));
  const WireBytes payload = writer.Take();
  const auto request = DecodeHelperRequest(payload);
  if (!request) return;
  Require(static_cast<std::uint32_t>(request->kind) == kind);
  Require(request->route == 0 || request->route == 1);
  switch (request->kind) {
    case HelperRequestKind::Ready:
      // Kind and route are all of it; a trailing byte must have been refused.
      Require(payload.size() == 8);
      break;
    case HelperRequestKind::SignIn:
      Require(request->qrKey.size() <= kWireQrKeyUnits);
      // Encoding the decoded fields again must give the same bytes, so nothing in an accepted
      // payload was ignored or altered.
      Require(EncodeSignInRequest(request->route, request->qrKey) == payload);
      break;
    case HelperRequestKind::Tracks:
      Require(request->videoId.size() <= kWireVideoIdBytes && request->cookie.size() <= kWireCookieUnits);
      Require(request->preferredHeight <= kWireMaxPreferredHeight && !HasLineBreak(request->cookie));
      break;
    case HelperRequestKind::RangeRead:
      // The order is tested first, so the subtraction cannot wrap.
      Require(request->last >= request->first && request->last - request->first < kWireRangeSpan);
      Require(IsAcceptedRangeReferer(request->referer) && request->url.size() <= kWireUrlUnits);
      Require(EncodeRangeReadRequest(request->route, request->url, request->referer, request->first,
                                     request->last) == payload);
      break;
  }
}

}  // namespace

// One branch is compiled per build. The request targets fix the kind, so the fuzzer need not
// discover it; the response targets pass the input on unchanged. No exception is caught, so one
// that escapes a decoder counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
#if defined(LUMORA_FUZZ_DECODER_ready_request)
  Request(1, input);
#elif defined(LUMORA_FUZZ_DECODER_signin_request)
  Request(2, input);
#elif defined(LUMORA_FUZZ_DECODER_tracks_request)
  Request(3, input);
#elif defined(LUMORA_FUZZ_DECODER_range_request)
  Request(4, input);
#elif defined(LUMORA_FUZZ_DECODER_ready_response)
  if (DecodeReadyResponse(input)) Require(size == 4 && data[0] == 1);
#elif defined(LUMORA_FUZZ_DECODER_signin_response)
  const BilibiliLogin login = DecodeSignInResponse(input);
  // The result is not optional, so these limits hold for input the decoder refuses too.
  Require(login.state >= 0 && login.state <= BilibiliLogin::Failed);
  Require(login.qrUrl.size() <= kWireQrUrlBytes && login.qrKey.size() <= kWireQrKeyUnits);
  Require(login.cookieHeader.size() <= kWireCookieUnits && login.userName.size() <= kWireUserNameBytes);
#elif defined(LUMORA_FUZZ_DECODER_tracks_response)
  std::uint32_t status = 0;
  const auto tracks = DecodeTracksResponse(input, status);
  if (tracks) {
    Require(IsValidRemoteTracks(*tracks));
    // Being non-empty comes first because front and back need an element. With the descending
    // order required below, bounding those two bounds the whole list.
    Require(!tracks->heights.empty() && tracks->heights.size() <= kWireHeightsCount);
    Require(tracks->heights.front() <= kWireMaxPreferredHeight && tracks->heights.back() > 0);
    // Looks for a neighbour pair where the first is less than or equal to the second; finding none
    // means strictly descending. 1080, 720, 720 would fail on the repeated 720.
    Require(std::adjacent_find(tracks->heights.begin(), tracks->heights.end(), std::less_equal<>()) ==
            tracks->heights.end());
    Require(std::find(tracks->heights.begin(), tracks->heights.end(), tracks->height) != tracks->heights.end());
    Require(EncodeTracksResponse(status, tracks) == WireBytes(input.begin(), input.end()));
  }
#elif defined(LUMORA_FUZZ_DECODER_range_response)
  const auto outcome = DecodeRangeReadResponse(input);
  if (outcome) {
    Require(outcome->body.size() <= kWireRangeBodyBytes && outcome->contentRange.size() <= kWireContentRangeUnits);
    Require(outcome->body.size() <= size);
  }
#elif defined(LUMORA_FUZZ_DECODER_log_frame)
  const auto lines = DecodeLogFrame(input);
  Require(lines.size() <= kLogFrameEntries);
  std::size_t bytes = 0;
  for (const HelperLogLine& line : lines) {
    Require(line.text.size() <= kLogEntryTextBytes);
    // Each line is charged 8 bytes besides its text, so texts of 5 and 3 bytes need at least 24
    // bytes of input. A larger sum would mean text read past the frame or used twice.
    bytes += 8 + line.text.size();
  }
  Require(bytes <= size);
#endif
  return 0;
}
