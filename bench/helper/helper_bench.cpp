// The helper's costs, each beside the thing it wraps, in alternation so that load from
// elsewhere on the machine hits both alike:
//   - one 512 KiB RangeRead through a helper process (request frame, the helper's transport
//     over loopback TLS, response frame back) beside the same range read directly by a
//     transport; counter helper_over_direct (goal: at most 1.25);
//   - one 1 MiB frame round trip through a pipe pair with the framing and deadline polling
//     beside a plain copy of the same bytes there and back; counter framed_over_plain_speed
//     (goal: at least 0.7).
// The ratios are of the medians of the paired samples: on a shared machine a few stalls land on
// one side or the other and would swing a ratio of sums.
// The range case needs the network sandbox:
//   scripts/netns build/linux-release/bench/bench_helper
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/utf.h"
#include "bench_server.h"
#include "helper/helper_channel.h"
#include "helper/wire_messages.h"
#include "lumora/build_config.h"
#include "support/helper_timing.h"
#include "support/media_pattern.h"
#include "support/scripted_server.h"
#include "transport/media_transport.h"

namespace {

using namespace lumora;

constexpr std::size_t kRangeSize = 512u << 10;
constexpr std::size_t kFrameSize = 1u << 20;
const std::string kUrl = std::string("https://cn-test") + build_config::kMediaHostSuffix + bench::kBenchMediaPath;
const std::string kReferer = std::string(build_config::kWebOrigin) + "/video/BV1Zc8Lp3XaN/?p=1";

void BM_RangeReadThroughHelperBesideDirect(benchmark::State& state) {
  std::string error;
  if (!bench::HelperBenchServer(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  HelperProcess helper;
  std::uint32_t startError = 0;
  if (!StartHelperProcess(*Utf8ToUtf16(LUMORA_HELPER_PATH), *Utf8ToUtf16(LUMORA_ADDON_PATH), helper, startError)) {
    state.SkipWithError("cannot start the helper");
    return;
  }
  folio_browser::MediaTransport transport(folio_browser::Direct);
  const std::u16string url(kUrl.begin(), kUrl.end());
  const std::u16string referer(kReferer.begin(), kReferer.end());
  std::vector<double> throughHelper;
  std::vector<double> direct;
  HelperReply reply;
  std::uint64_t offset = 0;
  for (auto _ : state) {
    const std::uint64_t first = offset;
    offset = (offset + kRangeSize) % bench::kBenchResourceSize;
    const test::PairedSample sample = test::TimeRangeReads(helper, reply, transport, url, referer, first, first + kRangeSize - 1);
    if (!sample.ok) {
      state.SkipWithError("range read failed");
      break;
    }
    throughHelper.push_back(sample.firstMs);
    direct.push_back(sample.secondMs);
  }
  transport.Shutdown();
  EndHelperProcess(helper);
  if (direct.empty()) return;
  state.counters["helper_median_ms"] = test::MedianOf(throughHelper);
  state.counters["direct_median_ms"] = test::MedianOf(direct);
  state.counters["helper_over_direct"] = test::MedianOf(throughHelper) / test::MedianOf(direct);
}
BENCHMARK(BM_RangeReadThroughHelperBesideDirect)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_FrameRoundTripBesidePlainCopy(benchmark::State& state) {
  test::EchoLoops loops(kFrameSize);
  const std::string pattern = test::PatternBytes(0, kFrameSize);
  const WireBytes payload(pattern.begin(), pattern.end());
  std::vector<double> framed;
  std::vector<double> plain;
  for (auto _ : state) {
    const test::PairedSample sample = loops.RoundTrip(payload);
    if (!sample.ok) {
      state.SkipWithError("round trip failed");
      break;
    }
    framed.push_back(sample.firstMs);
    plain.push_back(sample.secondMs);
  }
  if (plain.empty()) return;
  const double mib = 2.0 * static_cast<double>(kFrameSize) / (1u << 20);  // there and back
  state.counters["framed_mib_s"] = mib / (test::MedianOf(framed) / 1000.0);
  state.counters["plain_mib_s"] = mib / (test::MedianOf(plain) / 1000.0);
  state.counters["framed_over_plain_speed"] = test::MedianOf(plain) / test::MedianOf(framed);
}
BENCHMARK(BM_FrameRoundTripBesidePlainCopy)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
