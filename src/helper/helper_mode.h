// The library's second life as the network helper: serves the helper protocol on standard
// input and output until the input ends (PyxNetworkRun).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "helper/wire.h"
#include "platform/pipes.h"
#include "transport/media_transport.h"

namespace lumora {

// What one helper process keeps between requests: its own transport, made on first use and
// replaced (the old one shut down first) when a request asks for another route.
class HelperSession {
 public:
  HelperSession() = default;
  ~HelperSession();
  HelperSession(const HelperSession&) = delete;
  HelperSession& operator=(const HelperSession&) = delete;

  folio_browser::MediaTransport& TransportFor(std::int32_t route);
  // The current transport, or null before the first kind 3 or 4 request.
  folio_browser::MediaTransport* Transport() const { return transport_.get(); }

 private:
  std::unique_ptr<folio_browser::MediaTransport> transport_;
};

// One response payload: `fields`, then `body`. A range body stays a piece of its own so that
// it goes to the pipe as the transport read it, not first copied behind the fields.
struct HelperResponse {
  WireBytes fields;
  std::vector<std::uint8_t> body;
};

// Turns one request payload into its response (empty for a rejected request). May throw; the
// loop then ends.
using HelperRequestHandler = HelperResponse (*)(std::span<const std::uint8_t> request, HelperSession& session);

// The helper's dispatcher for request kinds 1 to 4.
HelperResponse HandleHelperRequest(std::span<const std::uint8_t> request, HelperSession& session);

// Reads requests from `input` until it ends; answers each with the log lines buffered while it
// was handled, then its response. Returns normally when the input ends, a write fails or the
// log frame would be too long; an exception from the handler passes through.
void ServeHelperRequests(platform::PipeHandle input, platform::PipeHandle output, HelperRequestHandler handler);

// The whole helper mode on standard input and output: 0 when the loop ended in order, 1 when
// the apartment could not be entered or an error escaped a request.
int RunHelperMode(HelperRequestHandler handler = &HandleHelperRequest);

}  // namespace lumora
