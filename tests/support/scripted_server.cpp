#include "support/scripted_server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "lumora/build_config.h"

namespace lumora::test {

namespace {

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Takes digits only, without sign or space. The limit of 19 digits rules out overflow: the largest
// such number, 9999999999999999999, is below the 64-bit maximum of 18446744073709551615.
std::optional<std::uint64_t> ParseNumber(const std::string& text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

// Returns the first match. A missing header and an empty one both give an empty string; HasHeader
// tells them apart.
std::string ScriptedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (EqualsNoCase(key, name)) return value;
  return {};
}

bool ScriptedRequest::HasHeader(const std::string& name) const {
  for (const auto& entry : headers)
    if (EqualsNoCase(entry.first, name)) return true;
  return false;
}

// Accepts a single closed range: "bytes=100-199" gives 100 and 199. "bytes=100-", "bytes=-500" and
// "bytes=0-1,5-6" give nullopt, because ParseNumber refuses an empty part or a non-digit.
std::optional<std::pair<std::uint64_t, std::uint64_t>> ScriptedRequest::Range() const {
  const std::string value = Header("Range");
  if (value.rfind("bytes=", 0) != 0) return std::nullopt;
  const std::size_t dash = value.find('-', 6);
  if (dash == std::string::npos) return std::nullopt;
  const auto first = ParseNumber(value.substr(6, dash - 6));
  const auto last = ParseNumber(value.substr(dash + 1));
  if (!first || !last || *last < *first) return std::nullopt;
  return std::make_pair(*first, *last);
}

// With a size of 1000, "bytes=900-1999" is cut to 900-999 and answered 206 with 100 bytes, and
// "bytes=1000-1001" gets 416. Without a usable range the whole resource goes out with 200.
ScriptedResponse RangeResponse(const ScriptedRequest& request, std::uint64_t size) {
  ScriptedResponse response;
  const auto range = request.Range();
  if (!range) {
    response.status = 200;
    response.body = PatternBytes(0, static_cast<std::size_t>(size));
    return response;
  }
  if (range->first >= size) {
    response.status = 416;
    response.headers.push_back({"Content-Range", "bytes */" + std::to_string(size)});
    return response;
  }
  // The 416 check above leaves size at 1 or more, so size - 1 cannot wrap.
  const std::uint64_t last = std::min(range->second, size - 1);
  response.status = 206;
  response.headers.push_back(
      {"Content-Range", "bytes " + std::to_string(range->first) + "-" + std::to_string(last) + "/" + std::to_string(size)});
  response.body = PatternBytes(range->first, static_cast<std::size_t>(last - range->first + 1));
  return response;
}

struct ScriptedServer::Impl {
  int port = 443;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;

  mutable std::mutex mutex;
  std::condition_variable stopped;
  bool stopping = false;
  std::map<std::string, ScriptedHandler> routes;
  std::vector<ScriptedRequest> requests;

  // Waits, but returns early when the server stops.
  bool Sleep(int ms) {
    // The wait releases the mutex, so other requests go on during the delay. The result is false
    // when the server is stopping.
    std::unique_lock<std::mutex> guard(mutex);
    return !stopped.wait_for(guard, std::chrono::milliseconds(ms), [&] { return stopping; });
  }

  // Returns a copy so that Handle can run the handler without the mutex; a handler may therefore
  // take its time or call Route and Requests itself. An empty function means that no route fits,
  // which becomes a 404.
  ScriptedHandler Find(const std::string& path) {
    std::lock_guard<std::mutex> guard(mutex);
    auto exact = routes.find(path);
    if (exact != routes.end()) return exact->second;
    // Prefix routes are registered with a trailing '/'; the longest one wins.
    ScriptedHandler best;
    std::size_t bestLength = 0;
    for (const auto& [key, handler] : routes) {
      if (!key.empty() && key.back() == '/' && path.rfind(key, 0) == 0 && key.size() > bestLength) {
        best = handler;
        bestLength = key.size();
      }
    }
    return best;
  }

  void Handle(const httplib::Request& in, httplib::Response& out) {
    // The script answers ranges itself.
    const_cast<httplib::Request&>(in).ranges.clear();
    ScriptedRequest request;
    request.method = in.method;
    request.path = in.path;
    const std::size_t question = in.target.find('?');
    if (question != std::string::npos) request.query = in.target.substr(question + 1);
    for (const auto& [key, value] : in.headers) request.headers.emplace_back(key, value);
    request.host = request.Header("Host");
    request.remotePort = in.remote_port;
    {
      // Recorded before the handler runs and before any delay, so a test can see the request while
      // its answer is still held back.
      std::lock_guard<std::mutex> guard(mutex);
      requests.push_back(request);
    }
    ScriptedHandler handler = Find(request.path);
    ScriptedResponse response;
    if (handler) response = handler(request);
    else response.status = 404;

    if (response.headerDelayMs > 0 && !Sleep(response.headerDelayMs)) {
      out.status = 503;
      return;
    }
    out.status = response.status;
    for (const auto& [key, value] : response.headers) out.headers.emplace(key, value);
    if (response.body.empty() && !response.closeAfter) return;

    // httplib calls the content provider after Handle has returned, so the provider has to share
    // ownership of the body.
    auto body = std::make_shared<std::string>(std::move(response.body));
    const std::size_t limit = response.closeAfter ? std::min(*response.closeAfter, body->size()) : body->size();
    const std::size_t chunk = response.chunkSize > 0 ? response.chunkSize : std::max<std::size_t>(body->size(), 1);
    const int delay = response.chunkDelayMs;
    std::string type;
    // The provider setters add a Content-Type of their own; with this one left in place the header
    // would be sent twice.
    auto typeHeader = out.headers.find("Content-Type");
    if (typeHeader != out.headers.end()) {
      type = typeHeader->second;
      out.headers.erase(typeHeader);
    }
    // This branch declares no length and sends the body in one write; closeAfter, chunkSize and
    // chunkDelayMs have no part in it.
    if (response.chunked) {
      out.set_chunked_content_provider(type, [body](std::size_t offset, httplib::DataSink& sink) {
        if (offset < body->size()) return sink.write(body->data() + offset, body->size() - offset);
        sink.done();
        return true;
      });
      return;
    }
    // The full size is declared even when `limit` is lower, so the client can tell that the body
    // was cut: 10000 bytes with closeAfter 5000 announce 10000 and end after 5000.
    out.set_content_provider(body->size(), type,
                             [this, body, limit, chunk, delay](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset >= limit) return false;  // drop the connection early
                               // The first piece goes out at once: 40 KiB in pieces of 1024 bytes
                               // with a 250 ms delay take 40 writes and 39 waits, 9.75 s.
                               if (offset > 0 && delay > 0 && !Sleep(delay)) return false;
                               const std::size_t n = std::min(chunk, limit - offset);
                               return sink.write(body->data() + offset, n);
                             });
  }
};

ScriptedServer::ScriptedServer(int port) : impl_(std::make_unique<Impl>()) { impl_->port = port; }

ScriptedServer::~ScriptedServer() { Stop(); }

// Replaces an earlier handler for the same path. The lock allows this while the server is running.
void ScriptedServer::Route(const std::string& path, ScriptedHandler handler) {
  std::lock_guard<std::mutex> guard(impl_->mutex);
  impl_->routes[path] = std::move(handler);
}

bool ScriptedServer::InSandbox(std::string* why) {
  const char* inside = std::getenv("LUMORA_NETNS");
  if (inside && std::string(inside) == "1") return true;
  if (why) {
    const char* reason = std::getenv("LUMORA_NETNS_UNAVAILABLE");
    *why = reason ? std::string("network sandbox unavailable: ") + reason
                  : std::string("not inside the network sandbox (run under scripts/netns)");
  }
  return false;
}

bool ScriptedServer::Start(std::string* error) {
  const char* cert = std::getenv("LUMORA_TEST_CERT");
  const char* key = std::getenv("LUMORA_TEST_KEY");
  if (!cert || !key) {
    if (error) *error = "LUMORA_TEST_CERT / LUMORA_TEST_KEY not set (run under scripts/netns)";
    return false;
  }
  return Start(cert, key, error);
}

bool ScriptedServer::Start(const std::string& cert, const std::string& key, std::string* error) {
  impl_->server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  if (!impl_->server->is_valid()) {
    if (error) *error = "cannot load the sandbox certificate";
    return false;
  }
  impl_->server->set_tcp_nodelay(true);
  impl_->server->set_keep_alive_max_count(100000);
  impl_->server->set_keep_alive_timeout(30);
  // One pattern takes the paths, and Find does the routing. A POST, for one, reaches neither
  // Handle nor `requests`.
  impl_->server->Get(".*", [this](const httplib::Request& in, httplib::Response& out) { impl_->Handle(in, out); });
  // Binding on the caller's thread lets Start report a port that is already in use.
  if (!impl_->server->bind_to_port("127.0.0.1", impl_->port)) {
    if (error) *error = "cannot listen on 127.0.0.1:" + std::to_string(impl_->port);
    return false;
  }
  // Start returns only once the server runs: httplib's stop() has no effect before that, and a
  // Stop right after Start would then hang in join.
  impl_->thread = std::thread([this] { impl_->server->listen_after_bind(); });
  while (!impl_->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void ScriptedServer::Stop() {
  {
    // Setting the flag under the mutex keeps a thread in Sleep from checking it and then missing
    // the notification. Sleepers are woken before the join, which would otherwise wait out a delay
    // such as 6500 ms. The flag stays set afterwards.
    std::lock_guard<std::mutex> guard(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopped.notify_all();
  if (impl_->server) impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::vector<ScriptedRequest> ScriptedServer::Requests() const {
  std::lock_guard<std::mutex> guard(impl_->mutex);
  return impl_->requests;
}

std::size_t ScriptedServer::RequestCount() const {
  std::lock_guard<std::mutex> guard(impl_->mutex);
  return impl_->requests.size();
}

void ScriptedServer::ClearRequests() {
  std::lock_guard<std::mutex> guard(impl_->mutex);
  impl_->requests.clear();
}

void InstallStandardRoutes(ScriptedServer& server) {
  constexpr std::uint64_t kMediaSize = 64ull << 20;
  // Without a usable range, the routes built on this answer as if bytes 0-999 had been asked for.
  auto range = [](const ScriptedRequest& request) {
    const auto r = request.Range();
    return r ? *r : std::make_pair<std::uint64_t, std::uint64_t>(0, 999);
  };
  auto partial = [](std::uint64_t first, std::uint64_t last, const std::string& contentRange) {
    ScriptedResponse response;
    response.status = 206;
    response.headers.push_back({"Content-Range", contentRange});
    response.body = PatternBytes(first, static_cast<std::size_t>(last - first + 1));
    return response;
  };
  auto text = [](std::uint64_t value) { return std::to_string(value); };

  // The handlers capture by copy, since they outlive this function and its local lambdas.
  server.Route("/media/ok", [=](const ScriptedRequest& r) { return RangeResponse(r, kMediaSize); });
  server.Route("/media/short", [=](const ScriptedRequest& r) {
    const auto [first, last] = range(r);
    // Sends at most 100 bytes, with a header that matches them and a total above the last
    // position: 0-999 gives "bytes 0-99/1000", and 5000-5999 gives "bytes 5000-5099/5100".
    const std::uint64_t end = std::min(last, first + 99);
    return partial(first, end, "bytes " + text(first) + "-" + text(end) + "/" + text(std::max<std::uint64_t>(1000, end + 1)));
  });
  server.Route("/media/ignore-range", [](const ScriptedRequest&) {
    ScriptedResponse response;
    response.body = PatternBytes(0, 1000);
    return response;
  });
  server.Route("/media/no-content-range", [=](const ScriptedRequest& r) {
    ScriptedResponse response = RangeResponse(r, kMediaSize);
    // Content-Range is the one header RangeResponse sets; the status and the body stay as they
    // were.
    response.headers.clear();
    return response;
  });
  server.Route("/media/long-content-range", [=](const ScriptedRequest& r) {
    const auto [first, last] = range(r);
    return partial(first, last, "bytes " + text(first) + "-" + text(last) + "/" + text(kMediaSize) + ", " + std::string(130, 'x'));
  });
  server.Route("/media/wrong-start", [=](const ScriptedRequest& r) {
    const auto [first, last] = range(r);
    // Header and body agree with each other, but both begin one byte after the requested start.
    return partial(first + 1, last, "bytes " + text(first + 1) + "-" + text(last) + "/" + text(kMediaSize));
  });
  server.Route("/media/past-end", [=](const ScriptedRequest& r) {
    const auto [first, last] = range(r);
    return partial(first, last + 1, "bytes " + text(first) + "-" + text(last + 1) + "/" + text(kMediaSize));
  });
  server.Route("/media/total-not-above-last", [=](const ScriptedRequest& r) {
    const auto [first, last] = range(r);
    // A total has to be above the last position; here 0-999 gives "bytes 0-999/999", too low by
    // one.
    return partial(first, last, "bytes " + text(first) + "-" + text(last) + "/" + text(last));
  });
  server.Route("/media/star", [=](const ScriptedRequest& r) {
    const auto [first, last] = range(r);
    // The star form belongs to a 416 answer; here it comes with 206 and a body.
    return partial(first, last, "bytes */1000");
  });
  server.Route("/media/long-total", [=](const ScriptedRequest& r) {
    const auto [first, last] = range(r);
    return partial(first, last, "bytes " + text(first) + "-" + text(last) + "/12345678901234567");
  });
  server.Route("/media/truncate", [=](const ScriptedRequest& r) {
    ScriptedResponse response = RangeResponse(r, kMediaSize);
    // The declared length stays whole: a 1000-byte range announces 1000 bytes and ends after 500.
    response.closeAfter = response.body.size() / 2;
    return response;
  });
  server.Route("/media/slow-headers", [=](const ScriptedRequest& r) {
    ScriptedResponse response = RangeResponse(r, kMediaSize);
    response.headerDelayMs = 6500;
    return response;
  });
  server.Route("/media/slow-body", [=](const ScriptedRequest& r) {
    ScriptedResponse response = RangeResponse(r, kMediaSize);
    // 16384 bytes every 250 ms come to about 64 KiB a second.
    response.chunkSize = 16384;
    response.chunkDelayMs = 250;
    return response;
  });
  for (int status : {200, 301, 302, 401, 403, 404, 416, 500}) {
    server.Route("/media/status/" + std::to_string(status), [status](const ScriptedRequest&) {
      ScriptedResponse response;
      response.status = status;
      if (status == 301 || status == 302) response.headers.push_back({"Location", "https://cn-test.bilivideo.com/media/ok"});
      return response;
    });
  }

  // Catalog documents: the collection number picks the behaviour.
  auto json = [](std::string body, std::string type = "application/json; charset=utf-8") {
    ScriptedResponse response;
    response.headers.push_back({"Content-Type", std::move(type)});
    response.body = std::move(body);
    return response;
  };
  const std::string prefix = "category=bilibili-7390215846-c-";
  server.Route(build_config::kCatalogPath, [=](const ScriptedRequest& r) {
    if (r.query == "topic=bilibili") return json(R"({"categories":[]})");
    if (r.query.rfind(prefix, 0) != 0) return json("{}");
    // A suffix that is not a number becomes 0 and so gets the default answer, an empty entry list.
    const auto number = ParseNumber(r.query.substr(prefix.size())).value_or(0);
    ScriptedResponse response;
    switch (number) {
      case 1: return json(R"({"entries":[]})", "application/json");
      case 2: return json(R"({"entries":[]})", "text/json");
      case 3: return json(R"({"entries":[]})", "APPLICATION/JSON");
      case 4:
        // Leaves out the Content-Type, which the `json` helper would add.
        response.body = R"({"entries":[]})";
        return response;
      case 5: return json(R"({"entries":[]})", "application/json; " + std::string(200, 'x'));
      case 6:
        response = json(R"({"entries":[]})");
        response.headerDelayMs = 6500;
        return response;
      case 7:
        response = json(std::string(40 * 1024, ' '));
        response.chunkSize = 1024;
        response.chunkDelayMs = 250;
        return response;
      case 8:
        response = json(std::string(10000, ' '));
        response.closeAfter = 5000;
        return response;
      case 301: case 302: case 401: case 403: case 404: case 500:
        response = json("{}");
        response.status = static_cast<int>(number);
        return response;
      case 2097152: case 2097153:
        // Brackets and padding add up to exactly `number` bytes: 2097152 is 2 MiB, and 2097153 is
        // one byte more.
        return json("[" + std::string(static_cast<std::size_t>(number) - 2, ' ') + "]");
      default:
        return json(R"({"entries":[]})");
    }
  });
  // The trailing '/' makes this a prefix route for the paths below; the bare catalog path still
  // finds its exact route first.
  server.Route(std::string(build_config::kCatalogPath) + "/",
               [=](const ScriptedRequest&) { return json(R"({"guide":{}})"); });
}

}  // namespace lumora::test
