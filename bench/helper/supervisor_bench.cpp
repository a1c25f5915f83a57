// The supervisor's start-up and its cheapest exchange, against a scripted download server on
// loopback (run inside the network sandbox: scripts/netns build/linux-release/bench/bench_helper):
//   - cold start: download, verify, install, launch, Ready, into an empty data directory;
//   - warm start: the installed helper verified, launched, Ready;
//   - a Ready round trip on a running helper (goal: median under 1 ms on Linux).
// Each reports the median of its samples beside the mean Google Benchmark prints; the start-ups
// time only the probe (making and removing the data directory and the shutdown are left out).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/utf.h"
#include "helper/helper_download.h"
#include "helper/supervisor.h"
#include "lumora/build_config.h"
#include "support/download_routes.h"
#include "support/scratch_dir.h"
#include "support/scripted_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace lumora;

const std::string& HelperBytes() {
  static const std::string bytes = [] {
    std::ifstream file(LUMORA_HELPER_PATH, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

test::ScriptedServer* Server(std::string* error) {
  static std::unique_ptr<test::ScriptedServer> server;
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    if (!test::ScriptedServer::InSandbox(&failure)) return;
    server = std::make_unique<test::ScriptedServer>();
    test::InstallHelperDownloadRoutes(*server, HelperBytes());
    if (!server->Start(&failure)) server.reset();
  });
  if (!server && error) *error = failure;
  return server.get();
}

HelperSupervisor::Config BenchConfig() {
  return {HelperDigestOf(HelperBytes()), *Utf8ToUtf16(build_config::kDownloadHost)};
}

void Configure(HelperSupervisor& supervisor, const test::ScratchDir& data) {
  supervisor.Configure(*Utf8ToUtf16(LUMORA_ADDON_PATH), *Utf8ToUtf16(data.Path().string()));
}

double Median(std::vector<double> samples) {
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A new supervisor each iteration, timed from its first probe to Ready. `installed` is the data
// directory of a warm start; without it each iteration starts cold, in an empty one.
void BenchStartUp(benchmark::State& state, const test::ScratchDir* installed) {
  std::vector<double> samples;
  for (auto _ : state) {
    std::optional<test::ScratchDir> empty;
    if (installed == nullptr) empty.emplace("bench-cold");
    HelperSupervisor supervisor(BenchConfig());
    Configure(supervisor, installed != nullptr ? *installed : *empty);
    const auto start = Clock::now();
    if (!supervisor.ProbeReady()) return state.SkipWithError("not ready");
    samples.push_back(MsSince(start));
    state.SetIterationTime(samples.back() / 1000.0);
    supervisor.Shutdown();
  }
  state.counters["median_ms"] = Median(samples);
}

void BM_ColdStart(benchmark::State& state) {
  std::string error;
  if (!Server(&error)) return state.SkipWithError(error.c_str());
  BenchStartUp(state, nullptr);
}
BENCHMARK(BM_ColdStart)->Unit(benchmark::kMillisecond)->Iterations(30)->UseManualTime();

void BM_WarmStart(benchmark::State& state) {
  std::string error;
  if (!Server(&error)) return state.SkipWithError(error.c_str());
  test::ScratchDir data("bench-warm");
  {
    HelperSupervisor installer(BenchConfig());
    Configure(installer, data);
    if (!installer.ProbeReady()) return state.SkipWithError("install failed");
  }
  BenchStartUp(state, &data);
}
BENCHMARK(BM_WarmStart)->Unit(benchmark::kMillisecond)->Iterations(30)->UseManualTime();

void BM_ReadyRoundTrip(benchmark::State& state) {
  std::string error;
  if (!Server(&error)) return state.SkipWithError(error.c_str());
  test::ScratchDir data("bench-ready");
  HelperSupervisor supervisor(BenchConfig());
  Configure(supervisor, data);
  if (!supervisor.ProbeReady()) return state.SkipWithError("not ready");
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!supervisor.ProbeReady()) return state.SkipWithError("not ready");
    samples.push_back(MsSince(start));
  }
  supervisor.Shutdown();
  state.counters["median_ms"] = Median(samples);
}
BENCHMARK(BM_ReadyRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
