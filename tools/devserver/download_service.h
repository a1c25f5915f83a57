// The download server for the network helper: the latest build answers a redirect to the build
// pinned by its digest, and the pinned path serves the helper executable. Switches make it
// misbehave in the ways the addon has to survive.
#pragma once

#include <filesystem>
#include <string>

#include "dev_service.h"

namespace lumora::devserver {

struct DownloadOptions {
  std::filesystem::path helperFile = LUMORA_DEVSERVER_HELPER_FILE;  // the build's own helper
  // "" (none), "wrong-bytes" (one byte changed), "404" (both paths), "redirect-elsewhere" (latest
  // names another host; the pinned path still serves), "slow" (the body takes 20 s).
  std::string fault;
};

inline constexpr const char* kDownloadUsage =
    "  --helper-file FILE              the helper executable served (default: this build's)\n"
    "  --download-fault F              wrong-bytes, 404, redirect-elsewhere or slow\n";

// Consumes the switch at argv[i] (and its value) when it is one of the above: 1 taken, 0 not
// one of them, -1 malformed (`error` says why).
int ParseDownloadOption(int argc, char** argv, int& i, DownloadOptions& options, std::string& error);

// Empty `error` when the helper file could be read; the service then serves it under the
// upper-case hexadecimal SHA-256 of its bytes.
DevService DownloadService(const DownloadOptions& options, std::string& error);

}  // namespace lumora::devserver
