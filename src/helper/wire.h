// The helper pipe's framing and primitive encodings.
//
// A frame is a little-endian u32 payload length (at most kMaxFramePayload) and the payload.
// Inside a payload: u32 and u64 little-endian, narrow strings (u32 byte count, UTF-8 bytes),
// wide strings (u32 unit count, UTF-16LE units) and, at the end of a range-read reply, raw
// tail bytes. No alignment, no terminators.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pipes.h"

namespace lumora {

inline constexpr std::uint32_t kMaxFramePayload = 1081344;  // 0x108000: 1 MiB of body and room
inline constexpr int kPipePollMs = 2;

using WireBytes = std::vector<std::uint8_t>;

// Decodes one payload. A read that does not fit the bytes left (or its field limit) clears the
// ok flag for good and yields 0 or an empty string without moving the cursor; nothing is
// copied before both the limit and the remaining length have been checked.
class WireReader {
 public:
  explicit WireReader(std::span<const std::uint8_t> payload) : payload_(payload) {}

  std::uint32_t U32();
  std::uint64_t U64();
  std::string Narrow(std::size_t maxBytes);
  std::u16string Wide(std::size_t maxUnits);
  // Everything after the cursor; the cursor moves to the end.
  std::span<const std::uint8_t> Tail();

  bool ok() const { return ok_; }
  std::size_t Remaining() const { return payload_.size() - cursor_; }
  // Ok and every byte consumed.
  bool AtEnd() const { return ok_ && cursor_ == payload_.size(); }

 private:
  bool Take(std::size_t count, const std::uint8_t*& at);

  std::span<const std::uint8_t> payload_;
  std::size_t cursor_ = 0;
  bool ok_ = true;
};

// Builds one payload.
class WireWriter {
 public:
  void U32(std::uint32_t value);
  void U64(std::uint64_t value);
  void Narrow(std::string_view text);
  void Wide(std::u16string_view text);
  void Bytes(std::span<const std::uint8_t> bytes);

  const WireBytes& bytes() const { return bytes_; }
  WireBytes Take() { return std::move(bytes_); }

 private:
  WireBytes bytes_;
};

// Milliseconds of a monotonic clock: the unit of frame deadlines.
std::uint64_t TickCount();

// Writes the length and the payload, repeating writes until every byte is out. Refuses a
// payload above kMaxFramePayload without writing anything.
bool WriteFrame(platform::PipeHandle pipe, std::span<const std::uint8_t> payload);
// Writes raw bytes completely (the helper's log frame goes out this way).
bool WriteAll(platform::PipeHandle pipe, const void* data, std::size_t size);

// Reads one frame into `payload` (resized to the length). `deadline` is a TickCount() value,
// 0 for none: with one, the pipe is asked how much has arrived and polled every kPipePollMs
// until the frame is complete or the deadline passes. A length above kMaxFramePayload fails
// before any payload byte is read. `stop`, when given and set, ends the wait like a deadline.
bool ReadFrame(platform::PipeHandle pipe, WireBytes& payload, std::uint64_t deadline,
               const std::atomic<bool>* stop = nullptr);

}  // namespace lumora
