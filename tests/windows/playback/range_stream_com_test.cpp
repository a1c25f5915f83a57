// The range stream as Media Foundation sees it: the COM IStream over a RangeStream on a Direct
// transport (WinHTTP under Wine) against the scripted server's pattern media. Run inside the
// sandbox by scripts/test-windows; skipped without the server.
#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <objidl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../support/media_pattern.h"
#include "lumora/build_config.h"
#include "media_test_support.h"
#include "platform/win32/media/track_source.h"
#include "platform/win32/media/byte_source_stream.h"
#include "playback/range_stream.h"
#include "transport/media_transport.h"

namespace lumora::wintest {
namespace {

using folio_browser::Direct;
using folio_browser::MediaTransport;

// The size checks and the end-of-file cases are derived from this: 64 x 1048576 = 67108864 bytes.
constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kPatternSize = 64 * kMiB;  // the standard route /media/ok
const std::string kHost = std::string("cn-test") + build_config::kMediaHostSuffix;
const std::u16string kReferer = u"https://www.bilibili.com/video/BV1xx411c7mD";

// Widens byte by byte, which is right for ASCII paths only; a UTF-8 path would come out as wrong
// characters.
std::u16string MediaUrl(const std::string& path) {
  const std::string url = "https://" + kHost + path;
  return std::u16string(url.begin(), url.end());
}

class RangeStreamComTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* server = std::getenv("LUMORA_SCRIPTED_SERVER");
    if (server == nullptr || std::string(server) != "1")
      GTEST_SKIP() << "no scripted server: run under scripts/test-windows inside the sandbox";
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    transport = std::make_shared<MediaTransport>(Direct);
  }
  // Takes things down from the top: the COM stream, the fixture's hold on the range stream, the
  // transport under both, and COM last, because an IStream has to be released while COM is still
  // up. It also runs when SetUp skips, and then stream and transport are still null.
  void TearDown() override {
    if (stream != nullptr) stream->Release();
    range.reset();
    if (transport) transport->Shutdown();
    CoUninitialize();
  }

  // The opener's steps for one track, then the COM stream over it.
  HRESULT Open(const std::string& path, bool readAhead = true) {
    range = std::make_shared<RangeStream>(transport, MediaUrl(path), kReferer, transport->CurrentGeneration(), "video",
                                          readAhead);
    // Each step runs only if the one before succeeded, so a refused first range leaves `stream`
    // null. The first read is split into start and finish so that two tracks can be started before
    // either is waited for.
    HRESULT hr = range->StartFirstRead();
    if (SUCCEEDED(hr)) hr = range->FinishFirstRead();
    if (SUCCEEDED(hr)) hr = platform::mf::CreateByteSourceStream(range, &stream);
    return hr;
  }

  // Needs an open stream. The result of the seek is not checked: a seek that failed would show as
  // wrong bytes in the caller's comparison. `got` sizes the returned string, so callers set it to
  // 0 beforehand.
  std::string ReadAt(std::uint64_t offset, ULONG count, HRESULT* result, ULONG* got) {
    LARGE_INTEGER move{};
    move.QuadPart = static_cast<LONGLONG>(offset);
    stream->Seek(move, STREAM_SEEK_SET, nullptr);
    std::string bytes(count, '\0');
    *result = stream->Read(bytes.data(), count, got);
    bytes.resize(*got);
    return bytes;
  }

  std::shared_ptr<MediaTransport> transport;
  std::shared_ptr<RangeStream> range;
  IStream* stream = nullptr;
};

TEST_F(RangeStreamComTest, ReadsSeeksAndStatOverHttps) {
  ASSERT_EQ(Open("/media/ok"), S_OK);
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, kPatternSize);
  // The open costs one request of exactly 1 MiB, the head. Making the COM stream and asking for
  // its size must add nothing to that.
  const auto afterOpen = range->Stats();
  EXPECT_EQ(afterOpen.requests, 1u);
  EXPECT_EQ(afterOpen.bytesFetched, kMiB);

  // The offsets are placed around boundaries. Reading 100 bytes from kMiB - 10 takes 10 bytes from
  // the head and 90 after it; the 100000 bytes starting 50 short of 1.5 MiB leave 99950 beyond
  // that boundary. A read that meets the end returns S_FALSE with what is left: 5 bytes from
  // kPatternSize - 5, none from beyond the end.
  const struct {
    const char* name;
    std::uint64_t offset;
    ULONG count;
    HRESULT result;
    ULONG got;
  } cases[] = {
      {"inside the head", 1000, 4096, S_OK, 4096},
      {"head into the first chunk", kMiB - 10, 100, S_OK, 100},
      {"across two chunks", kMiB + 524288 - 50, 100000, S_OK, 100000},
      {"far into the file", 40 * kMiB + 123, 70000, S_OK, 70000},
      {"crossing the end", kPatternSize - 5, 100, S_FALSE, 5},
      {"past the end", kPatternSize + 10, 100, S_FALSE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HRESULT hr = E_FAIL;
    ULONG got = 0;
    const std::string bytes = ReadAt(c.offset, c.count, &hr, &got);
    EXPECT_EQ(hr, c.result);
    EXPECT_EQ(got, c.got);
    // Compared inside EXPECT_TRUE so that a mismatch does not print up to 100000 raw bytes.
    EXPECT_TRUE(bytes == test::PatternBytes(c.offset, got));
  }
  const auto stats = range->Stats();
  std::printf("range-com requests=%llu bytes=%llu\n", static_cast<unsigned long long>(stats.requests),
              static_cast<unsigned long long>(stats.bytesFetched));
  // Head, chunk 0, chunks 0+1 region, the far chunk (+ read-ahead), the last chunk: a handful,
  // never the whole file.
  EXPECT_LT(stats.bytesFetched, 8 * kMiB);
}

// Media Foundation reads from several threads at once. Each Read is whole under the stream's
// lock, so 4 threads x 20 reads of 64 KiB from one position cover the first 80 blocks exactly
// once each, none torn.
TEST_F(RangeStreamComTest, ConcurrentReadersTakeWholeDistinctBlocks) {
  ASSERT_EQ(Open("/media/ok"), S_OK);
  // 80 blocks of 65536 bytes are 5 MiB, far from the end of the 64 MiB file, so a short read here
  // is an error. Nobody seeks: the shared position starts at 0 and moves only through the reads.
  constexpr ULONG kBlock = 65536;
  // Guards `seen` only. `torn` is atomic because a failed read raises it without taking this lock.
  std::mutex lock;
  std::vector<int> seen(80, 0);
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // COM is initialised per thread, so each reader does it for itself and undoes it before it
      // ends.
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      for (int i = 0; i < 20; ++i) {
        std::string bytes(kBlock, '\0');
        ULONG got = 0;
        if (stream->Read(bytes.data(), kBlock, &got) != S_OK || got != kBlock) {
          ++torn;
          continue;
        }
        // Which thread gets which block is not known in advance, so the block is found by its
        // content. This works only while the pattern differs between all 80 blocks; -1 remains
        // when the bytes match none of them.
        int block = -1;
        for (int k = 0; k < 80 && block < 0; ++k)
          if (bytes == test::PatternBytes(static_cast<std::uint64_t>(k) * kBlock, kBlock)) block = k;
        // Taken after the search, so the slow comparison does not hold up the other readers.
        std::lock_guard guard(lock);
        if (block < 0) ++torn;
        else ++seen[block];
      }
      CoUninitialize();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(torn, 0);
  // Counts the blocks seen exactly once. With 80 good reads, one block delivered twice means
  // another was missed, and the count drops to 78.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 80);
}

TEST_F(RangeStreamComTest, CancelledTransportFailsReadsButSeekAndStatAnswer) {
  ASSERT_EQ(Open("/media/ok"), S_OK);
  // Byte 0 lies in the head that the open already fetched, so the failures below show that
  // cancelling also stops reads that would need no new request.
  transport->CancelAll();
  std::uint8_t byte = 0;
  // Starts at a value other than 0, so the check for 0 proves that the failing Read wrote it.
  ULONG got = 7;
  // 0x800704C7 is ERROR_CANCELLED as an HRESULT. A read of zero bytes gets it too, so cancellation
  // is looked at before the count.
  EXPECT_EQ(stream->Read(&byte, 1, &got), static_cast<HRESULT>(0x800704C7));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(stream->Read(&byte, 0, &got), static_cast<HRESULT>(0x800704C7));
  LARGE_INTEGER move{};
  move.QuadPart = 5;
  ULARGE_INTEGER at{};
  EXPECT_EQ(stream->Seek(move, STREAM_SEEK_SET, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 5u);
  STATSTG stat{};
  EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, kPatternSize);
}

TEST_F(RangeStreamComTest, RefusedOrInvalidFirstRangeFailsTheOpen) {
  const struct {
    const char* path;
  } cases[] = {{"/media/status/403"}, {"/media/short"}, {"/media/wrong-start"}, {"/media/status/404"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Open replaces `range` on each pass, but `stream` stays null throughout because no case gets
    // as far as creating it.
    range.reset();
    EXPECT_EQ(Open(c.path), static_cast<HRESULT>(0x8003001E));  // STG_E_READFAULT
    EXPECT_EQ(stream, nullptr);
  }
}

// Item by item what a playback's opener does, over HTTPS: both first ranges in flight together,
// then each track's MP4 source through the IStream and the source resolver, with its duration.
TEST_F(RangeStreamComTest, GeneratedTrackPairResolvesOverHttps) {
  if (!LoadTestTrack("video-360-avc.m4s") || !LoadTestTrack("audio-30216.m4s"))
    GTEST_SKIP() << "no generated test media in " << TestMediaWhere();
  // Local to the test, so it goes out of scope before TearDown calls CoUninitialize.
  MediaFoundationScope mf;
  ASSERT_EQ(mf.Result(), S_OK);
  // Read once and given to both tracks, so they belong to the same generation.
  const std::uint64_t generation = transport->CurrentGeneration();
  auto video = std::make_shared<RangeStream>(transport, MediaUrl("/media/track/video-360-avc.m4s"), kReferer,
                                             generation, "video", true);
  auto audio = std::make_shared<RangeStream>(transport, MediaUrl("/media/track/audio-30216.m4s"), kReferer,
                                             generation, "audio", false);
  ASSERT_EQ(video->StartFirstRead(), S_OK);
  ASSERT_EQ(audio->StartFirstRead(), S_OK);
  ASSERT_EQ(video->FinishFirstRead(), S_OK);
  ASSERT_EQ(audio->FinishFirstRead(), S_OK);

  const struct {
    const char* name;
    std::shared_ptr<RangeStream> bytes;
  } tracks[] = {{"video", video}, {"audio", audio}};
  for (const auto& t : tracks) {
    SCOPED_TRACE(t.name);
    IStream* trackStream = nullptr;
    ASSERT_EQ(platform::mf::CreateByteSourceStream(t.bytes, &trackStream), S_OK);
    IMFMediaSource* source = nullptr;
    ASSERT_EQ(platform::mf::OpenTrackSource(trackStream, &source), S_OK);
    // Only the test's reference goes; what the source still reads from the stream it has to hold
    // itself.
    trackStream->Release();
    IMFPresentationDescriptor* pd = nullptr;
    ASSERT_EQ(source->CreatePresentationDescriptor(&pd), S_OK);
    // In units of 100 ns, so 12 s is 120000000 and prints as 12000 ms. If the attribute is missing
    // this stays 0 and the check below fails.
    UINT64 duration = 0;
    pd->GetUINT64(MF_PD_DURATION, &duration);
    DWORD streams = 0;
    pd->GetStreamDescriptorCount(&streams);
    pd->Release();
    const auto stats = t.bytes->Stats();
    std::uint64_t size = 0;
    t.bytes->Stat(&size);
    std::printf("track %s duration_ms=%llu streams=%lu size=%llu requests=%llu bytes_fetched=%llu\n", t.name,
                static_cast<unsigned long long>(duration / 10000), static_cast<unsigned long>(streams),
                static_cast<unsigned long long>(size), static_cast<unsigned long long>(stats.requests),
                static_cast<unsigned long long>(stats.bytesFetched));
    EXPECT_EQ(streams, 1u);
    EXPECT_GT(duration, 0u);
    // A media source must be shut down before its last release, or it may keep its resources and
    // references alive.
    source->Shutdown();
    source->Release();
  }
}

}  // namespace
}  // namespace lumora::wintest
