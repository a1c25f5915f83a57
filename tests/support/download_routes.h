// The helper download server as scripted routes: the latest build answers 302 to the build
// pinned by the upper-case SHA-256 of `bytes`, which serves `bytes`.
#pragma once

#include <string>

#include "support/scripted_server.h"

namespace lumora::test {

inline constexpr const char* kHelperDownloadPrefix = "/downloads/plugins/pyx-network/";

// kHelperDownloadPrefix + digest + "/PyxNetwork.exe".
std::string PinnedHelperDownloadPath(const std::string& digest);
void InstallHelperDownloadRoutes(ScriptedServer& server, const std::string& bytes);
// The same with `bytes` pinned under `digest`, which a test may make wrong on purpose.
void InstallHelperDownloadRoutes(ScriptedServer& server, const std::string& bytes, const std::string& digest);

}  // namespace lumora::test
