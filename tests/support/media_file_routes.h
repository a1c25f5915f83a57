// Generated media files served by the scripted server with real byte ranges, for clients that
// cannot host the dev server's media host themselves (the Windows tests under Wine).
#pragma once

#include <string>

#include "support/scripted_server.h"

namespace lumora::test {

// Every regular file of `directory` at /media/track/<file name>: 206 with Content-Range for a
// "bytes=A-B" range (clamped to the file), 416 past the end, 200 with the whole file without a
// Range header. Files are read once, when routed. Returns how many were routed.
int InstallMediaFileRoutes(ScriptedServer& server, const std::string& directory);

}  // namespace lumora::test
