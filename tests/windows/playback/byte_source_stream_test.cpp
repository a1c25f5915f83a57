// The COM IStream over a byte source: what it answers, its fixed codes, forwarding, lifetime,
// and agility (no proxy between apartments).
#include <windows.h>
#include <objidl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "media_test_support.h"
#include "platform/win32/media/byte_source_stream.h"

namespace lumora::wintest {
namespace {

using platform::mf::CreateByteSourceStream;

// Exercises a read-only COM stream that sits on a byte source. The fixture puts a stream over a
// MemoryByteSource of 1000 patterned bytes and keeps the source, whose counters show which calls
// reached it. The tests go through interface lookup, the fixed error codes, reading and seeking,
// ownership of the source, and passing the pointer between apartments. Since stream is a raw COM
// pointer, every reference a test gains it must also release.
std::vector<std::uint8_t> Counting(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  return bytes;
}

class ByteSourceStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    // The test thread joins the multithreaded apartment, which the marshalling test relies on as
    // the opposite of its second thread.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    source = std::make_shared<MemoryByteSource>(Counting(1000));
    ASSERT_EQ(CreateByteSourceStream(source, &stream), S_OK);
  }
  // stream is null when a test has already given up the last reference. The release comes before
  // CoUninitialize, while COM is still up on this thread.
  void TearDown() override {
    if (stream != nullptr) stream->Release();
    CoUninitialize();
  }
  std::shared_ptr<MemoryByteSource> source;
  IStream* stream = nullptr;
};

TEST_F(ByteSourceStreamTest, AnswersExactlyItsInterfaces) {
  const struct {
    const char* name;
    IID iid;
    bool answered;
  } cases[] = {
      {"IUnknown", IID_IUnknown, true},        {"IStream", IID_IStream, true},
      {"IMarshal", IID_IMarshal, true},        {"IAgileObject", IID_IAgileObject, true},
      {"ISequentialStream", IID_ISequentialStream, false}, {"IPersist", IID_IPersist, false},
      {"IMarshal2", IID_IMarshal2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A non-null marker, so a refused query has to write null itself, as COM demands.
    void* object = reinterpret_cast<void*>(1);
    const HRESULT hr = stream->QueryInterface(c.iid, &object);
    EXPECT_EQ(hr, c.answered ? S_OK : E_NOINTERFACE);
    if (c.answered) {
      ASSERT_NE(object, nullptr);
      // Each answered query added a reference. The cast works for any of them, because every COM
      // interface begins with IUnknown's methods.
      static_cast<IUnknown*>(object)->Release();
    } else {
      EXPECT_EQ(object, nullptr);
    }
  }
  // One identity: IUnknown from the marshal side is the stream's.
  IMarshal* marshal = nullptr;
  ASSERT_EQ(stream->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
  IUnknown* viaMarshal = nullptr;
  IUnknown* viaStream = nullptr;
  marshal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaMarshal));
  stream->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaStream));
  EXPECT_EQ(viaMarshal, viaStream);
  viaMarshal->Release();
  viaStream->Release();
  marshal->Release();
}

TEST_F(ByteSourceStreamTest, FixedCodesForWhatAReadOnlyStreamCannotDo) {
  ULARGE_INTEGER size{};
  ULARGE_INTEGER none{};
  IStream* clone = nullptr;
  EXPECT_EQ(stream->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
  EXPECT_EQ(stream->SetSize(size), STG_E_ACCESSDENIED);
  EXPECT_EQ(stream->CopyTo(nullptr, size, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(stream->Commit(0), E_NOTIMPL);
  EXPECT_EQ(stream->Revert(), E_NOTIMPL);
  EXPECT_EQ(stream->LockRegion(none, size, 0), E_NOTIMPL);
  EXPECT_EQ(stream->UnlockRegion(none, size, 0), E_NOTIMPL);
  EXPECT_EQ(stream->Clone(&clone), E_NOTIMPL);
  // The counts cannot be negative, so a sum of zero means that none of the refused calls touched
  // the source.
  EXPECT_EQ(source->reads + source->seeks + source->stats, 0);
}

TEST_F(ByteSourceStreamTest, ReadsSeeksAndStatGoToTheSource) {
  const auto expected = Counting(1000);
  std::uint8_t buffer[300] = {};
  ULONG got = 12345;
  EXPECT_EQ(stream->Read(buffer, 100, &got), S_OK);
  EXPECT_EQ(got, 100u);
  EXPECT_EQ(std::memcmp(buffer, expected.data(), 100), 0);

  LARGE_INTEGER move{};
  ULARGE_INTEGER now{};
  // 50 back from the end is position 950, which leaves 50 of the 300 bytes asked for below.
  move.QuadPart = -50;
  EXPECT_EQ(stream->Seek(move, STREAM_SEEK_END, &now), S_OK);
  EXPECT_EQ(now.QuadPart, 950u);
  EXPECT_EQ(stream->Read(buffer, 300, &got), S_FALSE);  // crosses the end
  EXPECT_EQ(got, 50u);
  EXPECT_EQ(std::memcmp(buffer, expected.data() + 950, 50), 0);
  EXPECT_EQ(stream->Read(buffer, 10, nullptr), S_FALSE);  // at the end, no count wanted

  // A bad origin leaves the position and the caller's value alone.
  now.QuadPart = 77;
  // The valid origins are 0 to 2: start, current position and end.
  EXPECT_EQ(stream->Seek(move, 3, &now), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(now.QuadPart, 77u);
  // The reads above ended at 1000, so this would land at -1000, before the start.
  move.QuadPart = -2000;
  EXPECT_EQ(stream->Seek(move, STREAM_SEEK_CUR, nullptr), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(stream->Read(nullptr, 5, &got), STG_E_INVALIDPOINTER);

  STATSTG stat;
  // Filled with a pattern so that the zero and null fields checked below must have been written by
  // Stat.
  std::memset(&stat, 0xAB, sizeof(stat));
  EXPECT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
  EXPECT_EQ(stat.cbSize.QuadPart, 1000u);
  EXPECT_EQ(stat.grfMode, 0u);
  EXPECT_EQ(stat.pwcsName, nullptr);
  EXPECT_EQ(stat.clsid, CLSID_NULL);
  EXPECT_EQ(stream->Stat(nullptr, STATFLAG_DEFAULT), STG_E_INVALIDPOINTER);
}

TEST_F(ByteSourceStreamTest, LastReleaseDropsTheSource) {
  std::weak_ptr<MemoryByteSource> watch = source;
  // With the test's own share gone, the stream is the remaining owner; watch observes the source
  // without keeping it alive.
  source.reset();
  stream->AddRef();
  EXPECT_EQ(stream->Release(), 1u);
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(stream->Release(), 0u);
  // Already released, so TearDown must not do it again.
  stream = nullptr;
  EXPECT_TRUE(watch.expired());
}

// Agile: an apartment-threaded thread unmarshals the very same pointer, no proxy.
TEST_F(ByteSourceStreamTest, CrossesApartmentsWithoutAProxy) {
  IStream* carrier = nullptr;
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IStream, stream, &carrier), S_OK);
  IStream* unmarshalled = nullptr;
  HRESULT hr = E_FAIL;
  std::thread other([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Releases the carrier stream as well, even if unmarshalling fails, so carrier must not be
    // used afterwards.
    hr = CoGetInterfaceAndReleaseStream(carrier, IID_IStream, reinterpret_cast<void**>(&unmarshalled));
    if (SUCCEEDED(hr)) {
      std::uint8_t byte = 0;
      ULONG got = 0;
      unmarshalled->Read(&byte, 1, &got);
    }
    CoUninitialize();
  });
  // hr and unmarshalled are written by the other thread and may be read only after the join.
  other.join();
  ASSERT_EQ(hr, S_OK);
  // A proxy would have its own address, so equal pointers mean direct access.
  EXPECT_EQ(unmarshalled, stream);
  EXPECT_EQ(source->reads, 1);
  // The other apartment is gone by now; the pointer still works because it is the object itself.
  unmarshalled->Release();
}

TEST(ByteSourceStreamMake, RefusesMissingArguments) {
  // A non-null marker again: on failure the out pointer must be cleared.
  IStream* stream = reinterpret_cast<IStream*>(1);
  EXPECT_EQ(CreateByteSourceStream(nullptr, &stream), E_INVALIDARG);
  EXPECT_EQ(stream, nullptr);
  // An empty source is still a source, so the missing out pointer is the one thing wrong here.
  EXPECT_EQ(CreateByteSourceStream(std::make_shared<MemoryByteSource>(std::vector<std::uint8_t>{}), nullptr),
            E_POINTER);
}

}  // namespace
}  // namespace lumora::wintest
