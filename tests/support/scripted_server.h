// A scripted HTTPS server for tests that run inside the network sandbox (scripts/netns). It
// listens on 127.0.0.1:443 with the sandbox's certificate, so production host names, port and
// certificate checks work unchanged. Each exact path gets a handler that describes the answer,
// including faults: slow headers, a slow or truncated body, any status and header set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/media_pattern.h"

namespace lumora::test {

struct ScriptedRequest {
  std::string method;
  std::string path;
  std::string query;  // without the '?'
  std::string host;   // the Host header
  int remotePort = 0;  // the client's port: one value per connection
  std::vector<std::pair<std::string, std::string>> headers;

  // Case-insensitive; empty when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
  // The single "bytes=FIRST-LAST" range of the request, if it has one.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> Range() const;
};

struct ScriptedResponse {
  int status = 200;
  // Sent as given; Content-Length is added from the body (or `announcedLength`).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int headerDelayMs = 0;  // wait before the status line
  std::size_t chunkSize = 0;  // send the body in pieces of this size (0: one piece)
  int chunkDelayMs = 0;       // wait before every piece after the first
  // Announce the whole body, send only this many bytes, then drop the connection.
  std::optional<std::size_t> closeAfter;
  // Chunked transfer encoding instead of a Content-Length.
  bool chunked = false;
};

using ScriptedHandler = std::function<ScriptedResponse(const ScriptedRequest&)>;

class ScriptedServer {
 public:
  explicit ScriptedServer(int port = 443);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  // Exact path match, query ignored; a later route for the same path replaces the earlier one.
  // Unrouted paths get 404.
  void Route(const std::string& path, ScriptedHandler handler);
  // Starts listening; false with a reason when the sandbox certificate or the port is missing.
  bool Start(std::string* error = nullptr);
  // The same with another certificate (for example one the sandbox CA did not sign).
  bool Start(const std::string& certPath, const std::string& keyPath, std::string* error = nullptr);
  void Stop();

  std::vector<ScriptedRequest> Requests() const;
  std::size_t RequestCount() const;
  void ClearRequests();

  // True inside scripts/netns; otherwise false with the reason the sandbox gave, if any.
  static bool InSandbox(std::string* why = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// 206 for the request's range of a resource of `size` pattern bytes (416 when unsatisfiable,
// 200 with the whole resource when there is no Range header).
ScriptedResponse RangeResponse(const ScriptedRequest& request, std::uint64_t size);

// The fault table every transport test, the tool's tests and the Windows lane share:
//   media paths under /media/ (any host), catalog documents under the catalog API path keyed by
//   the collection number. See scripted_server.cpp for the list.
void InstallStandardRoutes(ScriptedServer& server);

}  // namespace lumora::test
