// lumora-fault-helper LIBRARY: a network helper for tests only. It runs the helper library's
// own request loop and dispatcher (linked in; LIBRARY is ignored) and adds faults that the
// production launcher never has.
//
// Extra request kinds, answered through the real loop (any route):
//   100, u32 N   logs N lines "fault line I" (I from 0), answers u32 N
//   101          throws from the handler: the loop ends and the process exits with 1
// LUMORA_FAULT_HELPER in the environment, for every request:
//   exit         exits with 3 at once, before reading anything
//   slow-log     sleeps 25 s before answering
//   garbage      answers with well-formed frames of nonsense bytes
//   over-long    answers with a log frame length of 1,081,345 and nothing after it
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/log.h"
#include "helper/helper_mode.h"
#include "helper/wire.h"
#include "platform/pipes.h"

namespace {

std::string Mode() {
  const char* mode = std::getenv("LUMORA_FAULT_HELPER");
  return mode != nullptr ? mode : "";
}

lumora::HelperResponse FaultHandler(std::span<const std::uint8_t> request, lumora::HelperSession& session) {
  lumora::WireReader reader(request);
  const std::uint32_t kind = reader.U32();
  reader.U32();
  if (Mode() == "slow-log") std::this_thread::sleep_for(std::chrono::seconds(25));
  if (kind == 100) {
    const std::uint32_t count = reader.U32();
    for (std::uint32_t i = 0; i < count; ++i) lumora::LogPrint(lumora::kLogInfo, "fault line %u", i);
    lumora::WireWriter writer;
    writer.U32(count);
    return {writer.Take(), {}};
  }
  if (kind == 101) throw std::runtime_error("fault");
  return lumora::HandleHelperRequest(request, session);
}

// Reads requests and answers each with frames that carry no protocol meaning.
int ServeGarbage(bool overLong) {
  const lumora::platform::PipeHandle input = lumora::platform::StandardInputPipe();
  const lumora::platform::PipeHandle output = lumora::platform::StandardOutputPipe();
  lumora::WireBytes request;
  while (lumora::ReadFrame(input, request, 0)) {
    if (overLong) {
      const std::uint8_t length[4] = {0x01, 0x80, 0x10, 0x00};
      lumora::WriteAll(output, length, sizeof length);
      continue;
    }
    const lumora::WireBytes junk = {0xde, 0xad, 0xbe, 0xef, 0xff, 0xff, 0xff, 0x7f, 0x00};
    if (!lumora::WriteFrame(output, junk) || !lumora::WriteFrame(output, junk)) return 0;
  }
  return 0;
}

}  // namespace

int main(int argc, char**) {
  if (argc != 2) return 2;
  lumora::platform::IgnoreBrokenPipeSignal();
  const std::string mode = Mode();
  if (mode == "exit") return 3;
  if (mode == "garbage" || mode == "over-long") return ServeGarbage(mode == "over-long");
  return lumora::RunHelperMode(&FaultHandler);
}
