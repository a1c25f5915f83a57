/*
 * Gives the rest of the addon plain functions over one process-wide HelperSupervisor. The first
 * call to any of them that reaches Supervisor() builds it from the build's digest and download
 * host; starting work is left to PrepareNetworkHelper. Each function forwards its arguments, and
 * locking is the supervisor's concern.
 */
#include "helper/helper_supervisor.h"

#include "lumora/build_config.h"
#include "lumora/helper_digest.h"
#include "platform/module_path.h"

namespace lumora {
namespace {

// Never destroyed: unload shuts it down, and a destructor at library detach would run where
// threads can no longer be joined.
HelperSupervisor& Supervisor() {
  // Initialisation of a function's static is thread-safe in C++, so first calls from several
  // threads still make one supervisor.
  static HelperSupervisor* supervisor = new HelperSupervisor([] {
    HelperSupervisor::Config config;
    config.expectedDigest = kHelperDigest;
    // Widens the host name character by character, which is right for plain ASCII only.
    for (const char* c = build_config::kDownloadHost; *c != '\0'; ++c) config.downloadHost.push_back(*c);
    return config;
  }());
  return *supervisor;
}

}  // namespace

void PrepareNetworkHelper(void*, const std::u16string& dataDirectory) {
  if (dataDirectory.empty()) return;
  Supervisor().Prepare(platform::ModuleFileName(), dataDirectory);
}

void InterruptNetworkHelper() { Supervisor().Interrupt(); }

void ShutdownNetworkHelper() { Supervisor().Shutdown(); }

HelperState NetworkHelperState() { return Supervisor().State(); }

BilibiliLogin RequestHelperSignIn(std::u16string_view qrKey, std::int32_t route) {
  return Supervisor().SignIn(qrKey, route);
}

std::optional<RemoteTracks> RequestHelperTracks(std::string_view videoId, std::uint32_t part,
                                                std::u16string_view cookie,
                                                const folio_browser::MediaTransport& transport,
                                                std::uint64_t generation, std::uint32_t* status,
                                                std::uint32_t preferredHeight) {
  return Supervisor().Tracks(videoId, part, cookie, transport, generation, status, preferredHeight);
}

// A free function without a context argument, so it can be handed to the transport as its range
// hook; the supervisor is found through the static.
folio_browser::MediaOutcome HelperRangeRead(const folio_browser::MediaRead& read, std::int32_t route) {
  return Supervisor().RangeRead(read, route);
}

}  // namespace lumora
