// The cost the addon adds to every game frame, measured through the in-process host.
#include <benchmark/benchmark.h>

#include "imgui.h"
#include "support/test_host.h"

namespace {

using lumora::test::TestHost;

void RunFrames(benchmark::State& state, bool open) {
  TestHost host;
  host.Load();
  if (open) host.PressKeybind("KB_LUMORAGUIDE_TOGGLE");
  host.Frame(2);
  for (auto _ : state) host.Frame();
  host.Unload();
}

void BM_FrameWindowClosed(benchmark::State& state) { RunFrames(state, false); }
void BM_FrameWindowOpen(benchmark::State& state) { RunFrames(state, true); }

// The host's own empty frame, to subtract from the two above.
void BM_HostFrameOnly(benchmark::State& state) {
  TestHost host;
  for (auto _ : state) host.Frame();
}

BENCHMARK(BM_HostFrameOnly);
BENCHMARK(BM_FrameWindowClosed);
BENCHMARK(BM_FrameWindowOpen);

}  // namespace
