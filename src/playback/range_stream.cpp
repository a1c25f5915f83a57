/*
 * Serves reads at a moving position from a small cache that range requests fill. Read maps the
 * position to a span, looks it up, and on a miss goes through FetchSpan, StartRead and
 * CompleteRead, which checks the response and stores its bytes. The opener has to finish the first
 * read before reading, because the length is learned there and Read treats a length of 0 as the
 * end. The private methods share the cache, position and length and expect the caller to hold the
 * lock.
 */
#include "playback/range_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "base/log.h"

namespace lumora {
namespace {

using folio_browser::MediaRead;
using Clock = std::chrono::steady_clock;

// Read-ahead starts once the reader is 3/8 into the span it reads.
constexpr std::uint64_t kHeadReadAheadAt = kRangeHeadSpan * 3 / 8;
// Gives 192 KiB into a chunk, against 384 KiB into the head.
constexpr std::uint64_t kChunkReadAheadAt = kRangeChunkSpan * 3 / 8;

// Rounds down to the chunk grid, which works because the head is exactly two chunks long. Position
// 0x1A0000 gives 0x180000, while anything below 0x100000 belongs to the head at 0.
std::uint64_t SpanStart(std::uint64_t position) {
  return position < kRangeHeadSpan ? 0 : position / kRangeChunkSpan * kRangeChunkSpan;
}

std::uint64_t NextSpan(std::uint64_t span) { return span + (span == 0 ? kRangeHeadSpan : kRangeChunkSpan); }

}  // namespace

RangeStream::RangeStream(std::shared_ptr<folio_browser::MediaTransport> transport, std::u16string url,
                         std::u16string referer, std::uint64_t generation, const char* trackName, bool readAhead)
    : transport(std::move(transport)),
      url(std::move(url)),
      referer(std::move(referer)),
      generation(generation),
      trackName(trackName),
      readAhead(readAhead) {}

// Reads still in flight are dropped without waiting: the transport completes them into records
// nobody looks at any more.
RangeStream::~RangeStream() = default;

bool RangeStream::Cancelled() const { return !transport || transport->CurrentGeneration() != generation; }

HResult RangeStream::StartFirstRead() {
  std::lock_guard<std::mutex> guard(lock);
  return StartRead(0, initialRead, false, false);
}

HResult RangeStream::FinishFirstRead() {
  std::lock_guard<std::mutex> guard(lock);
  // Moving the pointer out means a second call finds nothing and returns kUnexpected.
  ReadPtr read = std::move(initialRead);
  if (!read) return hresult::kUnexpected;
  return CompleteRead(std::move(read));
}

HResult RangeStream::StartRead(std::uint64_t first, ReadPtr& target, bool prefetch, bool twoChunks) {
  if (Cancelled()) return hresult::kCancelled;
  try {
    auto read = std::make_shared<MediaRead>();
    read->generation = generation;
    read->prefetch = prefetch;
    read->url = url;
    read->referer = referer;
    read->first = first;
    const std::uint64_t span = (first == 0 ? kRangeHeadSpan : kRangeChunkSpan) + (twoChunks ? kRangeChunkSpan : 0);
    // The end is inclusive and clamped to the length. With a size of 0x1C0000, a two-chunk read
    // from 0x100000 ends at 0x1BFFFF, not 0x1FFFFF. While the length is still unknown, the head's
    // full span is asked for.
    read->last = size != 0 ? std::min(first + span, size) - 1 : kRangeHeadSpan - 1;
    if (!transport->Submit(read)) return hresult::kStgReadFault;
    // Counting and handing over the read happen only after the transport accepted it, so a failed
    // start leaves `target` as it was.
    requestCount.fetch_add(1, std::memory_order_relaxed);
    target = std::move(read);
    return hresult::kOk;
  } catch (const std::bad_alloc&) {
    return hresult::kOutOfMemory;
  }
}

HResult RangeStream::CompleteRead(ReadPtr read) {
  const Clock::time_point t0 = Clock::now();
  read->Wait();
  // Counted before any check, so rejected and cancelled responses show up in the statistics too.
  bytesFetched.fetch_add(read->body.size(), std::memory_order_relaxed);
  if (Cancelled()) return hresult::kCancelled;

  const std::uint64_t total = read->total;
  // The body must be exactly as long as the requested range cut at the total. A first read up to
  // byte 1048575 of a 300000-byte track must bring 300000 bytes. Once the length is known, a
  // response with a different total is refused, so bytes of two different resources never mix in
  // the cache.
  const bool valid = read->status == folio_browser::kStatusRangeOk && !read->body.empty() && total != 0 &&
                     (size == 0 || size == total) && read->first < total &&
                     read->body.size() == std::min(total, read->last + 1) - read->first;
  if (!valid) {
    // A failed read-ahead stays silent and does not use up the stream's single failure line, since
    // FetchSpan can still ask for the span itself.
    if (read->prefetch || failureLogged) return hresult::kStgReadFault;
    failureLogged = true;
    const char* stage = read->status == folio_browser::kStatusRangeOk ? "range-validation" : read->stage;
    LogPrint(kLogFailure, "cdn track=%s stage=%s http=%u route=%s winhttp=%u offset=%llu bytes=%llu elapsed_ms=%llu",
             trackName, stage, read->httpStatus, folio_browser::RouteName(transport->route), read->winhttpError,
             static_cast<unsigned long long>(read->first), static_cast<unsigned long long>(read->received),
             static_cast<unsigned long long>(read->elapsedMs));
    return hresult::kStgReadFault;
  }

  const Clock::time_point t1 = Clock::now();
  // At most one slow-read line per spacing: after one logged at 10 s, the next can appear from 15
  // s on.
  if (t1 - t0 >= kSlowReadThreshold && t1 >= nextSlowLogAt) {
    const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(t1 - t0).count();
    LogPrint(kLogInfo, "cdn track=%s stage=slow-read offset=%llu bytes=%llu wait_ms=%lld", trackName,
             static_cast<unsigned long long>(read->first), static_cast<unsigned long long>(read->body.size()),
             static_cast<long long>(waitMs));
    nextSlowLogAt = t1 + kSlowReadLogSpacing;
  }
  if (size == 0) {
    LogPrint(kLogInfo, "cdn track=%s stage=initial-range http=206 bytes=%llu route=%s", trackName,
             static_cast<unsigned long long>(read->body.size()),
             folio_browser::RouteName(transport->route));
  }
  size = total;
  try {
    if (read->first == 0) {
      head = std::move(read->body);
    } else {
      std::vector<std::uint8_t> body = std::move(read->body);
      // A two-chunk response is split to fit the slots. For 0xC0000 bytes from 0x100000, the first
      // 0x80000 stay at 0x100000 and the remaining 0x40000 go to 0x180000.
      if (body.size() > kRangeChunkSpan) {
        // The second half goes in first, so the half the reader wants now is the newer one.
        std::vector<std::uint8_t> second(body.begin() + kRangeChunkSpan, body.end());
        StoreChunk(read->first + kRangeChunkSpan, std::move(second));
        body.resize(kRangeChunkSpan);
      }
      StoreChunk(read->first, std::move(body));
    }
  } catch (const std::bad_alloc&) {
    return hresult::kOutOfMemory;
  }
  return hresult::kOk;
}

const std::vector<std::uint8_t>* RangeStream::FindCached(std::uint64_t offset) {
  if (offset == 0) return head.empty() ? nullptr : &head;
  for (Chunk& chunk : chunks) {
    if (chunk.offset == offset) {
      // A hit counts as a use, which keeps the chunk from being the next one evicted. The head
      // lies outside the slots and is never evicted.
      chunk.stamp = ++lruClock;
      return &chunk.bytes;
    }
  }
  return nullptr;
}

void RangeStream::StoreChunk(std::uint64_t offset, std::vector<std::uint8_t> bytes) {
  Chunk* slot = nullptr;
  for (Chunk& chunk : chunks) {
    // Reusing the slot that already has this offset keeps each chunk in the cache only once.
    if (chunk.offset == offset) slot = &chunk;
  }
  if (slot == nullptr) {
    // Least recently used; the first one on a tie, so empty slots (stamp 0) fill in order.
    slot = &chunks[0];
    for (Chunk& chunk : chunks) {
      if (chunk.stamp < slot->stamp) slot = &chunk;
    }
  }
  slot->offset = offset;
  slot->stamp = ++lruClock;
  slot->bytes = std::move(bytes);
}

// Brings the span at `span` into the cache: the read-ahead for it when one is in flight, else a
// request of its own, two chunks long when the caller wants more than this chunk holds.
HResult RangeStream::FetchSpan(std::uint64_t span, std::uint64_t wanted) {
  if (prefetchRead && prefetchRead->first == span) {
    const HResult rc = CompleteRead(std::move(prefetchRead));
    prefetchRead.reset();
    if (Succeeded(rc)) return rc;
    // Other read-ahead failures fall through to a fresh request; after a cancel that would be
    // pointless.
    if (Cancelled()) return rc;
  }
  // `span + kRangeChunkSpan - position` is what this chunk still holds for the reader. At 0x140000
  // in the chunk at 0x100000 that is 256 KiB, so a 300 KiB read fetches two chunks and a 200 KiB
  // read one.
  const bool twoChunks =
      span != 0 && wanted > span + kRangeChunkSpan - position && FindCached(span + kRangeChunkSpan) == nullptr;
  ReadPtr read;
  const HResult rc = StartRead(span, read, false, twoChunks);
  if (Failed(rc)) return rc;
  return CompleteRead(std::move(read));
}

void RangeStream::ReadAhead(std::uint64_t span) {
  // A finished read-ahead is stored here without blocking, which frees the single read-ahead place
  // for the next span. One still in flight is left alone.
  if (prefetchRead && prefetchRead->done.load(std::memory_order_acquire)) {
    (void)CompleteRead(std::move(prefetchRead));
    prefetchRead.reset();
  }
  if (prefetchRead) return;
  const std::uint64_t next = NextSpan(span);
  const std::uint64_t trigger = span == 0 ? kHeadReadAheadAt : kChunkReadAheadAt;
  // `position` is already past the bytes just copied. The request grows to two chunks unless the
  // second is cached, and a failed start is ignored because the span can be fetched on demand.
  if (next < size && position - span >= trigger && FindCached(next) == nullptr)
    (void)StartRead(next, prefetchRead, true, FindCached(next + kRangeChunkSpan) == nullptr);
}

HResult RangeStream::Read(void* buffer, std::uint32_t count, std::uint32_t* bytesRead) {
  if (buffer == nullptr && count != 0) return hresult::kStgInvalidPointer;
  if (bytesRead != nullptr) *bytesRead = 0;
  std::lock_guard<std::mutex> guard(lock);
  if (Cancelled()) return hresult::kCancelled;

  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint32_t copied = 0;
  // Reading at or past the end copies nothing and returns kFalse, as does any read cut short by
  // the end. A count of 0 returns kOk.
  while (copied < count && position < size) {
    const std::uint64_t span = SpanStart(position);
    const std::vector<std::uint8_t>* bytes = FindCached(span);
    if (bytes == nullptr) {
      const HResult rc = FetchSpan(span, count - copied);
      if (Failed(rc)) return rc;
      bytes = FindCached(span);
      if (bytes == nullptr) return hresult::kStgReadFault;
    }
    const std::uint64_t offset = position - span;
    if (offset >= bytes->size()) return hresult::kStgReadFault;  // a span shorter than the length says
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes->size() - offset, count - copied));
    std::memcpy(out + copied, bytes->data() + offset, n);
    position += n;
    copied += n;
    // Updated after each piece, so if a later span fails, the caller still learns how many bytes
    // were delivered and the position moved past.
    if (bytesRead != nullptr) *bytesRead = copied;
    // Runs after the copy because storing a chunk may evict the one `bytes` points into; the next
    // round looks its span up again.
    if (readAhead) ReadAhead(span);
  }
  return copied == count ? hresult::kOk : hresult::kFalse;
}

HResult RangeStream::Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) {
  std::lock_guard<std::mutex> guard(lock);
  std::uint64_t base = 0;
  switch (origin) {
    case platform::kSeekSet: base = 0; break;
    case platform::kSeekCurrent: base = position; break;
    case platform::kSeekEnd: base = size; break;
    default: return hresult::kStgInvalidFunction;
  }
  std::uint64_t target = 0;
  if (move < 0) {
    // Negating the smallest 64-bit value directly would overflow. Adding 1 first avoids that: for
    // -5 it computes 4 + 1 = 5.
    const std::uint64_t back = static_cast<std::uint64_t>(-(move + 1)) + 1;
    if (back > base) return hresult::kStgInvalidFunction;
    target = base - back;
  } else {
    const auto forward = static_cast<std::uint64_t>(move);
    if (forward > std::numeric_limits<std::uint64_t>::max() - base) return hresult::kStgInvalidFunction;
    target = base + forward;
  }
  // A target beyond the end is accepted, and a refused seek leaves the position unchanged.
  position = target;
  if (newPosition != nullptr) *newPosition = target;
  return hresult::kOk;
}

HResult RangeStream::Stat(std::uint64_t* sizeOut) {
  if (sizeOut == nullptr) return hresult::kStgInvalidPointer;
  std::lock_guard<std::mutex> guard(lock);
  *sizeOut = size;
  return hresult::kOk;
}

RangeStreamStats RangeStream::Stats() const {
  return {requestCount.load(std::memory_order_relaxed), bytesFetched.load(std::memory_order_relaxed)};
}

std::vector<std::uint8_t> RangeStream::HeadBytes(std::size_t limit) const {
  // Returns a copy taken under the lock, so the caller can use it while other threads read.
  std::lock_guard<std::mutex> guard(lock);
  return {head.begin(), head.begin() + static_cast<std::ptrdiff_t>(std::min(limit, head.size()))};
}

}  // namespace lumora
