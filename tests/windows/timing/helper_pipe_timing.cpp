// The network helper's costs on the Windows build under Wine, where replies are read by peeking
// at the pipe and sleeping between peeks: one 512 KiB range read through PyxNetwork.exe beside
// the same range read directly by a WinHTTP transport, and one 1 MiB frame round trip through a
// pipe pair beside a plain copy of the same bytes. Prints figures; asserts nothing. Needs the
// scripted server:
//   scripts/netns build/linux/tests/lumora-scripted-server -- env \
//     LUMORA_WINDOWS_PROGRAM=build/windows/tests/windows/lumora_helper_pipe_timing.exe scripts/test-windows
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "helper/helper_channel.h"
#include "helper/wire_messages.h"
#include "lumora/build_config.h"
#include "support/test_paths.h"
#include "transport/media_transport.h"

namespace lumora::wintest {
namespace {

constexpr int kRounds = 40;
constexpr std::uint64_t kRangeSize = 512u << 10;
constexpr std::uint64_t kResourceSize = 64u << 20;  // the scripted server's /media/ok
constexpr std::size_t kFrameSize = 1u << 20;

std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

double Milliseconds(LONGLONG ticks) {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  return static_cast<double>(ticks) * 1e3 / frequency;
}

LONGLONG Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

bool RangeReads() {
  HelperProcess helper;
  std::uint32_t error = 0;
  const std::wstring exe = HelperPath();
  const std::wstring addon = AddonPath();
  if (!StartHelperProcess(std::u16string(exe.begin(), exe.end()), std::u16string(addon.begin(), addon.end()), helper,
                          error)) {
    std::printf("helper did not start: error %u\n", error);
    return false;
  }
  const std::u16string url = Ascii(std::string("https://cn-test") + build_config::kMediaHostSuffix + "/media/ok");
  const std::u16string referer = Ascii(std::string(build_config::kWebOrigin) + "/video/BV1Zc8Lp3XaN/?p=1");
  folio_browser::MediaTransport transport(folio_browser::Direct);
  std::vector<double> throughHelper;
  std::vector<double> direct;
  bool ok = true;
  for (int round = 0; round < kRounds && ok; ++round) {
    const std::uint64_t first = (round * kRangeSize) % kResourceSize;
    const std::uint64_t last = first + kRangeSize - 1;

    LONGLONG start = Now();
    HelperReply reply;
    const bool exchanged =
        ExchangeFrames(helper, EncodeRangeReadRequest(folio_browser::Direct, url, referer, first, last), reply) ==
        ExchangeFailure::None;
    const auto outcome = exchanged ? DecodeRangeReadResponse(reply.response) : std::nullopt;
    throughHelper.push_back(Milliseconds(Now() - start));
    ok = outcome && outcome->status == 206 && outcome->body.size() == kRangeSize;

    start = Now();
    auto read = std::make_shared<folio_browser::MediaRead>();
    read->url = url;
    read->referer = referer;
    read->first = first;
    read->last = last;
    read->generation = transport.CurrentGeneration();
    ok = ok && transport.Submit(read);
    if (ok) read->Wait();
    direct.push_back(Milliseconds(Now() - start));
    ok = ok && read->status == 206 && read->body.size() == kRangeSize;
  }
  transport.Shutdown();
  EndHelperProcess(helper);
  if (!ok) {
    std::printf("range read failed in round %zu\n", direct.size());
    return false;
  }
  std::printf("512 KiB range read, %d rounds: through the helper median %.2f ms, direct median %.2f ms, "
              "helper_over_direct %.2f\n",
              kRounds, Median(throughHelper), Median(direct), Median(throughHelper) / Median(direct));
  return true;
}

bool ReadAll(platform::PipeHandle pipe, std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    std::size_t got = 0;
    if (!platform::ReadPipe(pipe, data, size, got)) return false;
    data += got;
    size -= got;
  }
  return true;
}

struct PipeLoop {
  platform::PipePair request;
  platform::PipePair reply;
  PipeLoop() {
    platform::CreatePipePair(request, kRequestPipeBuffer);
    platform::CreatePipePair(reply, kReplyPipeBuffer);
  }
  ~PipeLoop() {
    for (platform::PipeHandle* end : {&request.read, &request.write, &reply.read, &reply.write}) platform::ClosePipe(*end);
  }
};

bool FrameRoundTrips() {
  PipeLoop framedLoop;
  PipeLoop plainLoop;
  // One echo thread serves both loops in turn, as the samples are taken.
  std::thread echo([&] {
    WireBytes frame;
    std::vector<std::uint8_t> bytes(kFrameSize);
    while (ReadFrame(framedLoop.request.read, frame, 0) && WriteFrame(framedLoop.reply.write, frame) &&
           ReadAll(plainLoop.request.read, bytes.data(), bytes.size()) &&
           WriteAll(plainLoop.reply.write, bytes.data(), bytes.size())) {
    }
  });
  const WireBytes payload(kFrameSize, 0x5a);
  WireBytes back;
  std::vector<std::uint8_t> plainBack(kFrameSize);
  std::vector<double> framed;
  std::vector<double> plain;
  bool ok = true;
  for (int round = 0; round < kRounds && ok; ++round) {
    LONGLONG start = Now();
    ok = WriteFrame(framedLoop.request.write, payload) &&
         ReadFrame(framedLoop.reply.read, back, TickCount() + kLogFrameDeadlineMs) && back.size() == kFrameSize;
    framed.push_back(Milliseconds(Now() - start));
    start = Now();
    ok = ok && WriteAll(plainLoop.request.write, payload.data(), payload.size()) &&
         ReadAll(plainLoop.reply.read, plainBack.data(), plainBack.size());
    plain.push_back(Milliseconds(Now() - start));
  }
  platform::ClosePipe(framedLoop.request.write);
  platform::ClosePipe(plainLoop.request.write);
  echo.join();
  if (!ok) {
    std::printf("frame round trip failed\n");
    return false;
  }
  std::printf("1 MiB frame round trip, %d rounds: framed median %.2f ms, plain median %.2f ms, "
              "framed_over_plain_speed %.2f\n",
              kRounds, Median(framed), Median(plain), Median(plain) / Median(framed));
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
