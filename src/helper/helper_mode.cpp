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

WireBytes ServeRangeRead(const HelperRequest& request, HelperSession& session) {
  folio_browser::MediaTransport& transport = session.TransportFor(request.route);
  auto read = std::make_shared<folio_browser::MediaRead>();
  read->url = request.url;
  read->referer = request.referer;
  read->first = request.first;
  read->last = request.last;
  read->generation = transport.CurrentGeneration();
  if (!transport.Submit(read)) return {};
  // No limit of our own: the transport's request deadline bounds the wait.
  read->Wait();
  return EncodeRangeReadResponse(*read);
}

}  // namespace

HelperSession::~HelperSession() {
  if (transport_) transport_->Shutdown();
}

folio_browser::MediaTransport& HelperSession::TransportFor(std::int32_t route) {
  if (transport_ && transport_->route != route) {
    transport_->Shutdown();
    transport_.reset();
  }
  if (!transport_) transport_ = std::make_unique<folio_browser::MediaTransport>(route);
  return *transport_;
}

WireBytes HandleHelperRequest(std::span<const std::uint8_t> payload, HelperSession& session) {
  const std::optional<HelperRequest> request = DecodeHelperRequest(payload);
  if (!request) return {};
  switch (request->kind) {
    case HelperRequestKind::Ready:
      return EncodeReadyResponse();
    case HelperRequestKind::RangeRead:
      return ServeRangeRead(*request, session);
    case HelperRequestKind::SignIn:
      return ServeSignIn(*request);
    case HelperRequestKind::Tracks:
      return ServeTracks(*request, session);
  }
  return {};
}

void ServeHelperRequests(platform::PipeHandle input, platform::PipeHandle output, HelperRequestHandler handler) {
  HelperSession session;
  WireBytes request;
  while (ReadFrame(input, request, 0)) {
    const WireBytes response = handler(request, session);
    const WireBytes log = CaptureLogFrame();
    if (log.size() > kMaxFramePayload) return;
    std::uint8_t length[4];
    for (int i = 0; i < 4; ++i) length[i] = static_cast<std::uint8_t>(log.size() >> (8 * i));
    if (!WriteAll(output, length, sizeof length) || !WriteAll(output, log.data(), log.size())) return;
    if (!WriteFrame(output, response)) return;
  }
}

int RunHelperMode(HelperRequestHandler handler) {
  const platform::PipeHandle input = platform::StandardInputPipe();
  const platform::PipeHandle output = platform::StandardOutputPipe();
  platform::IgnoreBrokenPipeSignal();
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
