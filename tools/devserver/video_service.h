// The video service's web API and passport API for every video of the sample catalog: the
// video view, the DASH play URL (tracks on the dev media host), QR sign-in with a scripted
// phone, and the account check that accepts only sessions this server issued.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "dev_service.h"

namespace lumora::devserver {

struct VideoServiceOptions {
  int waitingPolls = 2;    // polls of a new code answered "not scanned yet"
  int scannedPolls = 4;    // polls up to this count answered "scanned"; the next one confirms
  bool cookiesInUrlOnly = false;  // the session only in the confirmation URL, no Set-Cookie
  std::set<std::string> refusedSlugs;  // sample videos whose play URL answers 412 / -352
};

inline constexpr const char* kVideoServiceUsage =
    "  --sign-in waiting=N,scanned=M   QR polls: N \"not scanned\", then \"scanned\" up to poll M,\n"
    "                                  then confirmed (default waiting=2,scanned=4)\n"
    "  --sign-in-cookies header|url    session by Set-Cookie (and the URL), or only in the URL\n"
    "  --refuse-play BVID              this sample video's play URL answers 412 with code -352\n"
    "                                  (repeatable)\n";

// Consumes the switch at argv[i] (and its value) when it is one of the above: 1 taken, 0 not
// one of them, -1 malformed (`error` says why).
int ParseVideoServiceOption(int argc, char** argv, int& i, VideoServiceOptions& options, std::string& error);

// Videos and parts come from the guide documents under `catalogDir`/catalog. Two more videos
// show failures: "BV1Reject412" (its play URL answers 412 with code -352) and "BV1Foreign00"
// (owned by another account). "/x/dev/sessions" on the passport host lists the sessions issued
// so far, for tests that look for them where they must not appear.
DevService VideoService(const std::filesystem::path& catalogDir, const VideoServiceOptions& options);

}  // namespace lumora::devserver
