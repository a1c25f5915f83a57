// The catalog store's two costs: a refresh pass over the sample catalog served by
// lumora-devserver (run under scripts/netns), and the render thread's snapshot load.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "catalog/catalog_client.h"
#include "catalog/catalog_document.h"
#include "catalog/catalog_refresh.h"
#include "catalog/catalog_store.h"
#include "transport/media_transport.h"

namespace {

using namespace lumora;

// lumora-devserver with the sample catalog, for as long as the object lives.
class DevServer {
 public:
  // Every early return leaves ready_ false, so callers must test Ready() before they rely on the
  // server.
  DevServer() {
    const char* inside = std::getenv("LUMORA_NETNS");
    if (!inside || std::string(inside) != "1") return;
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The child's standard output becomes the pipe, so the parent can wait for the server's
      // first line.
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      const std::string path = std::string(LUMORA_BINARY_DIR) + "/tools/devserver/lumora-devserver";
      execl(path.c_str(), path.c_str(), "--quiet", static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit skips the exit handlers and stdio buffers the child
      // inherited from the benchmark process.
      _exit(127);
    }
    // The parent must drop its own write end, or the read below would never see end of file if the
    // child died before printing a line.
    close(out[1]);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    // End of file before any output leaves the line empty, which counts as not ready.
    ready_ = line.find("ready") != std::string::npos;
  }
  ~DevServer() {
    // With pid_ still -1, kill would signal every process this user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Reaps the child, so no zombie stays and the server is gone before a later benchmark starts
    // its own.
    waitpid(pid_, &status, 0);
  }
  bool Ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// The returned function holds references to the transport and both counters, so all three must
// outlive it. An empty category asks for the category list, any other for that category's entries.
// Each call blocks until its read ends, and a failed read is counted but still returned to the
// refresher.
CatalogListFetch FetchOn(folio_browser::MediaTransport& transport, long& reads, long& failures) {
  return [&](const std::string& category) {
    auto read = StartCatalogRead(
        transport, category.empty() ? CatalogDocumentKind::Categories : CatalogDocumentKind::Entries, category, {});
    read->Wait();
    ++reads;
    if (read->status != 200) ++failures;
    return CatalogListResult{read->status, read->httpStatus, read->winhttpError, read->items};
  };
}

// One pass as the worker runs it: `full` fetches all 66 entry lists, otherwise only the list
// (the catalog is unchanged).
void RefreshPass(benchmark::State& state, bool full) {
  // Declared first and so destroyed last: the server outlives the refresher and the transport that
  // talks to it.
  DevServer server;
  if (!server.Ready()) {
    state.SkipWithError("needs scripts/netns and a built lumora-devserver");
    return;
  }
  CatalogRefreshTiming timing;
  if (full) {
    timing.fullAgeSeconds = 0;
    timing.fullSpacing = std::chrono::seconds(0);
  }
  // The callback ignores what it is given, so the pass is measured without a store behind it.
  CatalogRefresher refresher(u"", timing, CatalogRefreshClocks::System(), [](auto) {});
  refresher.StartUp({}, [] { return false; });
  folio_browser::MediaTransport transport(folio_browser::SystemProxy);
  long reads = 0, failures = 0;
  const CatalogListFetch fetch = FetchOn(transport, reads, failures);
  const CatalogStopTest never = [] { return false; };
  refresher.RunPass(fetch, never);  // loads everything once
  // Only the read count starts over. A failure during the first load still counts and marks the
  // run as failed at the end.
  reads = 0;
  for (auto _ : state) refresher.RunPass(fetch, never);
  // An unchanged pass that reads just the list gives 50 reads over 50 iterations, so 1.
  state.counters["reads_per_pass"] = static_cast<double>(reads) / static_cast<double>(state.iterations());
  // Seconds of wall time per read.
  state.counters["per_read"] =
      benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (failures > 0) state.SkipWithError("some reads failed");
  transport.Shutdown();
}

void BM_FullPassSampleCatalog(benchmark::State& state) { RefreshPass(state, true); }
void BM_UnchangedPassSampleCatalog(benchmark::State& state) { RefreshPass(state, false); }

// The render thread's load of the newest snapshot, and reading from it.
CatalogStore& StoreWithSeed() {
  // The store is handed a pointer into this string. Being static and constructed before the store,
  // it is also destroyed after it.
  static const std::string seed = [] {
    std::FILE* file = std::fopen((std::string(LUMORA_SOURCE_DIR) + "/resources/catalog-seed.json").c_str(), "rb");
    std::string text;
    if (file) {
      char buffer[65536];
      std::size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
      std::fclose(file);
    }
    return text;
  }();
  static CatalogStore store;
  static bool started = false;
  if (!started) {
    CatalogStoreOptions options;
    options.timing.pause = std::chrono::hours(1);
    // Start can return before there is a snapshot. The wait below holds until Current() is
    // non-null, which is why the benchmarks dereference it unchecked.
    store.Start(u"", {reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size()}, options);
    while (!store.Current()) std::this_thread::yield();
    started = true;
  }
  return store;
}

void BM_CurrentSnapshot(benchmark::State& state) {
  CatalogStore& store = StoreWithSeed();
  for (auto _ : state) {
    // Taking and dropping the shared_ptr is part of the measured cost, including its reference
    // count, which the two-thread run makes both threads update.
    std::shared_ptr<const CatalogSnapshot> snapshot = store.Current();
    benchmark::DoNotOptimize(snapshot->categories.size());
  }
}

void BM_CurrentSnapshotAndRefreshing(benchmark::State& state) {
  CatalogStore& store = StoreWithSeed();
  for (auto _ : state) {
    std::shared_ptr<const CatalogSnapshot> snapshot = store.Current();
    benchmark::DoNotOptimize(snapshot.get());
    benchmark::DoNotOptimize(store.IsRefreshing());
  }
}

// A fixed iteration count runs the function once, where the library would otherwise repeat it to
// find a count, with a new server and first load each time. Real time is used because a pass
// mostly waits on reads, which this thread's CPU time would miss.
BENCHMARK(BM_FullPassSampleCatalog)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_UnchangedPassSampleCatalog)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();
BENCHMARK(BM_CurrentSnapshot);
BENCHMARK(BM_CurrentSnapshot)->Threads(2);
BENCHMARK(BM_CurrentSnapshotAndRefreshing);

}  // namespace
