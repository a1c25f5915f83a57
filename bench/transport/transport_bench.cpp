// Transport throughput over loopback TLS beside one plain libcurl download of the same bytes,
// and queue operations. The HTTPS cases need the network sandbox:
//   scripts/netns build/linux-release/bench/bench_transport
// Each range gets a fresh 512 KiB body, as the transport's users need; with glibc's default
// mmap threshold those are fresh pages every time, which the plain download (one reused
// buffer) does not pay. MALLOC_MMAP_THRESHOLD_=8388608 shows the transport without that cost.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <algorithm>
#include <string>
#include <vector>

#include "lumora/build_config.h"
#include "support/scripted_server.h"
#include "transport/media_transport.h"

namespace {

using namespace folio_browser;

constexpr std::size_t kResourceSize = 64u << 20;
constexpr std::size_t kRangeSize = 512u << 10;
const std::string kHost = std::string("cn-test") + lumora::build_config::kMediaHostSuffix;

// One server for the whole run; the resource is made once so that serving costs a copy only.
lumora::test::ScriptedServer* Server(std::string* error) {
  static std::unique_ptr<lumora::test::ScriptedServer> server;
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    if (!lumora::test::ScriptedServer::InSandbox(&failure)) return;
    auto resource = std::make_shared<const std::string>(lumora::test::PatternBytes(0, kResourceSize));
    server = std::make_unique<lumora::test::ScriptedServer>();
    server->Route("/media/bench", [resource](const lumora::test::ScriptedRequest& request) {
      lumora::test::ScriptedResponse response;
      const auto range = request.Range();
      const std::uint64_t first = range ? range->first : 0;
      const std::uint64_t last = range ? std::min<std::uint64_t>(range->second, kResourceSize - 1) : kResourceSize - 1;
      response.status = range ? 206 : 200;
      if (range)
        response.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                         std::to_string(kResourceSize)});
      response.body = resource->substr(first, last - first + 1);
      return response;
    });
    if (!server->Start(&failure)) server.reset();
  });
  if (!server && error) *error = failure;
  return server.get();
}

std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  body->append(data, size * count);
  return size * count;
}

// One plain libcurl handle on a kept connection to the benchmark's resource.
class PlainCurl {
 public:
  explicit PlainCurl(const std::string& url) : easy_(curl_easy_init()) {
    body_.reserve(2 * kRangeSize);
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
  }
  ~PlainCurl() { curl_easy_cleanup(easy_); }
  PlainCurl(const PlainCurl&) = delete;
  PlainCurl& operator=(const PlainCurl&) = delete;

  // One GET of the 1 MiB at `offset`; false unless all of it arrived.
  bool Get(std::uint64_t offset) {
    const std::string range = std::to_string(offset) + "-" + std::to_string(offset + 2 * kRangeSize - 1);
    curl_easy_setopt(easy_, CURLOPT_RANGE, range.c_str());
    body_.clear();
    return curl_easy_perform(easy_) == CURLE_OK && body_.size() == 2 * kRangeSize;
  }

 private:
  CURL* easy_;
  std::string body_;
};

// Both paths in alternation, so that load from elsewhere on the machine hits them alike: each
// iteration moves 1 MiB as one plain libcurl GET, then as two 512 KiB ranges through the
// transport's two workers. Counters: MiB/s of each and their ratio.
void BM_TransportBesidePlainCurl(benchmark::State& state) {
  std::string error;
  if (!Server(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  using Clock = std::chrono::steady_clock;
  MediaTransport transport(Direct);
  const std::string url = "https://" + kHost + "/media/bench";
  const std::u16string wideUrl(url.begin(), url.end());
  PlainCurl plain(url);
  double plainSeconds = 0, transportSeconds = 0;
  std::uint64_t offset = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (!plain.Get(offset)) {
      state.SkipWithError("plain download failed");
      break;
    }
    plainSeconds += std::chrono::duration<double>(Clock::now() - start).count();

    start = Clock::now();
    std::shared_ptr<MediaRead> reads[2];
    for (int i = 0; i < 2; ++i) {
      reads[i] = std::make_shared<MediaRead>();
      reads[i]->generation = transport.CurrentGeneration();
      reads[i]->url = wideUrl;
      reads[i]->first = offset + i * kRangeSize;
      reads[i]->last = reads[i]->first + kRangeSize - 1;
      transport.Submit(reads[i]);
    }
    for (auto& read : reads) read->Wait();
    transportSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (reads[0]->status != 206 || reads[1]->status != 206) {
      state.SkipWithError("transport range failed");
      break;
    }
    offset = (offset + 2 * kRangeSize) % kResourceSize;
  }
  const double mebibytes = static_cast<double>(state.iterations()) * 2 * kRangeSize / 1048576.0;
  if (plainSeconds > 0 && transportSeconds > 0) {
    state.counters["plain_MiBps"] = mebibytes / plainSeconds;
    state.counters["transport_MiBps"] = mebibytes / transportSeconds;
    state.counters["ratio"] = plainSeconds / transportSeconds;
  }
}
BENCHMARK(BM_TransportBesidePlainCurl)->UseRealTime()->MinTime(3.0);

// 512 KiB ranges walking through the resource, Arg of them in flight at a time (2: one per
// worker). An iteration moves 1 MiB, as one plain download below does.
void BM_TransportRanges(benchmark::State& state) {
  const int inFlight = static_cast<int>(state.range(0));
  std::string error;
  if (!Server(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  MediaTransport transport(Direct);
  const std::string url = "https://" + kHost + "/media/bench";
  const std::u16string wideUrl(url.begin(), url.end());
  std::uint64_t offset = 0;
  for (auto _ : state) {
    std::vector<std::shared_ptr<MediaRead>> reads(static_cast<std::size_t>(inFlight));
    for (int round = 0; round < 2 / inFlight; ++round) {
    for (auto& read : reads) {
      read = std::make_shared<MediaRead>();
      read->generation = transport.CurrentGeneration();
      read->url = wideUrl;
      read->first = offset;
      read->last = offset + kRangeSize - 1;
      offset = (offset + kRangeSize) % kResourceSize;
      transport.Submit(read);
    }
    for (auto& read : reads) {
      read->Wait();
      if (read->status != 206) {
        state.SkipWithError(read->stage);
        return;
      }
    }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kRangeSize));
}
BENCHMARK(BM_TransportRanges)->Arg(2)->Arg(1)->UseRealTime()->MinTime(3.0);


// The same bytes per iteration (1 MiB) as one plain libcurl GET on a kept connection.
void BM_PlainCurl(benchmark::State& state) {
  std::string error;
  if (!Server(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  PlainCurl plain("https://" + kHost + "/media/bench");
  std::uint64_t offset = 0;
  for (auto _ : state) {
    const std::uint64_t at = offset;
    offset = (offset + 2 * kRangeSize) % kResourceSize;
    if (!plain.Get(at)) {
      state.SkipWithError("plain download failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kRangeSize));
}
BENCHMARK(BM_PlainCurl)->UseRealTime()->MinTime(3.0);


// Queue operations with both workers held: six submissions (ordinary and read-ahead mixed,
// so insertion walks past waiting read-ahead requests) and one cancel-all.
std::mutex gateMutex;
std::condition_variable gateChanged;
bool gateOpen = false;
MediaOutcome HeldHook(const MediaRead&, std::int32_t) {
  std::unique_lock<std::mutex> guard(gateMutex);
  gateChanged.wait(guard, [] { return gateOpen; });
  return {};
}

void BM_QueueSubmitCancel(benchmark::State& state) {
  {
    std::lock_guard<std::mutex> guard(gateMutex);
    gateOpen = false;
  }
  MediaTransport transport(Direct, &HeldHook);
  for (int i = 0; i < 2; ++i) {
    auto busy = std::make_shared<MediaRead>();
    busy->generation = transport.CurrentGeneration();
    transport.Submit(busy);
  }
  while (!transport.QueuedRequests().empty()) std::this_thread::yield();
  std::int64_t operations = 0;
  for (auto _ : state) {
    for (int i = 0; i < 6; ++i) {
      auto read = std::make_shared<MediaRead>();
      read->generation = transport.CurrentGeneration();
      read->prefetch = i % 2 == 0;
      benchmark::DoNotOptimize(transport.Submit(std::move(read)));
    }
    transport.CancelAll();
    operations += 7;
  }
  state.SetItemsProcessed(operations);
  {
    std::lock_guard<std::mutex> guard(gateMutex);
    gateOpen = true;
  }
  gateChanged.notify_all();
}
BENCHMARK(BM_QueueSubmitCancel);

}  // namespace
