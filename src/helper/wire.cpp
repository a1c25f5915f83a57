/*
 * Moves length-prefixed frames over a pipe and turns integers and strings into little-endian bytes
 * and back. On the way out, WireWriter grows a buffer that WriteFrame sends behind a four-byte
 * length. On the way in, ReadFrame fills a buffer and WireReader walks it with a cursor, so fields
 * must be read in the order they were written. A failed read yields a zero or empty value and
 * leaves a lasting mark, which lets a decoder read several fields first and test once at the end.
 */
#include "helper/wire.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace lumora {
namespace {

// Starts at the highest byte and shifts down to the lowest, so host byte order plays no part: the
// bytes 00 80 10 00 give 0x10, 0x1080, then 0x108000.
std::uint64_t LoadLe(const std::uint8_t* at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | at[i];
  return value;
}

void StoreLe(WireBytes& out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_acquire); }

// Fills `size` bytes; with a deadline, only what the pipe says has arrived is read, so the
// wait stays in our hands.
bool ReadExactly(platform::PipeHandle pipe, std::uint8_t* target, std::size_t size, std::uint64_t deadline,
                 const std::atomic<bool>* stop) {
  std::size_t missing = size;
  while (missing > 0) {
    std::size_t want = missing;
    if (deadline != 0 || stop != nullptr) {
      std::size_t available = 0;
      for (;;) {
        // Stop and deadline are tested before the pipe is asked, so once either applies the read
        // fails even if bytes are waiting.
        if (Stopped(stop)) return false;
        if (deadline != 0 && TickCount() >= deadline) return false;
        if (!platform::PipeBytesAvailable(pipe, available)) return false;
        if (available > 0) break;
        platform::WaitForPipeBytes(pipe, kPipePollMs);
      }
      // With 4 bytes missing and 1 arrived, this asks for 1 and the outer loop waits again for the
      // other 3.
      want = std::min(available, missing);
    }
    std::size_t got = 0;
    if (!platform::ReadPipe(pipe, target + (size - missing), want, got)) return false;
    missing -= got;
  }
  return true;
}

}  // namespace

bool WireReader::Take(std::size_t count, const std::uint8_t*& at) {
  // The cursor stays put, so a smaller read can still succeed after a failure; only ok_ remembers
  // it.
  if (Remaining() < count) {
    ok_ = false;
    return false;
  }
  at = payload_.data() + cursor_;
  cursor_ += count;
  return true;
}

std::uint32_t WireReader::U32() {
  const std::uint8_t* at = nullptr;
  return Take(4, at) ? static_cast<std::uint32_t>(LoadLe(at, 4)) : 0;
}

std::uint64_t WireReader::U64() {
  const std::uint8_t* at = nullptr;
  return Take(8, at) ? LoadLe(at, 8) : 0;
}

std::string WireReader::Narrow(std::size_t maxBytes) {
  const std::uint32_t count = U32();
  if (count == 0) return {};
  // A count that could not be read came back as 0 and left above with ok_ already false. Past this
  // check Take cannot fail, so its result is ignored.
  if (count > maxBytes || Remaining() < count) {
    ok_ = false;
    return {};
  }
  const std::uint8_t* at = nullptr;
  Take(count, at);
  return std::string(reinterpret_cast<const char*>(at), count);
}

std::u16string WireReader::Wide(std::size_t maxUnits) {
  const std::uint32_t count = U32();
  if (count == 0) return {};
  // Halving the bytes left, instead of doubling the count, cannot overflow. An odd byte does not
  // count: 5 bytes left hold 2 units.
  if (count > maxUnits || Remaining() / 2 < count) {
    ok_ = false;
    return {};
  }
  const std::uint8_t* at = nullptr;
  Take(std::size_t{count} * 2, at);
  std::u16string text(count, u'\0');
  for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(at[2 * i] | (at[2 * i + 1] << 8));
  return text;
}

std::span<const std::uint8_t> WireReader::Tail() {
  const std::span<const std::uint8_t> rest = payload_.subspan(cursor_);
  cursor_ = payload_.size();
  return rest;
}

void WireWriter::U32(std::uint32_t value) { StoreLe(bytes_, value, 4); }
void WireWriter::U64(std::uint64_t value) { StoreLe(bytes_, value, 8); }

void WireWriter::Narrow(std::string_view text) {
  U32(static_cast<std::uint32_t>(text.size()));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
}

void WireWriter::Wide(std::u16string_view text) {
  U32(static_cast<std::uint32_t>(text.size()));
  for (char16_t unit : text) StoreLe(bytes_, unit, 2);
}

void WireWriter::Bytes(std::span<const std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

std::uint64_t TickCount() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

bool WriteAll(platform::PipeHandle pipe, const void* data, std::size_t size) {
  const auto* at = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    std::size_t written = 0;
    // A successful write of zero bytes counts as failure, since the loop would otherwise never
    // advance.
    if (!platform::WritePipe(pipe, at, size, written) || written == 0) return false;
    at += written;
    size -= written;
  }
  return true;
}

bool WriteFrame(platform::PipeHandle pipe, std::span<const std::uint8_t> payload) {
  if (payload.size() > kMaxFramePayload) return false;
  std::uint8_t length[4];
  for (int i = 0; i < 4; ++i) length[i] = static_cast<std::uint8_t>(payload.size() >> (8 * i));
  return WriteAll(pipe, length, sizeof length) && WriteAll(pipe, payload.data(), payload.size());
}

bool ReadFrame(platform::PipeHandle pipe, WireBytes& payload, std::uint64_t deadline, const std::atomic<bool>* stop) {
  std::uint8_t prefix[4];
  if (!ReadExactly(pipe, prefix, sizeof prefix, deadline, stop)) return false;
  const auto length = static_cast<std::uint32_t>(LoadLe(prefix, 4));
  // The length comes from the other process, so it is checked before it sizes the buffer.
  if (length > kMaxFramePayload) return false;
  // Every byte is overwritten by the read: no need to clear what an earlier frame left.
  payload.resize(length);
  // Both reads share one absolute deadline, so it covers the whole frame. After false the pipe may
  // stand in the middle of a frame and the payload may be partly filled.
  return ReadExactly(pipe, payload.data(), length, deadline, stop);
}

}  // namespace lumora
