/*
 * Answers framed requests from a pipe, one at a time, until the input ends. RunHelperMode prepares
 * the process and enters ServeHelperRequests, which reads a frame, passes it to the handler,
 * collects the log lines and writes both back. HandleHelperRequest decodes the payload and picks
 * the function for its kind. Range reads and track requests share the session's transport, which
 * lives across requests as long as the route stays the same.
 */
#include "helper/helper_mode.h"

#include <cstring>
#include <optional>

#include "base/log.h"
#include "helper/wire_messages.h"
#include "platform/thread_apartment.h"
#include "service/bilibili_login.h"
#include "service/remote_tracks.h"

namespace lumora {
namespace {

// The log drain's sink gets no context of its own: it appends to the buffer of the reply being
// built on this thread.
thread_local WireBytes* t_logCapture = nullptr;

void CaptureLogLine(int level, const char*, const char* text) {
  if (t_logCapture != nullptr) AppendLogEntry(*t_logCapture, static_cast<std::uint32_t>(level), text);
}

WireBytes CaptureLogFrame() {
  WireBytes frame;
  // The pointer refers to a local buffer, so it is cleared on the normal path and on the exception
  // path. Left set, a later drain on this thread would append to a buffer that is gone.
  t_logCapture = &frame;
  try {
    FlushLog(&CaptureLogLine);
  } catch (...) {
    t_logCapture = nullptr;
    throw;
  }
  t_logCapture = nullptr;
  return frame;
}

// The key decides the action: empty asks for a new QR code, anything else polls the code it
// belongs to.
WireBytes ServeSignIn(const HelperRequest& request) {
  const BilibiliLogin login =
      request.qrKey.empty() ? GenerateLoginQr(request.route) : PollLoginQr(request.qrKey, request.route);
  return EncodeSignInResponse(login);
}

WireBytes ServeTracks(const HelperRequest& request, HelperSession& session) {
  folio_browser::MediaTransport& transport = session.TransportFor(request.route);
  std::uint32_t status = 0;
  const std::optional<RemoteTracks> tracks =
      FetchRemoteTracks(request.videoId, request.part, request.cookie, &transport, transport.CurrentGeneration(),
                        &status, request.preferredHeight);
  return EncodeTracksResponse(status, tracks);
}

HelperResponse ServeRangeRead(const HelperRequest& request, HelperSession& session) {
  folio_browser::MediaTransport& transport = session.TransportFor(request.route);
  // Shared ownership, because the transport works on the read while this thread waits for it.
  auto read = std::make_shared<folio_browser::MediaRead>();
  read->url = request.url;
  read->referer = request.referer;
  read->first = request.first;
  read->last = request.last;
  read->generation = transport.CurrentGeneration();
  // A read the transport does not take is answered with an empty response, so the addon still gets
  // its frame.
  if (!transport.Submit(read)) return {};
  // No limit of our own: the transport's request deadline bounds the wait.
  read->Wait();
  // The fields are encoded while the read is still whole; the body is moved out only afterwards.
  HelperResponse response{EncodeRangeReadFields(*read), {}};
  // The read is complete: nothing else touches its body any more.
  response.body = std::move(read->body);
  return response;
}

// The log frame and the response frame's length and fields go out in one write, the body in a
// second: the addon, polling for the reply, is not woken for each small piece.
bool WriteReply(platform::PipeHandle output, const WireBytes& log, const HelperResponse& response) {
  const std::size_t responseSize = response.fields.size() + response.body.size();
  // Both sizes are checked before the first byte goes out, so an oversized reply leaves no partial
  // frame in the pipe. The false result ends the serving loop.
  if (log.size() > kMaxFramePayload || responseSize > kMaxFramePayload) return false;
  WireBytes head;
  head.reserve(8 + log.size() + response.fields.size());
  const auto appendLength = [&head](std::size_t length) {
    // Lengths are 4 bytes, lowest byte first: 300 goes out as 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i) head.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  };
  appendLength(log.size());
  head.insert(head.end(), log.begin(), log.end());
  // Counts the body as well, although it follows in the second write: the reader sees one response
  // frame.
  appendLength(responseSize);
  head.insert(head.end(), response.fields.begin(), response.fields.end());
  return WriteAll(output, head.data(), head.size()) && WriteAll(output, response.body.data(), response.body.size());
}

}  // namespace

HelperSession::~HelperSession() {
  if (transport_) transport_->Shutdown();
}

// The returned reference holds only until a call with another route, which destroys the transport
// behind it.
folio_browser::MediaTransport& HelperSession::TransportFor(std::int32_t route) {
  if (transport_ && transport_->route != route) {
    transport_->Shutdown();
    transport_.reset();
  }
  if (!transport_) transport_ = std::make_unique<folio_browser::MediaTransport>(route);
  return *transport_;
}

HelperResponse HandleHelperRequest(std::span<const std::uint8_t> payload, HelperSession& session) {
  const std::optional<HelperRequest> request = DecodeHelperRequest(payload);
  if (!request) return {};
  switch (request->kind) {
    case HelperRequestKind::Ready:
      return {EncodeReadyResponse(), {}};
    case HelperRequestKind::RangeRead:
      return ServeRangeRead(*request, session);
    case HelperRequestKind::SignIn:
      return {ServeSignIn(*request), {}};
    case HelperRequestKind::Tracks:
      return {ServeTracks(*request, session), {}};
  }
  // Reached by a kind that matches none of the cases; the answer is empty, as for a payload that
  // cannot be decoded.
  return {};
}

void ServeHelperRequests(platform::PipeHandle input, platform::PipeHandle output, HelperRequestHandler handler) {
  HelperSession session;
  WireBytes request;
  while (ReadFrame(input, request, 0)) {
    const HelperResponse response = handler(request, session);
    // Drained after the handler has run, so that its lines travel with this reply and not with the
    // next one.
    const WireBytes log = CaptureLogFrame();
    if (!WriteReply(output, log, response)) return;
  }
}

int RunHelperMode(HelperRequestHandler handler) {
  const platform::PipeHandle input = platform::StandardInputPipe();
  const platform::PipeHandle output = platform::StandardOutputPipe();
  // Set before serving, so that writing to a pipe the addon has closed shows up as a failed write
  // instead of ending the process by signal.
  platform::IgnoreBrokenPipeSignal();
  // Entered before the loop and left after it, so the session and its transport are gone before
  // the apartment is.
  platform::ThreadApartment apartment;
  if (apartment.Result() < 0) return 1;
  try {
    ServeHelperRequests(input, output, handler);
  } catch (...) {
    return 1;
  }
  return 0;
}

}  // namespace lumora
