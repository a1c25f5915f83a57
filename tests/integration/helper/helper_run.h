// A helper process under test, started and talked to through the addon's own side of the pipe.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/utf.h"
#include "helper/helper_channel.h"
#include "helper/wire.h"

namespace lumora::test {

class HelperRun {
 public:
  HelperRun() = default;
  ~HelperRun() { EndHelperProcess(process_); }
  HelperRun(const HelperRun&) = delete;
  HelperRun& operator=(const HelperRun&) = delete;

  // The real launcher with the real library unless told otherwise.
  ::testing::AssertionResult Start(const std::string& executable = LUMORA_HELPER_PATH,
                                   const std::string& library = LUMORA_ADDON_PATH) {
    std::uint32_t error = 0;
    if (!StartHelperProcess(*Utf8ToUtf16(executable), *Utf8ToUtf16(library), process_, error))
      return ::testing::AssertionFailure() << "cannot start " << executable << ": error " << error;
    return ::testing::AssertionSuccess();
  }

  bool Exchange(const WireBytes& request, HelperReply& reply) {
    return ExchangeFrames(process_, request, reply) == ExchangeFailure::None;
  }

  // Sends raw bytes into the helper's standard input.
  bool Send(const void* bytes, std::size_t size) { return WriteAll(process_.child.input, bytes, size); }

  // Closes the helper's standard input and returns its exit code once it has ended.
  std::optional<std::uint32_t> CloseInputAndWait(int milliseconds = 10000) {
    platform::ClosePipe(process_.child.input);
    return WaitForExit(milliseconds);
  }
  std::optional<std::uint32_t> WaitForExit(int milliseconds = 10000) {
    std::uint32_t code = 0;
    if (!platform::WaitForChildExit(process_.child.process, milliseconds, &code)) return std::nullopt;
    return code;
  }

  HelperProcess& process() { return process_; }

 private:
  HelperProcess process_;
};

}  // namespace lumora::test
