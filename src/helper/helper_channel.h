// The addon's end of one helper process: start it with piped standard input and output, carry
// one exchange (request frame out, log frame and response frame back, each within its
// deadline), and end it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "helper/wire.h"
#include "platform/process.h"

namespace lumora {

inline constexpr std::size_t kRequestPipeBuffer = 32768;
inline constexpr std::size_t kReplyPipeBuffer = 65536;
inline constexpr std::uint64_t kLogFrameDeadlineMs = 20000;       // from the request written
inline constexpr std::uint64_t kResponseFrameDeadlineMs = 2000;   // from the log frame read
inline constexpr int kProcessEndGraceMs = 100;

struct HelperProcess {
  platform::PipedChild child;
  bool Running() const { return child.process.Exists(); }
  std::uint32_t Id() const { return child.process.id; }
};

// Starts `executable` with the library path as its argument, in the executable's folder.
bool StartHelperProcess(std::u16string_view executable, std::u16string_view library, HelperProcess& process,
                        std::uint32_t& error);

// Closes both pipes; a process that has not ended 100 ms later is terminated with exit code 1.
// Returns the exit code when the process ended by itself.
std::optional<std::uint32_t> EndHelperProcess(HelperProcess& process);

struct HelperReply {
  WireBytes log;
  WireBytes response;
};

// The step at which an exchange failed.
enum class ExchangeFailure {
  None,
  RequestWrite,   // the request frame could not be written
  LogFrame,       // no complete log frame within its deadline (or the helper ended)
  ResponseFrame,  // no complete response frame within its deadline
};
const char* ExchangeFailureName(ExchangeFailure failure);  // "request-write", "log-frame", ...

// Writes the request frame, then reads the log frame within 20 s and the response frame within
// 2 s of it. A set `stop` fails the wait at once.
ExchangeFailure ExchangeFrames(HelperProcess& process, std::span<const std::uint8_t> request, HelperReply& reply,
                               const std::atomic<bool>* stop = nullptr);

// Copies the log frame's lines into the addon's diagnostic log: level 2 stays 2, every other
// level becomes 3.
void LogHelperLines(std::span<const std::uint8_t> logFrame);

}  // namespace lumora
