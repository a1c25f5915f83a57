// The range stream over the real transport and HTTPS, against the scripted server inside the
// network sandbox: what it asks for, what it keeps, what it refuses and what it logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "lumora/build_config.h"
#include "playback/range_stream.h"
#include "support/scripted_server.h"

namespace lumora {
namespace {

using folio_browser::Direct;
using folio_browser::MediaTransport;
using test::PatternBytes;
using test::ScriptedRequest;
using test::ScriptedResponse;
using test::ScriptedServer;
using namespace std::chrono_literals;

// Checks a RangeStream by comparing the byte ranges the server received with the ranges a read
// should need. A test usually fills a Track, publishes it with Serve, lets Open perform the first
// range, and then reads through ReadAt, which also compares the bytes with the pattern for that
// offset. The route keeps a reference to the Track, so a fault switched on after Open leaves the
// first range intact and hits the later requests. Ranges and TakeLog give the evidence: the first
// turns the server's request list into text, the second drains the log so that lines can be
// counted per step.
constexpr std::uint64_t kMiB = 1048576;
// The expectations lay a file out as a head of kMiB bytes followed by chunks of this size, counted
// from the end of the head. Chunk k starts at kMiB + k * kChunk, so chunk 1 starts at 1572864.
constexpr std::uint64_t kChunk = 524288;
const std::string kHost = std::string("cn-test") + build_config::kMediaHostSuffix;

std::u16string U(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The log lines written since the last call.
std::vector<std::string> TakeLog() {
  static std::mutex mutex;
  // The callback given to FlushLog captures nothing, so it reaches the destination vector through
  // this static pointer. The mutex keeps two callers from redirecting it under each other.
  static std::vector<std::string>* sink = nullptr;
  std::lock_guard<std::mutex> guard(mutex);
  std::vector<std::string> lines;
  sink = &lines;
  FlushLog([](int, const char*, const char* text) { sink->push_back(text); });
  // The vector is a local of this call; clearing the pointer keeps the static from referring to it
  // after the return.
  sink = nullptr;
  return lines;
}

std::vector<std::string> LinesWith(const std::vector<std::string>& lines, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) found.push_back(line);
  return found;
}

std::string Bytes(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A media file of `size` pattern bytes with switchable faults, counting what it was asked.
struct Track {
  // Not atomic, so it has to be set before Serve publishes the track. The fields below may change
  // while the server is answering, which is why they are atomic.
  std::uint64_t size = 0;
  std::atomic<int> headerDelayMs{0};
  std::atomic<bool> wrongTotalAfterFirst{false};  // ranges past 0 report size + 1
  std::atomic<int> failOffsetTimes{0};            // 500 for failOffset this many times
  std::atomic<std::uint64_t> failOffset{0};
  // A value other than 206 replaces the whole answer with an empty one of that status.
  std::atomic<int> status{206};
};

// GoogleTest builds a new fixture per test, so the server's request list and the transport's
// generation start fresh, and a test that cancels its transport does not disturb the next one.
class RangeStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // GTEST_SKIP returns from SetUp and the test body does not run, so outside the sandbox no
    // server is started and no stream is opened.
    if (!ScriptedServer::InSandbox(&why)) GTEST_SKIP() << why;
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    // Throws away lines left by earlier tests; several tests below expect an exact number of
    // lines.
    TakeLog();
  }

  // Publishes the track at the path and returns its URL. The handler holds the Track by reference,
  // so the Track must outlive the requests made to this path. The faults are tried in order: the
  // counted 500, then the replaced status, then a normal range answer that may be delayed or carry
  // a wrong total.
  std::u16string Serve(const std::string& path, Track& track) {
    server.Route(path, [&track](const ScriptedRequest& request) {
      if (const auto range = request.Range(); range && range->first == track.failOffset && track.failOffsetTimes > 0) {
        // Counts the fault down, so with failOffsetTimes at 1 the first request starting at
        // failOffset gets the 500 and a repeat of it is answered normally.
        --track.failOffsetTimes;
        ScriptedResponse failed;
        failed.status = 500;
        return failed;
      }
      if (track.status != 206) {
        ScriptedResponse refused;
        refused.status = track.status;
        return refused;
      }
      ScriptedResponse response = test::RangeResponse(request, track.size);
      response.headerDelayMs = track.headerDelayMs;
      const auto range = request.Range();
      // The range starting at 0 keeps the true total, so the stream first learns the right length
      // and then meets an answer that contradicts it.
      if (track.wrongTotalAfterFirst && range && range->first != 0) {
        // Keeps the header up to and including the slash and replaces the total: for a 3 MiB track
        // "bytes 1048576-1572863/3145728" becomes "bytes 1048576-1572863/3145729".
        for (auto& [name, value] : response.headers)
          if (name == "Content-Range") value = value.substr(0, value.find('/') + 1) + std::to_string(track.size + 1);
      }
      return response;
    });
    return U("https://" + kHost + path);
  }

  // Builds a stream bound to the transport's current generation and completes its first range. The
  // readAhead flag also picks the track name, which the log expectations rely on: "video" with
  // read-ahead, "audio" without.
  std::shared_ptr<RangeStream> Open(const std::u16string& url, bool readAhead, HResult expect = hresult::kOk) {
    auto stream = std::make_shared<RangeStream>(transport, url, u"https://www.bilibili.com/video/BV1xx411c7mD",
                                                transport->CurrentGeneration(), readAhead ? "video" : "audio",
                                                readAhead);
    // Starting is expected to succeed even when the server will refuse; a bad first answer shows
    // up in FinishFirstRead, whose result the caller names in `expect`.
    EXPECT_EQ(stream->StartFirstRead(), hresult::kOk);
    EXPECT_EQ(stream->FinishFirstRead(), expect);
    return stream;
  }

  // The "first-last" ranges the server saw, in order, once `count` arrived (read-ahead lands
  // asynchronously).
  std::vector<std::string> Ranges(std::size_t count = 0) {
    // Waits at most 500 times 5 ms, about 2.5 seconds, and not at all for a count of 0. On a
    // timeout the list is returned as it is, so the caller's comparison shows which request is
    // absent.
    for (int i = 0; i < 500 && server.RequestCount() < count; ++i) std::this_thread::sleep_for(5ms);
    std::vector<std::string> ranges;
    for (const ScriptedRequest& request : server.Requests()) {
      const auto range = request.Range();
      ranges.push_back(range ? std::to_string(range->first) + "-" + std::to_string(range->second) : "none");
    }
    return ranges;
  }

  // Seeks, reads and checks the content. The position belongs to the stream, so two threads must
  // not use this on the same stream at once. kFalse, the answer to a read cut short by the end of
  // the file, counts as success here and its bytes are compared too; after a failure the content
  // is not looked at.
  static HResult ReadAt(RangeStream& stream, std::uint64_t offset, std::uint32_t count, std::string* bytes = nullptr,
                        std::uint32_t* got = nullptr) {
    EXPECT_EQ(stream.Seek(static_cast<std::int64_t>(offset), platform::kSeekSet, nullptr), hresult::kOk);
    std::string buffer(count, '\0');
    std::uint32_t read = 0;
    const HResult rc = stream.Read(buffer.data(), count, &read);
    buffer.resize(read);
    if (bytes != nullptr) *bytes = buffer;
    if (got != nullptr) *got = read;
    if (Succeeded(rc)) {
      EXPECT_EQ(buffer, PatternBytes(offset, read)) << "at " << offset;
    }
    return rc;
  }

  ScriptedServer server;
  std::shared_ptr<MediaTransport> transport = std::make_shared<MediaTransport>(Direct);
};

// Both ends are inclusive, in the same spelling Ranges produces: R(0, kMiB - 1) is "0-1048575".
std::string R(std::uint64_t first, std::uint64_t last) { return std::to_string(first) + "-" + std::to_string(last); }

// The sizes sit on both sides of the head's length. The request is 0-1048575 even for a track of
// one byte, because the length is not known until the answer arrives.
TEST_F(RangeStreamTest, FirstRangeLearnsTheLength) {
  const struct {
    std::uint64_t size;
  } cases[] = {{1}, {300000}, {kMiB - 1}, {kMiB}, {kMiB + 1}, {5 * kMiB}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    server.ClearRequests();
    Track track;
    track.size = c.size;
    auto stream = Open(Serve("/t/" + std::to_string(c.size), track), false);
    std::uint64_t size = 0;
    EXPECT_EQ(stream->Stat(&size), hresult::kOk);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(Bytes(stream->HeadBytes(16)), PatternBytes(0, std::min<std::uint64_t>(16, c.size)));
    // A track that fits the head is read whole without another request.
    if (c.size <= kMiB) {
      std::string bytes;
      // Asks for 10 bytes more than the file has. The result is kFalse with exactly the file's
      // bytes, and the range check below proves that reaching the end caused no second request.
      EXPECT_EQ(ReadAt(*stream, 0, static_cast<std::uint32_t>(c.size) + 10, &bytes), hresult::kFalse);
      EXPECT_EQ(bytes.size(), c.size);
    }
    EXPECT_EQ(Ranges(), std::vector<std::string>{R(0, kMiB - 1)});
    EXPECT_EQ(stream->Stats().requests, 1u);
    // A 300000 byte track counts 300000 bytes fetched, the 5 MiB track counts the 1048576 of its
    // head.
    EXPECT_EQ(stream->Stats().bytesFetched, std::min(c.size, kMiB));
  }
  const auto lines = LinesWith(TakeLog(), "stage=initial-range");
  ASSERT_FALSE(lines.empty());
  // The log was last drained in SetUp, so its first matching line belongs to the first case, the
  // track of one byte.
  EXPECT_EQ(lines[0], "cdn track=audio stage=initial-range http=206 bytes=1 route=direct");
}

// A fetch starts at the beginning of the chunk that holds the first missing byte and covers one
// chunk, or two when the read runs past the first. Reading 1000 bytes at 1572764 ends at 1573763,
// beyond the chunk's last byte 1572863, so 1048576-2097151 is requested. Read-ahead is off, so the
// list holds nothing but what the reads needed.
TEST_F(RangeStreamTest, ChunkRequestsFollowTheSpans) {
  // The size is 2797152: chunks 0 to 2 are full and chunk 3 holds the last 175712 bytes, from
  // 2621440 to 2797151.
  const std::uint64_t size = kMiB + 2 * kChunk + 700000;  // a short last chunk
  const std::uint64_t last = size - 1;
  const struct {
    const char* name;
    std::uint64_t offset;
    std::uint32_t count;
    HResult rc;
    std::vector<std::string> requests;  // after the first range
  } cases[] = {
      {"head end into the first chunk", kMiB - 10, 100, hresult::kOk, {R(kMiB, kMiB + kChunk - 1)}},
      {"inside one chunk", kMiB + 5000, 1000, hresult::kOk, {R(kMiB, kMiB + kChunk - 1)}},
      {"wants past the chunk: two chunks", kMiB + kChunk - 100, 1000, hresult::kOk, {R(kMiB, kMiB + 2 * kChunk - 1)}},
      {"two chunks cut at the end of the file", kMiB + 2 * kChunk + 10, 2000000, hresult::kFalse,
       {R(kMiB + 2 * kChunk, last)}},
      {"last chunk only", size - 10, 5, hresult::kOk, {R(kMiB + 3 * kChunk, last)}},
      {"crossing the end", size - 10, 100, hresult::kFalse, {R(kMiB + 3 * kChunk, last)}},
      {"at the end", size, 100, hresult::kFalse, {}},
      {"past the end", size + 100, 100, hresult::kFalse, {}},
      {"zero bytes", kMiB + 3, 0, hresult::kOk, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.ClearRequests();
    Track track;
    track.size = size;
    auto stream = Open(Serve("/chunks", track), false);
    std::uint32_t got = 0;
    EXPECT_EQ(ReadAt(*stream, c.offset, c.count, nullptr, &got), c.rc);
    if (c.rc == hresult::kOk) {
      EXPECT_EQ(got, c.count);
    } else {
      // A short read returns what lies between the offset and the end: at 2097162 that is 699990
      // of the 2000000 bytes wanted. At or past the end it is 0, and no request goes out.
      EXPECT_EQ(got, c.offset < size ? size - c.offset : 0);
    }
    std::vector<std::string> expected{R(0, kMiB - 1)};
    expected.insert(expected.end(), c.requests.begin(), c.requests.end());
    EXPECT_EQ(Ranges(), expected);
  }
}

TEST_F(RangeStreamTest, TwoChunkAnswerFillsTwoSlots) {
  Track track;
  track.size = 4 * kMiB;
  auto stream = Open(Serve("/two", track), false);
  EXPECT_EQ(ReadAt(*stream, kMiB + kChunk - 100, 1000), hresult::kOk);
  // Both halves are cached: anything inside them needs no request.
  EXPECT_EQ(ReadAt(*stream, kMiB, 10), hresult::kOk);
  // The last ten bytes of the second chunk; ending exactly on the chunk's border must not pull in
  // the next one.
  EXPECT_EQ(ReadAt(*stream, kMiB + 2 * kChunk - 10, 10), hresult::kOk);
  EXPECT_EQ(Ranges(), (std::vector<std::string>{R(0, kMiB - 1), R(kMiB, 2 * kMiB - 1)}));
}

// Eight chunks are cached besides the head, and a hit renews a chunk's age. In the third case
// reading 0 again leaves 1 as the oldest, so 8 replaces 1; the next read of 0 is a hit and 1 has
// to be fetched again.
TEST_F(RangeStreamTest, LeastRecentlyUsedChunkIsReplaced) {
  Track track;
  track.size = kMiB + 12 * kChunk;
  auto chunk = [](int k) { return kMiB + static_cast<std::uint64_t>(k) * kChunk; };
  const struct {
    const char* name;
    std::vector<int> reads;   // chunk numbers read in order (one byte each)
    std::vector<int> missed;  // chunk numbers fetched, in order
  } cases[] = {
      {"eight fill the slots", {0, 1, 2, 3, 4, 5, 6, 7, 0, 7}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"the ninth replaces the oldest", {0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 0}},
      {"a hit makes a chunk young", {0, 1, 2, 3, 4, 5, 6, 7, 0, 8, 0, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 1}},
      {"replacement goes on in age order", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 3, 2, 3, 4}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.ClearRequests();
    auto stream = Open(Serve("/lru", track), false);
    // One byte well inside a chunk keeps a miss to a single-chunk request, so the request list
    // names the missed chunks directly.
    for (int k : c.reads) EXPECT_EQ(ReadAt(*stream, chunk(k) + 7, 1), hresult::kOk);
    std::vector<std::string> expected{R(0, kMiB - 1)};
    for (int k : c.missed) expected.push_back(R(chunk(k), chunk(k) + kChunk - 1));
    EXPECT_EQ(Ranges(), expected);
  }
}

// The threshold is 3/8 of the block being read: byte 393216 of the 1048576 byte head, byte 196608
// of a 524288 byte chunk. The reads stop just short of it or just reach it.
TEST_F(RangeStreamTest, ReadAheadOnTheVideoTrackOnly) {
  Track track;
  track.size = 6 * kMiB;
  for (const bool video : {true, false}) {
    SCOPED_TRACE(video ? "video" : "audio");
    server.ClearRequests();
    auto stream = Open(Serve("/ahead", track), video);
    // Up to just before 3/8 of the head: nothing ahead.
    EXPECT_EQ(ReadAt(*stream, 0, 393215), hresult::kOk);
    EXPECT_EQ(stream->Stats().requests, 1u);
    // Reaching 3/8 sends the next span ahead: two chunks, nothing of them cached.
    EXPECT_EQ(ReadAt(*stream, 393215, 1), hresult::kOk);
    EXPECT_EQ(stream->Stats().requests, video ? 2u : 1u);
    // The reader reaches the first chunk: taken from the read-ahead, not fetched again. The
    // chunk after it came with it, so 3/8 into the first chunk sends nothing.
    EXPECT_EQ(ReadAt(*stream, kMiB, 196609), hresult::kOk);
    // Both tracks stand at 2 for different reasons: video sent the head and one read-ahead of two
    // chunks, audio sent the head and fetched this chunk on demand. The range list at the end
    // tells them apart.
    EXPECT_EQ(stream->Stats().requests, 2u);
    // 3/8 into the second chunk: ahead goes the third and fourth.
    EXPECT_EQ(ReadAt(*stream, kMiB + kChunk, 196608), hresult::kOk);
    EXPECT_EQ(stream->Stats().requests, 3u);
    const std::vector<std::string> expected =
        video ? std::vector<std::string>{R(0, kMiB - 1), R(kMiB, 2 * kMiB - 1), R(2 * kMiB, 3 * kMiB - 1)}
              : std::vector<std::string>{R(0, kMiB - 1), R(kMiB, kMiB + kChunk - 1), R(kMiB + kChunk, 2 * kMiB - 1)};
    EXPECT_EQ(Ranges(expected.size()), expected);
  }
}

TEST_F(RangeStreamTest, FailedReadAheadIsFetchedAgainQuietly) {
  Track track;
  track.size = 6 * kMiB;
  track.failOffset = kMiB;
  // One failure is enough: the read-ahead uses it up and the reader's own request for the same
  // offset succeeds.
  track.failOffsetTimes = 1;
  auto stream = Open(Serve("/ahead-fails", track), true);
  EXPECT_EQ(ReadAt(*stream, 0, 393216), hresult::kOk);  // read-ahead of 1 MiB goes out and fails
  // The result is unused; the call waits until the read-ahead has reached the server, so that
  // request takes the 500 and not the read below.
  Ranges(2);
  EXPECT_EQ(ReadAt(*stream, kMiB, 100), hresult::kOk);  // fetched again, synchronously
  // The repeat asks for one chunk instead of two, because 100 bytes at 1 MiB stay inside the first
  // chunk.
  EXPECT_EQ(Ranges(3), (std::vector<std::string>{R(0, kMiB - 1), R(kMiB, 2 * kMiB - 1), R(kMiB, kMiB + kChunk - 1)}));
  // The failed read-ahead wrote no failure line.
  EXPECT_TRUE(LinesWith(TakeLog(), "elapsed_ms=").empty());
}

TEST_F(RangeStreamTest, InvalidAnswersFailAndTheFirstIsLogged) {
  const struct {
    const char* name;
    int status;
    bool wrongTotal;
    const char* line;
  } cases[] = {
      {"a different total", 206, true, "cdn track=audio stage=range-validation http=206 route=direct winhttp=0 offset=1048576 bytes=524288"},
      {"refused", 403, false, "cdn track=audio stage=http-status http=403 route=direct winhttp=0 offset=1048576 bytes=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Track track;
    track.size = 3 * kMiB;
    auto stream = Open(Serve("/invalid", track), false);
    // Drops the line of the successful first range, which would match "cdn track=" as well.
    TakeLog();
    track.wrongTotalAfterFirst = c.wrongTotal;
    track.status = c.status;
    EXPECT_EQ(ReadAt(*stream, kMiB, 10), hresult::kStgReadFault);
    // A second failure at another chunk returns the same error but adds no line; the one line
    // expected below carries the offset of the first failure.
    EXPECT_EQ(ReadAt(*stream, kMiB + kChunk, 10), hresult::kStgReadFault);
    const auto lines = LinesWith(TakeLog(), "cdn track=");
    ASSERT_EQ(lines.size(), 1u);
    // Compares the fixed beginning, so whatever follows it in the line may vary.
    EXPECT_EQ(lines[0].substr(0, std::string(c.line).size()), c.line);
    // The stream keeps what it had: the head still reads.
    EXPECT_EQ(ReadAt(*stream, 100, 10), hresult::kOk);
  }
}

TEST_F(RangeStreamTest, RefusedFirstRangeIsAReadFault) {
  const struct {
    std::string path;
    const char* stage;
  } cases[] = {
      {"/media/status/403", "stage=http-status http=403"},
      {"/media/short", "stage=range-validation http=206"},
      {"/media/truncate", "stage=truncated-body"},
      {"/media/ignore-range", "http=200"},
  };
  test::InstallStandardRoutes(server);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TakeLog();
    // The URL leads to a standard route that spoils the first range itself. A plain 200 is refused
    // as well, since it does not answer the range that was asked.
    auto stream = Open(U("https://" + kHost + c.path), true, hresult::kStgReadFault);
    const auto lines = LinesWith(TakeLog(), "cdn track=video");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.stage), std::string::npos) << lines[0];
  }
}

TEST_F(RangeStreamTest, SlowReadsAreLoggedAtMostOncePerFiveSeconds) {
  Track track;
  track.size = 4 * kMiB;
  auto stream = Open(Serve("/slow", track), false);
  // Set after Open, so the delay applies to the two chunk reads below. They touch different
  // chunks, so both go to the server and wait.
  track.headerDelayMs = 450;
  EXPECT_EQ(ReadAt(*stream, kMiB, 10), hresult::kOk);
  EXPECT_EQ(ReadAt(*stream, kMiB + kChunk, 10), hresult::kOk);
  // One line within five seconds (on a slow machine the first range may already be the one).
  const auto lines = LinesWith(TakeLog(), "stage=slow-read");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("cdn track=audio stage=slow-read offset=", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" wait_ms="), std::string::npos) << lines[0];
}

TEST_F(RangeStreamTest, CancelledTransportEndsEveryRead) {
  Track track;
  track.size = 4 * kMiB;
  auto stream = Open(Serve("/cancel", track), false);
  track.headerDelayMs = 600;
  HResult waiting = hresult::kOk;
  // The headers are held back for 600 ms, which keeps this read waiting. The loop below sees the
  // second request arrive before the cancel, so the cancel meets a read in flight.
  std::thread reader([&] { waiting = ReadAt(*stream, kMiB, 10); });
  while (server.RequestCount() < 2) std::this_thread::sleep_for(1ms);
  transport->CancelAll();
  // `waiting` is a plain variable written by the reader thread; it may be looked at after the
  // join.
  reader.join();
  EXPECT_EQ(waiting, hresult::kCancelled);
  // Later reads fail at once, even from the cache and for zero bytes; seek and stat still answer.
  char byte = 0;
  EXPECT_EQ(stream->Read(&byte, 1, nullptr), hresult::kCancelled);
  EXPECT_EQ(stream->Read(nullptr, 0, nullptr), hresult::kCancelled);
  std::uint64_t size = 0;
  EXPECT_EQ(stream->Stat(&size), hresult::kOk);
  EXPECT_EQ(size, 4 * kMiB);
  EXPECT_EQ(stream->Seek(0, platform::kSeekSet, nullptr), hresult::kOk);
  EXPECT_EQ(server.RequestCount(), 2u);
  // A stream made for the old generation cannot start.
  RangeStream late(transport, U("https://" + kHost + "/cancel"), u"r", transport->CurrentGeneration() - 1, "video", true);
  EXPECT_EQ(late.StartFirstRead(), hresult::kCancelled);
  // The start was refused, so there is no first read to finish, and that is reported as
  // kUnexpected, not as a cancel.
  EXPECT_EQ(late.FinishFirstRead(), hresult::kUnexpected);
}

// Engine threads read, seek and ask for the size at once while the preview is stopped. Each
// thread keeps its own position by seeking before it reads, as the engines' stream wrappers do.
TEST_F(RangeStreamTest, ConcurrentReadersWhileCancelled) {
  Track track;
  track.size = 12 * kMiB;
  auto stream = Open(Serve("/concurrent", track), true);
  std::atomic<bool> cancelled{false};
  std::atomic<int> okReads{0}, cancelledReads{0}, wrong{0};
  std::mutex positionLock;  // Seek + Read as one step, as an engine's wrapper takes it
  auto reader = [&](int seed) {
    // The seed gives a reader its own repeatable sequence. Offsets fall anywhere in the file and
    // counts run from 0 to 299999, so reads cross chunks and sometimes the end.
    std::uint64_t state = 0x9E3779B97F4A7C15ull * (seed + 1);
    for (int i = 0; i < 400; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const std::uint64_t offset = (state >> 20) % track.size;
      const std::uint32_t count = static_cast<std::uint32_t>((state >> 8) % 300000);
      std::string buffer(count, '\0');
      std::uint32_t got = 0;
      HResult rc;
      {
        // Without the lock another reader could move the position between the two calls and the
        // pattern check would fail for a correct stream.
        std::lock_guard<std::mutex> guard(positionLock);
        stream->Seek(static_cast<std::int64_t>(offset), platform::kSeekSet, nullptr);
        rc = stream->Read(buffer.data(), count, &got);
      }
      if (Succeeded(rc)) {
        ++okReads;
        if (buffer.substr(0, got) != PatternBytes(offset, got)) ++wrong;
      } else if (rc == hresult::kCancelled) {
        ++cancelledReads;
        // The flag is raised before CancelAll, so a read ended by that cancel finds it set and the
        // thread stops.
        if (cancelled) return;
      } else {
        ++wrong;
      }
    }
  };
  auto statter = [&] {
    for (int i = 0; i < 2000 && !cancelled; ++i) {
      std::uint64_t size = 0;
      if (stream->Stat(&size) != hresult::kOk || size != track.size) ++wrong;
      std::uint64_t position = 0;
      // A move of 0 leaves the position alone, so this may run between a reader's Seek and Read
      // without the lock.
      stream->Seek(0, platform::kSeekCurrent, &position);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back(reader, i);
  threads.emplace_back(statter);
  while (okReads < 20) std::this_thread::sleep_for(1ms);
  cancelled = true;
  transport->CancelAll();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  // At least one reader has to be still at work when the cancel comes; otherwise the test would
  // have proved nothing about it.
  EXPECT_GT(cancelledReads, 0);
  char byte = 0;
  EXPECT_EQ(stream->Read(&byte, 1, nullptr), hresult::kCancelled);
}

TEST_F(RangeStreamTest, SeekAndArgumentRules) {
  Track track;
  track.size = 2 * kMiB;
  auto stream = Open(Serve("/seek", track), false);
  const std::uint64_t size = 2 * kMiB;
  // The rows run in order on one stream, so a row starts where the one before it ended. Positions
  // are unsigned: size + INT64_MAX is accepted, adding INT64_MAX again would pass 64 bits and is
  // refused, and INT64_MIN from there lands on size - 1, which is 2097151.
  const struct {
    std::int64_t move;
    std::uint32_t origin;
    HResult rc;
    std::uint64_t position;
  } cases[] = {
      {100, platform::kSeekSet, hresult::kOk, 100},
      {50, platform::kSeekCurrent, hresult::kOk, 150},
      {-150, platform::kSeekCurrent, hresult::kOk, 0},
      {-1, platform::kSeekCurrent, hresult::kStgInvalidFunction, 0},
      {-1, platform::kSeekSet, hresult::kStgInvalidFunction, 0},
      {-10, platform::kSeekEnd, hresult::kOk, size - 10},
      {10, platform::kSeekEnd, hresult::kOk, size + 10},
      {INT64_MAX, platform::kSeekEnd, hresult::kOk, size + INT64_MAX},
      {INT64_MAX, platform::kSeekCurrent, hresult::kStgInvalidFunction, size + INT64_MAX},
      {INT64_MIN, platform::kSeekCurrent, hresult::kOk, size - 1},
      {0, 3, hresult::kStgInvalidFunction, size - 1},
  };
  for (const auto& c : cases) {
    std::uint64_t reported = 12345;
    EXPECT_EQ(stream->Seek(c.move, c.origin, &reported), c.rc) << c.move << " from " << c.origin;
    std::uint64_t now = 0;
    // Asks for the position with a move of 0. After a refused seek it must still be the earlier
    // one.
    EXPECT_EQ(stream->Seek(0, platform::kSeekCurrent, &now), hresult::kOk);
    EXPECT_EQ(now, c.position) << c.move << " from " << c.origin;
    if (c.rc == hresult::kOk) {
      EXPECT_EQ(reported, c.position);
    }
  }
  EXPECT_EQ(stream->Read(nullptr, 1, nullptr), hresult::kStgInvalidPointer);
  EXPECT_EQ(stream->Stat(nullptr), hresult::kStgInvalidPointer);
  EXPECT_EQ(std::string(stream->TrackName()), "audio");
}

}  // namespace
}  // namespace lumora
