// The network helper's costs on the Windows build under Wine, where replies are read by peeking
// at the pipe and sleeping between peeks: one 512 KiB range read through PyxNetwork.exe beside
// the same range read directly by a WinHTTP transport, and one 1 MiB frame round trip through a
// pipe pair beside a plain copy of the same bytes. Prints figures; asserts nothing. Needs the
// scripted server:
//   scripts/netns build/linux/tests/lumora-scripted-server -- env \
//     LUMORA_WINDOWS_PROGRAM=build/windows/tests/windows/lumora_helper_pipe_timing.exe scripts/test-windows
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lumora/build_config.h"
#include "support/helper_timing.h"
#include "support/test_paths.h"

namespace lumora::wintest {
namespace {

constexpr int kRounds = 40;
constexpr std::uint64_t kRangeSize = 512u << 10;
constexpr std::uint64_t kResourceSize = 64u << 20;  // the scripted server's /media/ok
constexpr std::size_t kFrameSize = 1u << 20;

std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }
std::u16string Wide(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

struct Figures {
  std::vector<double> first;
  std::vector<double> second;
  bool Add(const test::PairedSample& sample) {
    if (!sample.ok) return false;
    first.push_back(sample.firstMs);
    second.push_back(sample.secondMs);
    return true;
  }
};

bool RangeReads() {
  HelperProcess helper;
  std::uint32_t error = 0;
  if (!StartHelperProcess(Wide(HelperPath()), Wide(AddonPath()), helper, error)) {
    std::printf("helper did not start: error %u\n", error);
    return false;
  }
  const std::u16string url = Ascii(std::string("https://cn-test") + build_config::kMediaHostSuffix + "/media/ok");
  const std::u16string referer = Ascii(std::string(build_config::kWebOrigin) + "/video/BV1Zc8Lp3XaN/?p=1");
  folio_browser::MediaTransport transport(folio_browser::Direct);
  Figures figures;
  HelperReply reply;
  bool ok = true;
  for (int round = 0; round < kRounds && ok; ++round) {
    const std::uint64_t first = (round * kRangeSize) % kResourceSize;
    ok = figures.Add(test::TimeRangeReads(helper, reply, transport, url, referer, first, first + kRangeSize - 1));
  }
  transport.Shutdown();
  EndHelperProcess(helper);
  if (!ok) {
    std::printf("range read failed in round %zu\n", figures.first.size() + 1);
    return false;
  }
  const double helperMs = test::MedianOf(figures.first);
  const double directMs = test::MedianOf(figures.second);
  std::printf("512 KiB range read, %d rounds: through the helper median %.2f ms, direct median %.2f ms, "
              "helper_over_direct %.2f\n",
              kRounds, helperMs, directMs, helperMs / directMs);
  return true;
}

bool FrameRoundTrips() {
  test::EchoLoops loops(kFrameSize);
  const WireBytes payload(kFrameSize, 0x5a);
  Figures figures;
  for (int round = 0; round < kRounds; ++round) {
    if (!figures.Add(loops.RoundTrip(payload))) {
      std::printf("frame round trip failed\n");
      return false;
    }
  }
  const double framedMs = test::MedianOf(figures.first);
  const double plainMs = test::MedianOf(figures.second);
  std::printf("1 MiB frame round trip, %d rounds: framed median %.2f ms, plain median %.2f ms, "
              "framed_over_plain_speed %.2f\n",
              kRounds, framedMs, plainMs, plainMs / framedMs);
  return true;
}

}  // namespace
}  // namespace lumora::wintest

int main() {
  const char* server = std::getenv("LUMORA_SCRIPTED_SERVER");
  bool ok = lumora::wintest::FrameRoundTrips();
  if (server != nullptr && std::string(server) == "1") {
    ok = lumora::wintest::RangeReads() && ok;
  } else {
    std::printf("range read skipped: no scripted server (see the comment at the top)\n");
  }
  std::fflush(stdout);
  return ok ? 0 : 1;
}
