/*
 * Runs one helper process from launch to end, on top of the platform's process calls and the frame
 * functions of the wire code. A start fills the HelperProcess, exchanges then use its two pipes in
 * strict turn, and the end closes them again. Nothing here locks, so a caller must not run two
 * exchanges on one process at once.
 */
#include "helper/helper_channel.h"

#include "base/log.h"
#include "base/paths.h"
#include "helper/wire_messages.h"

namespace lumora {

bool StartHelperProcess(std::u16string_view executable, std::u16string_view library, HelperProcess& process,
                        std::uint32_t& error) {
  const std::u16string directory = DirectoryOf(executable);
  platform::PipedLaunch launch;
  launch.executable = executable;
  launch.argument = library;
  launch.directory = directory;
  launch.inputBufferBytes = kRequestPipeBuffer;
  launch.outputBufferBytes = kReplyPipeBuffer;
  return platform::StartPipedChild(launch, process.child, error);
}

std::optional<std::uint32_t> EndHelperProcess(HelperProcess& process) {
  // Pipes go first: the end of its input is what makes an idle helper leave its loop, so it can
  // exit within the grace time.
  platform::ClosePipe(process.child.input);
  platform::ClosePipe(process.child.output);
  std::optional<std::uint32_t> exitCode;
  if (process.Running()) {
    std::uint32_t code = 0;
    if (platform::WaitForChildExit(process.child.process, kProcessEndGraceMs, &code)) {
      exitCode = code;
    } else {
      platform::TerminateChild(process.child.process, 1);
    }
  }
  platform::CloseChild(process.child.process);
  return exitCode;
}

const char* ExchangeFailureName(ExchangeFailure failure) {
  switch (failure) {
    case ExchangeFailure::None: return "none";
    case ExchangeFailure::RequestWrite: return "request-write";
    case ExchangeFailure::LogFrame: return "log-frame";
    case ExchangeFailure::ResponseFrame: return "response-frame";
  }
  return "none";
}

ExchangeFailure ExchangeFrames(HelperProcess& process, std::span<const std::uint8_t> request, HelperReply& reply,
                               const std::atomic<bool>* stop) {
  if (!WriteFrame(process.child.input, request)) return ExchangeFailure::RequestWrite;
  // Each deadline counts from its own call, so both reads together can take up to 22 seconds. A
  // failure leaves the stream mid-exchange, with part of the reply possibly still to come.
  if (!ReadFrame(process.child.output, reply.log, TickCount() + kLogFrameDeadlineMs, stop))
    return ExchangeFailure::LogFrame;
  if (!ReadFrame(process.child.output, reply.response, TickCount() + kResponseFrameDeadlineMs, stop))
    return ExchangeFailure::ResponseFrame;
  return ExchangeFailure::None;
}

void LogHelperLines(std::span<const std::uint8_t> logFrame) {
  for (const HelperLogLine& line : DecodeLogFrame(logFrame))
    LogPrint(line.level == kLogFailure ? kLogFailure : kLogInfo, "%s", line.text.c_str());
}

}  // namespace lumora
