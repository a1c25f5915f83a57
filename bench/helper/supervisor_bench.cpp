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
#include <optional>
#include <vector>

#include "base/utf.h"
#include "bench_server.h"
#include "helper/helper_download.h"
#include "helper/supervisor.h"
#include "lumora/build_config.h"
#include "support/helper_timing.h"
#include "support/scratch_dir.h"
#include "support/scripted_server.h"

namespace {

using namespace lumora;

HelperSupervisor::Config BenchConfig() {
  return {HelperDigestOf(bench::HelperBytes()), *Utf8ToUtf16(build_config::kDownloadHost)};
}

void Configure(HelperSupervisor& supervisor, const test::ScratchDir& data) {
  supervisor.Configure(*Utf8ToUtf16(LUMORA_ADDON_PATH), *Utf8ToUtf16(data.Path().string()));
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
    const auto start = std::chrono::steady_clock::now();
    if (!supervisor.ProbeReady()) return state.SkipWithError("not ready");
    samples.push_back(test::MsSince(start));
    state.SetIterationTime(samples.back() / 1000.0);
    supervisor.Shutdown();
  }
  state.counters["median_ms"] = test::MedianOf(samples);
}

void BM_ColdStart(benchmark::State& state) {
  std::string error;
  if (!bench::HelperBenchServer(&error)) return state.SkipWithError(error.c_str());
  BenchStartUp(state, nullptr);
}
BENCHMARK(BM_ColdStart)->Unit(benchmark::kMillisecond)->Iterations(30)->UseManualTime();

void BM_WarmStart(benchmark::State& state) {
  std::string error;
  if (!bench::HelperBenchServer(&error)) return state.SkipWithError(error.c_str());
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
  if (!bench::HelperBenchServer(&error)) return state.SkipWithError(error.c_str());
  test::ScratchDir data("bench-ready");
  HelperSupervisor supervisor(BenchConfig());
  Configure(supervisor, data);
  if (!supervisor.ProbeReady()) return state.SkipWithError("not ready");
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!supervisor.ProbeReady()) return state.SkipWithError("not ready");
    samples.push_back(test::MsSince(start));
  }
  supervisor.Shutdown();
  state.counters["median_ms"] = test::MedianOf(samples);
}
BENCHMARK(BM_ReadyRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
