/*
 * Serves the helper benchmarks from one lazily started server that lives until the program ends.
 * The first HelperBenchServer call checks the sandbox, adds the media and download routes, and
 * only then starts listening, so no request can arrive before its route exists. Later calls return
 * the same pointer or the same error.
 */
#include "bench_server.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "support/download_routes.h"
#include "support/media_pattern.h"

namespace lumora::bench {
namespace {

void RouteBenchMedia(test::ScriptedServer& server) {
  auto resource = std::make_shared<const std::string>(test::PatternBytes(0, kBenchResourceSize));
  server.Route(kBenchMediaPath, [resource](const test::ScriptedRequest& request) {
    test::ScriptedResponse response;
    const auto range = request.Range();
    const std::uint64_t first = range ? range->first : 0;
    // Range ends are inclusive and clamped to the last byte, 16777215. A request for
    // 16777000-20000000 therefore gets 216 bytes.
    const std::uint64_t last =
        range ? std::min<std::uint64_t>(range->second, kBenchResourceSize - 1) : kBenchResourceSize - 1;
    response.status = range ? 206 : 200;
    if (range)
      response.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                                       "/" + std::to_string(kBenchResourceSize)});
    response.body = resource->substr(first, last - first + 1);
    return response;
  });
}

}  // namespace

const std::string& HelperBytes() {
  static const std::string bytes = [] {
    std::ifstream file(LUMORA_HELPER_PATH, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

test::ScriptedServer* HelperBenchServer(std::string* error) {
  static std::unique_ptr<test::ScriptedServer> server;
  static std::string failure;
  static std::once_flag once;
  // Runs once even on failure, so a failed start is not retried.
  std::call_once(once, [] {
    if (!test::ScriptedServer::InSandbox(&failure)) return;
    server = std::make_unique<test::ScriptedServer>();
    RouteBenchMedia(*server);
    test::InstallHelperDownloadRoutes(*server, HelperBytes());
    if (!server->Start(&failure)) server.reset();
  });
  if (!server && error) *error = failure;
  return server.get();
}

}  // namespace lumora::bench
