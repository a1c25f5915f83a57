// Each generated track through the IStream, MFCreateMFByteStreamOnStream with the MP4 content
// type, and the source resolver; the pair joined by the aggregate source; the duration stamp
// and the extension's answers.
#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>

#include <gtest/gtest.h>

#include <memory>

#include "media_test_support.h"
#include "platform/win32/media/byte_source_stream.h"
#include "platform/win32/media/joined_source.h"
#include "platform/win32/media/track_source.h"

namespace lumora::wintest {
namespace {

using namespace platform::mf;

constexpr char kVideoTrack[] = "video-360-avc.m4s";
constexpr char kAudioTrack[] = "audio-30216.m4s";

// The defaults stand for "not answered", so a value that could not be read fails the checks
// instead of passing by chance.
struct Descriptor {
  HRESULT result = E_FAIL;
  UINT64 duration = 0;
  DWORD streams = 0;
  GUID firstMajorType = GUID_NULL;
};

// Asks for a new presentation descriptor on each call and leaves the caller's reference to the
// source alone. If that fails, as it does after a shutdown, only `result` carries information and
// the rest keeps its defaults.
Descriptor Describe(IMFMediaSource* source) {
  Descriptor d;
  IMFPresentationDescriptor* pd = nullptr;
  d.result = source->CreatePresentationDescriptor(&pd);
  if (FAILED(d.result)) return d;
  pd->GetUINT64(MF_PD_DURATION, &d.duration);
  pd->GetStreamDescriptorCount(&d.streams);
  BOOL selected = FALSE;
  IMFStreamDescriptor* sd = nullptr;
  // Looks at the first stream only. For a joined pair the major type therefore says nothing about
  // the second one.
  if (d.streams > 0 && SUCCEEDED(pd->GetStreamDescriptorByIndex(0, &selected, &sd))) {
    IMFMediaTypeHandler* handler = nullptr;
    if (SUCCEEDED(sd->GetMediaTypeHandler(&handler))) {
      handler->GetMajorType(&d.firstMajorType);
      handler->Release();
    }
    sd->Release();
  }
  pd->Release();
  return d;
}

class TrackSourceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mf.Result(), S_OK);
    auto video = LoadTestTrack(kVideoTrack);
    auto audio = LoadTestTrack(kAudioTrack);
    if (!video || !audio) GTEST_SKIP() << "no generated test media in " << TestMediaWhere();
    videoBytes = std::make_shared<MemoryByteSource>(std::move(*video), "video");
    audioBytes = std::make_shared<MemoryByteSource>(std::move(*audio), "audio");
  }

  // The same two steps as for a network track, with the bytes in memory. The test's stream
  // reference is dropped on success and failure alike; on success the caller owns `*out` and has
  // to shut it down and release it.
  HRESULT Open(const std::shared_ptr<MemoryByteSource>& bytes, IMFMediaSource** out) {
    IStream* stream = nullptr;
    HRESULT hr = CreateByteSourceStream(bytes, &stream);
    if (SUCCEEDED(hr)) hr = OpenTrackSource(stream, out);
    if (stream != nullptr) stream->Release();
    return hr;
  }

  // Declared before the byte sources, so Media Foundation is started first and outlives them.
  MediaFoundationScope mf;
  std::shared_ptr<MemoryByteSource> videoBytes;
  std::shared_ptr<MemoryByteSource> audioBytes;
};

TEST_F(TrackSourceTest, EachTrackResolvesWithItsDuration) {
  const struct {
    const char* name;
    std::shared_ptr<MemoryByteSource> bytes;
    GUID major;
  } tracks[] = {{"video", videoBytes, MFMediaType_Video}, {"audio", audioBytes, MFMediaType_Audio}};
  for (const auto& t : tracks) {
    SCOPED_TRACE(t.name);
    IMFMediaSource* source = nullptr;
    ASSERT_EQ(Open(t.bytes, &source), S_OK);
    const Descriptor d = Describe(source);
    EXPECT_EQ(d.result, S_OK);
    EXPECT_EQ(d.streams, 1u);
    EXPECT_EQ(d.firstMajorType, t.major);
    // The generated tracks are 12 s (120 s for the long pair); the moov or the sidx says so.
    RecordProperty(std::string(t.name) + "_duration_100ns", std::to_string(d.duration));
    EXPECT_GT(d.duration, 0u);
    // Shows that the resolver really pulled its data through this byte source.
    EXPECT_GT(t.bytes->reads, 0);
    source->Shutdown();
    source->Release();
  }
}

TEST_F(TrackSourceTest, NotAnMp4IsRefused) {
  // Read as an MP4 box header, these bytes give a size of 0x5A5A5A5A, far beyond the 4096 present,
  // and the unknown type "ZZZZ".
  auto junk = std::make_shared<MemoryByteSource>(std::vector<std::uint8_t>(4096, 0x5A));
  IMFMediaSource* source = nullptr;
  const HRESULT hr = Open(junk, &source);
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  // A failed open leaves nothing for the caller to release.
  EXPECT_EQ(source, nullptr);
}

// The stamp needs no aggregate: a TimedSource over one track shows it the same way.
TEST_F(TrackSourceTest, TimedSourceStampsTheDurationAndPassesTheRestThrough) {
  IMFMediaSource* track = nullptr;
  ASSERT_EQ(Open(videoBytes, &track), S_OK);
  constexpr std::uint64_t kDuration = 77000ull * 10000;  // 77 s in 100 ns: no generated track's length
  IMFMediaSource* timed = MakeTimedSource(track, kDuration);
  ASSERT_NE(timed, nullptr);
  // The inner source is described directly and the wrapper separately, so a difference between the
  // two can only come from the wrapper.
  const Descriptor plain = Describe(track);
  const Descriptor stamped = Describe(timed);
  EXPECT_EQ(stamped.result, S_OK);
  EXPECT_EQ(stamped.duration, kDuration);
  EXPECT_NE(plain.duration, kDuration);
  EXPECT_EQ(stamped.streams, plain.streams);

  DWORD inner = 0, outer = 0;
  // Compares the return codes; the flags the two calls wrote are compared on the next line.
  EXPECT_EQ(track->GetCharacteristics(&inner), timed->GetCharacteristics(&outer));
  EXPECT_EQ(inner, outer);
  // Each successful query adds a reference, which is given back at once. A leak here would break
  // the check that the last Release returns 0.
  for (const IID& iid : {IID_IMFMediaSource, IID_IMFGetService, IID_IMarshal, IID_IAgileObject}) {
    IUnknown* object = nullptr;
    EXPECT_EQ(timed->QueryInterface(iid, reinterpret_cast<void**>(&object)), S_OK);
    if (object != nullptr) object->Release();
  }
  IUnknown* none = nullptr;
  // Refused even though IMFMediaSource derives from this interface: the wrapper answers for the
  // listed ones, not for their base.
  EXPECT_EQ(timed->QueryInterface(IID_IMFMediaEventGenerator, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
  // Shutdown reaches the inner source; dropping the wrapper does not shut it down by itself.
  EXPECT_EQ(timed->Shutdown(), S_OK);
  IMFPresentationDescriptor* after = nullptr;
  // The error comes from the inner source, although only the wrapper was shut down.
  EXPECT_EQ(track->CreatePresentationDescriptor(&after), MF_E_SHUTDOWN);
  // Zero means the test held the last reference to the wrapper. `track` stays valid through the
  // test's own reference and is released separately.
  EXPECT_EQ(timed->Release(), 0u);
  track->Release();
}

TEST_F(TrackSourceTest, JoinedPairHasBothStreams) {
  IMFMediaSource* video = nullptr;
  IMFMediaSource* audio = nullptr;
  ASSERT_EQ(Open(videoBytes, &video), S_OK);
  ASSERT_EQ(Open(audioBytes, &audio), S_OK);
  IMFMediaSource* joined = nullptr;
  const HRESULT hr = JoinTrackSources(video, audio, &joined);
  if (SystemAggregateSourceMissing()) {
    // Wine 8: no aggregate source. The join refuses instead of calling the stub (which would
    // end the process), and shuts both tracks down.
    EXPECT_EQ(hr, E_NOTIMPL);
    EXPECT_EQ(joined, nullptr);
    IMFPresentationDescriptor* pd = nullptr;
    EXPECT_EQ(video->CreatePresentationDescriptor(&pd), MF_E_SHUTDOWN);
    EXPECT_EQ(audio->CreatePresentationDescriptor(&pd), MF_E_SHUTDOWN);
  } else {
    ASSERT_EQ(hr, S_OK);
    const Descriptor d = Describe(joined);
    EXPECT_EQ(d.result, S_OK);
    // One stream from each track.
    EXPECT_EQ(d.streams, 2u);
    joined->Shutdown();
    joined->Release();
  }
  // Released after either outcome: the join does not take over the caller's references, whether it
  // succeeds or refuses.
  video->Release();
  audio->Release();
}

// Receives the extension's completion and asks it for the object.
class CreationWaiter final : public IMFAsyncCallback {
 public:
  explicit CreationWaiter(IMFMediaEngineExtension* extension) : extension(extension) {
    // A manual-reset event that starts unset, so a completion that arrives before Wait is called
    // is not lost.
    done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~CreationWaiter() {
    if (object != nullptr) object->Release();
    CloseHandle(done);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IMFAsyncCallback) {
      *out = static_cast<IMFAsyncCallback*>(this);
      return S_OK;  // lives on the test's stack
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts, because the object's life is its scope on the stack and not its references. It
  // must therefore stay in scope until the completion has come.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Media Foundation accepts E_NOTIMPL here and uses its default behaviour for the callback.
  HRESULT STDMETHODCALLTYPE GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
  // May run on a Media Foundation thread. The result and the object are stored before the event is
  // set, so the test can read both once Wait has returned true.
  HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult* result) override {
    endResult = extension->EndCreateObject(result, &object);
    SetEvent(done);
    return S_OK;
  }
  // Gives up after 10 s, so a completion that never comes fails the test instead of hanging it.
  bool Wait() { return WaitForSingleObject(done, 10000) == WAIT_OBJECT_0; }

  IMFMediaEngineExtension* const extension;
  HANDLE done = nullptr;
  HRESULT endResult = E_FAIL;
  IUnknown* object = nullptr;
};

// The extension hands out its one source for the exact private URL only, and claims no type.
TEST(SplitSourceTest, AnswersOnlyItsUrlAndNoMimeType) {
  MediaFoundationScope mf;
  ASSERT_EQ(mf.Result(), S_OK);
  auto bytes = LoadTestTrack(kAudioTrack);
  if (!bytes) GTEST_SKIP() << "no generated test media in " << TestMediaWhere();
  IStream* stream = nullptr;
  ASSERT_EQ(CreateByteSourceStream(std::make_shared<MemoryByteSource>(std::move(*bytes)), &stream), S_OK);
  IMFMediaSource* source = nullptr;
  ASSERT_EQ(OpenTrackSource(stream, &source), S_OK);
  stream->Release();
  IMFMediaEngineExtension* split = MakeSplitSource(source);
  ASSERT_NE(split, nullptr);

  // Starts at the opposite answer, so NOT_SUPPORTED can only have come from the call.
  MF_MEDIA_ENGINE_CANPLAY answer = MF_MEDIA_ENGINE_CANPLAY_PROBABLY;
  EXPECT_EQ(split->CanPlayType(FALSE, nullptr, &answer), S_OK);
  EXPECT_EQ(answer, MF_MEDIA_ENGINE_CANPLAY_NOT_SUPPORTED);
  EXPECT_EQ(split->CanPlayType(FALSE, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(split->CancelObjectCreation(nullptr), E_NOTIMPL);

  // Near misses of the one accepted request: another letter case, a trailing space, one character
  // short, no URL, and the right URL asked for as a byte stream. They rule out a prefix match or
  // one that ignores case.
  const struct {
    const wchar_t* url;
    MF_OBJECT_TYPE type;
  } refused[] = {
      {L"lumora-local:Split", MF_OBJECT_MEDIASOURCE},
      {L"lumora-local:split ", MF_OBJECT_MEDIASOURCE},
      {L"lumora-local:spli", MF_OBJECT_MEDIASOURCE},
      {nullptr, MF_OBJECT_MEDIASOURCE},
      {L"lumora-local:split", MF_OBJECT_BYTESTREAM},
  };
  for (const auto& c : refused) {
    BSTR url = c.url != nullptr ? SysAllocString(c.url) : nullptr;
    // A marker that is never dereferenced; it shows that the cookie is cleared even when the
    // request is refused.
    IUnknown* cookie = reinterpret_cast<IUnknown*>(1);
    // No callback is passed, so the refusal has to come back as the return value.
    EXPECT_EQ(split->BeginCreateObject(url, nullptr, c.type, &cookie, nullptr, nullptr), MF_E_UNSUPPORTED_SCHEME);
    EXPECT_EQ(cookie, nullptr);
    SysFreeString(url);
  }

  // The exact URL, twice: the same source each time.
  for (int round = 0; round < 2; ++round) {
    // New for each round, since its event is never reset; leaving the round releases the object it
    // received.
    CreationWaiter waiter(split);
    BSTR url = SysAllocString(kSplitSourceUrl);
    IUnknown* cookie = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(split->BeginCreateObject(url, nullptr, MF_OBJECT_MEDIASOURCE, &cookie, &waiter, nullptr), S_OK);
    // Freed before the completion is awaited, so the extension may not rely on the string after
    // BeginCreateObject returns.
    SysFreeString(url);
    EXPECT_EQ(cookie, nullptr);
    ASSERT_TRUE(waiter.Wait());
    EXPECT_EQ(waiter.endResult, S_OK);
    IUnknown* expected = nullptr;
    // COM promises a stable pointer only for IUnknown, so both sides are asked for it before they
    // are compared. If no object arrived, `got` stays null and the comparison fails.
    source->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&expected));
    IUnknown* got = nullptr;
    if (waiter.object != nullptr) waiter.object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&got));
    EXPECT_EQ(got, expected);
    if (got != nullptr) got->Release();
    expected->Release();
  }
  // Shut down once, after both rounds, because the extension handed out this same source each
  // time.
  source->Shutdown();
  split->Release();
  source->Release();
}

}  // namespace
}  // namespace lumora::wintest
