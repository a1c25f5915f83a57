// Primitive encodings and frames over real pipes in this process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "helper/wire.h"
#include "platform/pipes.h"

namespace lumora {
namespace {

// Takes ints, so that character literals and computed values can stand in one list; the cast keeps
// the low eight bits.
WireBytes Bytes(std::initializer_list<int> values) {
  WireBytes bytes;
  for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
  return bytes;
}

// Strings travel as a 32-bit count and then their text. For wide text the count is in UTF-16
// units, not bytes, so two units here give a count of 2 followed by four bytes.
TEST(WireReaderTest, ReadsLittleEndianValuesAndStrings) {
  WireWriter writer;
  writer.U32(0x01020304);
  writer.U64(0x1122334455667788ull);
  writer.Narrow("abc");
  writer.Wide(u"\u4e2dZ");
  writer.Narrow("");
  writer.Wide(u"");
  // The last eight zeros are the two empty strings, which consist of their counts alone.
  EXPECT_EQ(writer.bytes(), Bytes({4, 3, 2, 1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 3, 0, 0, 0, 'a', 'b', 'c',
                                   2, 0, 0, 0, 0x2d, 0x4e, 'Z', 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // The arguments are limits on the count, set to the exact lengths, so a string as long as its
  // limit must pass; for the empty strings that limit is 0.
  WireReader reader(writer.bytes());
  EXPECT_EQ(reader.U32(), 0x01020304u);
  EXPECT_EQ(reader.U64(), 0x1122334455667788ull);
  EXPECT_EQ(reader.Narrow(3), "abc");
  EXPECT_EQ(reader.Wide(2), u"\u4e2dZ");
  EXPECT_EQ(reader.Narrow(0), "");
  EXPECT_EQ(reader.Wide(0), u"");
  EXPECT_TRUE(reader.AtEnd());
}

// A number that does not fit consumes nothing. A string that fails has lost its count but not its
// text: count 5 with a limit of 4 leaves the five text bytes of nine. When the count itself is cut
// short, its two bytes stay unread.
TEST(WireReaderTest, ShortOrOverLimitReadsFailWithoutMoving) {
  struct Case {
    const char* name;
    WireBytes payload;
    int read;  // 0 u32, 1 u64, 2 narrow max 4, 3 wide max 4
    // Bytes still unread after the failed read, which tells a consumed count from an untouched
    // one.
    std::size_t remainingAfter;
  };
  const Case cases[] = {
      {"u32 from 3 bytes", Bytes({1, 2, 3}), 0, 3},
      {"u64 from 7 bytes", Bytes({1, 2, 3, 4, 5, 6, 7}), 1, 7},
      {"narrow count over the limit", Bytes({5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'}), 2, 5},
      {"narrow count over the bytes left", Bytes({4, 0, 0, 0, 'a', 'b', 'c'}), 2, 3},
      {"narrow count itself short", Bytes({4, 0}), 2, 2},
      {"wide count over the limit", Bytes({5, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}), 3, 10},
      {"wide count over half the bytes left", Bytes({2, 0, 0, 0, 1, 0, 1}), 3, 3},
      // A count near 2^32 must not wrap the size check.
      {"wide count 0xFFFFFFFF", Bytes({0xff, 0xff, 0xff, 0xff, 1, 0}), 3, 2},
  };
  // A new reader for each case, because a failure stays with the reader it happened in.
  for (const Case& c : cases) {
    WireReader reader(c.payload);
    switch (c.read) {
      // A failed read returns zero or an empty string, which is also a valid value; ok() is what
      // tells them apart.
      case 0: EXPECT_EQ(reader.U32(), 0u) << c.name; break;
      case 1: EXPECT_EQ(reader.U64(), 0u) << c.name; break;
      case 2: EXPECT_EQ(reader.Narrow(4), "") << c.name; break;
      case 3: EXPECT_EQ(reader.Wide(4), u"") << c.name; break;
    }
    EXPECT_FALSE(reader.ok()) << c.name;
    EXPECT_EQ(reader.Remaining(), c.remainingAfter) << c.name;
    EXPECT_FALSE(reader.AtEnd()) << c.name;
  }
}

// Fields can be read in a row and checked once at the end, since a later good read does not clear
// the failure. AtEnd() therefore stays false here even with 0 bytes remaining.
TEST(WireReaderTest, FailureSticksWhileLaterReadsYieldZeros) {
  const WireBytes payload = Bytes({9, 0, 0, 0, 1, 0, 0, 0});
  WireReader reader(payload);
  EXPECT_EQ(reader.Narrow(8), "");  // count 9 over the limit: the count is consumed, not the text
  EXPECT_FALSE(reader.ok());
  EXPECT_EQ(reader.U32(), 1u);  // still reads, but the flag stays down
  EXPECT_FALSE(reader.ok());
  EXPECT_EQ(reader.Remaining(), 0u);
  EXPECT_FALSE(reader.AtEnd());
}

// Tail() also moves the reader to the end: of seven bytes U32 takes four, Tail the other three,
// and AtEnd() is then true.
TEST(WireReaderTest, TailTakesTheRest) {
  const WireBytes payload = Bytes({1, 0, 0, 0, 7, 8, 9});
  WireReader reader(payload);
  reader.U32();
  const auto tail = reader.Tail();
  ASSERT_EQ(tail.size(), 3u);
  EXPECT_EQ(tail[0], 7);
  EXPECT_TRUE(reader.AtEnd());
}

// A new pipe for each test. Some tests close one end themselves and TearDown closes it again, so
// ClosePipe has to bear a second call on the same member.
class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform::CreatePipePair(pipe, 65536)); }
  void TearDown() override {
    platform::ClosePipe(pipe.read);
    platform::ClosePipe(pipe.write);
  }
  platform::PipePair pipe;
};

// The writer needs its own thread: a payload of 65536 bytes and its four-byte length exceed the
// 65536 asked for in SetUp, so a write may block until the reader takes bytes out.
TEST_F(PipeTest, FrameRoundTripsAtEverySize) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{kMaxFramePayload}}) {
    WireBytes sent(size);
    // The pattern repeats only after 256 bytes, so lost or shifted bytes are likely to show up in
    // the comparison.
    for (std::size_t i = 0; i < size; ++i) sent[i] = static_cast<std::uint8_t>(i * 7 + 1);
    bool written = false;
    std::thread writer([&] { written = WriteFrame(pipe.write, sent); });
    // Starts with old content, so the frame of size 0 passes only if ReadFrame empties the vector.
    WireBytes got{1, 2, 3};
    const bool read = ReadFrame(pipe.read, got, TickCount() + 10000);
    // Must come before the ASSERT: returning with a thread still joinable would end the process.
    // It also makes reading `written` free of a race.
    writer.join();
    EXPECT_TRUE(written) << size;
    ASSERT_TRUE(read) << size;
    EXPECT_EQ(got, sent) << size;
  }
}

// The length is checked before the prefix goes out. A prefix without its payload would leave the
// reader waiting for bytes that do not come.
TEST_F(PipeTest, WriterRefusesAnOverLongPayloadWithoutWriting) {
  WireBytes tooLong(kMaxFramePayload + 1);
  EXPECT_FALSE(WriteFrame(pipe.write, tooLong));
  // Starts at 99, so that the 0 below has to come from the call.
  std::size_t available = 99;
  ASSERT_TRUE(platform::PipeBytesAvailable(pipe.read, available));
  EXPECT_EQ(available, 0u);
}

// The limit has to hold both with a deadline and with 0, which sets none.
TEST_F(PipeTest, OverLongLengthFailsBeforeAnyPayloadByte) {
  const std::uint32_t length = kMaxFramePayload + 1;
  // The length in little-endian order with its top byte fixed at 0, so the frame limit must stay
  // below 2^24 for this test.
  const WireBytes prefix = Bytes({static_cast<int>(length & 0xff), static_cast<int>((length >> 8) & 0xff),
                                  static_cast<int>((length >> 16) & 0xff), 0, 'p', 'a', 'y'});
  ASSERT_TRUE(WriteAll(pipe.write, prefix.data(), prefix.size()));
  for (std::uint64_t deadline : {TickCount() + 5000, std::uint64_t{0}}) {
    WireBytes got;
    if (deadline == 0) {
      // The first round emptied the pipe: ReadFrame took the four length bytes and ReadPipe the
      // three after them. The second round needs them written again.
      ASSERT_TRUE(WriteAll(pipe.write, prefix.data(), prefix.size()));
    }
    EXPECT_FALSE(ReadFrame(pipe.read, got, deadline));
    char rest[3];
    std::size_t n = 0;
    ASSERT_TRUE(platform::ReadPipe(pipe.read, rest, sizeof rest, n));
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(std::memcmp(rest, "pay", 3), 0) << "the payload bytes are still in the pipe";
  }
}

// The length promises ten bytes and three arrive, while the writer stays open, so the deadline is
// what ends the read. The lower bound is 140 ms and not 150 to allow for two clocks that do not
// step together.
TEST_F(PipeTest, DeadlinePassesWhileBytesAreMissing) {
  const WireBytes partial = Bytes({10, 0, 0, 0, 1, 2, 3});
  ASSERT_TRUE(WriteAll(pipe.write, partial.data(), partial.size()));
  WireBytes got;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ReadFrame(pipe.read, got, TickCount() + 150));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140));
}

// The complete, empty frame is there, yet a deadline in the past wins. The failed call takes
// nothing from the pipe, so the next one, without a deadline, still reads the frame.
TEST_F(PipeTest, PassedDeadlineFailsEvenWithBytesWaiting) {
  const WireBytes frame = Bytes({0, 0, 0, 0});
  ASSERT_TRUE(WriteAll(pipe.write, frame.data(), frame.size()));
  WireBytes got;
  EXPECT_FALSE(ReadFrame(pipe.read, got, TickCount() - 1));
  EXPECT_TRUE(ReadFrame(pipe.read, got, 0));
  EXPECT_TRUE(got.empty());
}

// End of pipe must end the read by itself: the bound of 5 seconds is far below the 20-second
// deadline, so a mere timeout would fail the test.
TEST_F(PipeTest, ClosedWriterEndsTheReadAtOnce) {
  const WireBytes partial = Bytes({10, 0, 0, 0, 1});
  ASSERT_TRUE(WriteAll(pipe.write, partial.data(), partial.size()));
  platform::ClosePipe(pipe.write);
  WireBytes got;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ReadFrame(pipe.read, got, TickCount() + 20000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The pipe is open and empty, so the flag is what can end the read early. The thread is joined
// before `stop` goes out of scope, since it writes to it.
TEST_F(PipeTest, StopFlagEndsTheWait) {
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.store(true);
  });
  WireBytes got;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ReadFrame(pipe.read, got, TickCount() + 20000, &stop));
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// On POSIX systems a write to a pipe without a reader raises SIGPIPE, which by default ends the
// process. The write has to come back as a plain failure, the second time as well as the first.
TEST_F(PipeTest, WriteToAGoneReaderFailsInsteadOfEndingTheProcess) {
  platform::ClosePipe(pipe.read);
  const WireBytes payload(100, 1);
  EXPECT_FALSE(WriteFrame(pipe.write, payload));
  EXPECT_FALSE(WriteFrame(pipe.write, payload));
}

}  // namespace
}  // namespace lumora
