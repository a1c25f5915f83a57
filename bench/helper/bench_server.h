// The one scripted server of the helper benchmarks: the media resource the range reads fetch
// and the helper's download routes. One server for the whole program, because two would both
// listen on 127.0.0.1:443 (the listener shares its port) and the kernel would hand each
// connection to either, so a download could reach the server without the download routes.
#pragma once

#include <cstddef>
#include <string>

#include "support/scripted_server.h"

namespace lumora::bench {

// Size of the pattern resource at kBenchMediaPath.
inline constexpr std::size_t kBenchResourceSize = 16u << 20;
inline constexpr const char* kBenchMediaPath = "/media/bench";

// The pyx-network file the download routes serve, read once.
const std::string& HelperBytes();

// Started on first use inside the network sandbox; null with `error` set otherwise.
test::ScriptedServer* HelperBenchServer(std::string* error);

}  // namespace lumora::bench
