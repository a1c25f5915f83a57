// One remote media track as a seekable byte stream, read in HTTP byte ranges through the media
// transport: the first mebibyte (the head) and up to eight 512 KiB chunks stay in memory, a
// missing chunk is fetched on demand (one or two chunks per request), the video track reads one
// request ahead, every response is checked against what was asked, and once the transport was
// cancelled every read fails at once with hresult::kCancelled.
//
// Shared by both engine backends through platform::ByteSource: Windows wraps it in a COM
// IStream, Linux in libmpv stream callbacks. Hold it in a std::shared_ptr; engine threads call
// Read, Seek and Stat concurrently, and one mutex serializes them (a Read that must fetch holds
// it while it waits for the network).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/byte_source.h"
#include "platform/hresult.h"
#include "transport/media_transport.h"

namespace lumora {

inline constexpr std::uint64_t kRangeHeadSpan = 0x100000;  // bytes [0, 1 MiB)
inline constexpr std::uint64_t kRangeChunkSpan = 0x80000;  // 512 KiB, at 1 MiB + k * 512 KiB
inline constexpr std::size_t kRangeChunkSlots = 8;
inline constexpr std::chrono::milliseconds kSlowReadThreshold{400};
inline constexpr std::chrono::seconds kSlowReadLogSpacing{5};

// What a stream has sent so far (diagnostics, lumora-tool play, benchmarks).
struct RangeStreamStats {
  std::uint64_t requests = 0;      // range requests submitted, read-ahead included
  std::uint64_t bytesFetched = 0;  // body bytes of the responses the stream took in
};

class RangeStream final : public platform::ByteSource {
 public:
  // Makes the stream only; nothing is sent. `generation` is the transport's generation when the
  // opener started; `trackName` ("video", "audio") must outlive the stream.
  RangeStream(std::shared_ptr<folio_browser::MediaTransport> transport, std::u16string url, std::u16string referer,
              std::uint64_t generation, const char* trackName, bool readAhead);
  ~RangeStream() override;
  RangeStream(const RangeStream&) = delete;
  RangeStream& operator=(const RangeStream&) = delete;

  // The opener's two steps: send the first range (bytes 0..1 MiB - 1, before the length is
  // known), and later wait for it and take it in. The opener starts both tracks' first ranges
  // before finishing either, so they travel together. FinishFirstRead without a started first
  // range is kUnexpected.
  HResult StartFirstRead();
  HResult FinishFirstRead();

  // platform::ByteSource.
  HResult Read(void* buffer, std::uint32_t count, std::uint32_t* bytesRead) override;
  HResult Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) override;
  HResult Stat(std::uint64_t* size) override;
  const char* TrackName() const override { return trackName; }

  RangeStreamStats Stats() const;
  // Up to `limit` bytes from the start of the head (empty before the first range arrived):
  // lets an opener read the track's headers without a request of its own.
  std::vector<std::uint8_t> HeadBytes(std::size_t limit) const;

 private:
  struct Chunk {
    std::uint64_t offset = 0;  // 0: empty slot (no chunk starts at 0)
    std::uint64_t stamp = 0;
    std::vector<std::uint8_t> bytes;
  };
  using ReadPtr = std::shared_ptr<folio_browser::MediaRead>;

  bool Cancelled() const;
  HResult StartRead(std::uint64_t first, ReadPtr& target, bool prefetch, bool twoChunks);
  HResult CompleteRead(ReadPtr read);
  const std::vector<std::uint8_t>* FindCached(std::uint64_t offset);
  void StoreChunk(std::uint64_t offset, std::vector<std::uint8_t> bytes);
  HResult FetchSpan(std::uint64_t span, std::uint64_t wanted);
  void ReadAhead(std::uint64_t span);

  const std::shared_ptr<folio_browser::MediaTransport> transport;
  ReadPtr initialRead;
  ReadPtr prefetchRead;
  const std::u16string url;
  const std::u16string referer;
  const std::uint64_t generation;
  const char* const trackName;
  const bool readAhead;
  mutable std::mutex lock;
  std::uint64_t position = 0;
  std::uint64_t size = 0;
  std::uint64_t lruClock = 0;
  std::chrono::steady_clock::time_point nextSlowLogAt{};
  bool failureLogged = false;
  std::vector<std::uint8_t> head;
  std::array<Chunk, kRangeChunkSlots> chunks;
  // Counted apart from `lock`, so Stats never waits for a fetch.
  std::atomic<std::uint64_t> requestCount{0};
  std::atomic<std::uint64_t> bytesFetched{0};
};

}  // namespace lumora
