// lumora-tool helper --supervised: the requests through the addon's own supervisor, with this
// build's helper digest and download host, so a maker can check a download server and an
// install on a real machine.
#include <cstdio>
#include <memory>

#include "helper/supervisor.h"
#include "helper_print.h"
#include "lumora/build_config.h"
#include "lumora/helper_digest.h"

namespace lumora::tool {
namespace {

HelperSupervisor::Config BuildConfig() {
  HelperSupervisor::Config config;
  config.expectedDigest = kHelperDigest;
  // Copies up to the terminating zero, one element for each char and with no decoding, which suits
  // a plain ASCII host name.
  for (const char* c = build_config::kDownloadHost; *c != '\0'; ++c) config.downloadHost.push_back(*c);
  return config;
}

// Each case calls the supervisor, drains the log, then prints the answer, so the lines logged
// during the call come before its result.
void Run(HelperSupervisor& supervisor, const ToolRequest& request) {
  switch (request.kind) {
    case ToolRequest::Ready: {
      const bool ready = supervisor.ProbeReady();
      PrintLog();
      std::printf("ready=%d\n", ready ? 1 : 0);
      break;
    }
    case ToolRequest::SignIn: {
      const BilibiliLogin login = supervisor.SignIn(request.qrKey, request.route);
      PrintLog();
      PrintSignIn(login);
      break;
    }
    case ToolRequest::Tracks: {
      // The transport lives for this one request and carries its route; Tracks also receives the
      // generation that is current at the call.
      folio_browser::MediaTransport transport(request.route);
      std::uint32_t status = 0;
      const std::optional<RemoteTracks> tracks = supervisor.Tracks(
          request.videoId, request.part, request.cookie, transport, transport.CurrentGeneration(), &status,
          request.height);
      transport.Shutdown();
      PrintLog();
      PrintTracks(status, tracks);
      break;
    }
    case ToolRequest::Range: {
      folio_browser::MediaRead read;
      read.url = request.url;
      read.referer = request.referer;
      read.first = request.first;
      read.last = request.last;
      const folio_browser::MediaOutcome outcome = supervisor.RangeRead(read, request.route);
      PrintLog();
      // The true adds the stage line, which the direct mode leaves out.
      PrintRange(outcome, true);
      break;
    }
    case ToolRequest::Wait:
      WaitFor(request);
      break;
    // RunHelper refuses raw requests before it enters this mode, so this case has nothing to do.
    case ToolRequest::Raw:
      break;
  }
  // The state is printed after each request other than a wait, so a run shows how the supervisor
  // moves from one request to the next.
  if (request.kind != ToolRequest::Wait) std::printf("helper_state=%d\n", static_cast<int>(supervisor.State()));
}

}  // namespace

int RunSupervised(const std::u16string& library, const std::u16string& dataDirectory,
                  const std::vector<ToolRequest>& requests) {
  // One supervisor serves the whole list, so its state carries over between requests; that is what
  // makes a wait between two of them useful. Configure has to come before the first request
  // because it supplies the library and the install directory.
  HelperSupervisor supervisor(BuildConfig());
  supervisor.Configure(library, dataDirectory);
  for (const ToolRequest& request : requests) Run(supervisor, request);
  // Shutting down before the last PrintLog lets lines logged during shutdown still reach the
  // output.
  supervisor.Shutdown();
  PrintLog();
  // The exit code reflects only whether the output was written. A failed request shows in its
  // printed status and state, not here.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace lumora::tool
