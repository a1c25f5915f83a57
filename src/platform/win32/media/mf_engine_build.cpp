/*
 * Assembles a media engine over separate video and audio byte sources. Each track becomes a stream
 * and then a media source; the two are joined, wrapped with the known duration and put behind an
 * engine extension, which the engine reaches by loading a private URL. Each step runs only if the
 * ones before it succeeded, and a single cleanup path releases the helpers. The caller receives
 * the engine and the joined source, and must end both through ShutdownEngine or an equivalent
 * shutdown and release.
 */
#include "platform/win32/media/mf_engine_build.h"

#include <mfapi.h>
#include <mferror.h>
#include <oleauto.h>

#include <new>

#include "platform/win32/media/byte_source_stream.h"
#include "platform/win32/media/com_object.h"
#include "platform/win32/media/joined_source.h"
#include "platform/win32/media/track_source.h"

namespace lumora::platform::mf {
namespace {

constexpr UINT32 kBgraOutputFormat = 87;  // DXGI_FORMAT_B8G8R8A8_UNORM

// Engine events are not used: the window polls the engine's state every frame.
class MediaNotify final : public IMFMediaEngineNotify {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Tested after the output is cleared, so a refused request leaves null behind rather than a
    // stale pointer.
    if (riid != IID_IUnknown && riid != __uuidof(IMFMediaEngineNotify)) return E_NOINTERFACE;
    *object = static_cast<IMFMediaEngineNotify*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs.Add(); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = refs.Drop();
    // The count is kept in a local because refs is gone once the object deletes itself.
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE EventNotify(DWORD, DWORD_PTR, DWORD) override { return S_OK; }

 private:
  // Private, so the object can't live on the stack or be deleted from outside; Release is the way
  // it ends.
  ~MediaNotify() = default;
  RefCount refs;
};

HRESULT OpenOneTrack(const std::shared_ptr<ByteSource>& bytes, IMFMediaSource** out) {
  IStream* stream = nullptr;
  HRESULT hr = CreateByteSourceStream(bytes, &stream);
  if (SUCCEEDED(hr)) hr = OpenTrackSource(stream, out);
  // Runs on success and failure alike: only this function's own reference is dropped here.
  SafeRelease(stream);
  return hr;
}

// The track pair joined into one source: video first, then audio; whatever was made is shut
// down on failure.
HRESULT OpenJoinedSource(const MediaEngineSource& source, IMFMediaSource** out) {
  IMFMediaSource* video = nullptr;
  IMFMediaSource* audio = nullptr;
  HRESULT hr = OpenOneTrack(source.video, &video);
  if (SUCCEEDED(hr)) hr = OpenOneTrack(source.audio, &audio);
  if (SUCCEEDED(hr)) {
    hr = JoinTrackSources(video, audio, out);  // shuts both down itself on failure
  } else if (video != nullptr) {
    // Reached when the audio track failed to open after the video one succeeded. Releasing alone
    // is not enough, since a media source must be shut down explicitly.
    video->Shutdown();
  }
  SafeRelease(audio);
  SafeRelease(video);
  return hr;
}

// Wine's engine has SetAutoPlay and Load as stubs answering E_NOTIMPL; it never plays on its
// own and loads in SetSource, so both calls have nothing left to do there.
HRESULT TolerateStub(HRESULT hr) { return hr == E_NOTIMPL ? S_OK : hr; }

HRESULT LoadSplitSource(IMFMediaEngine* engine) {
  BSTR url = SysAllocString(kSplitSourceUrl);
  if (url == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = engine->SetSource(url);
  // Freed before the result is examined, so the failure return below doesn't leak it.
  SysFreeString(url);
  if (FAILED(hr)) return hr;
  // SetSource already loads there.
  return TolerateStub(engine->Load());
}

}  // namespace

HRESULT BuildEngine(const MediaEngineSource& source, IMFDXGIDeviceManager* dxgiManager, BuiltEngine* out) {
  if (out == nullptr) return E_POINTER;
  *out = BuiltEngine{};
  if (!source.video || !source.audio) return E_INVALIDARG;

  IMFMediaEngineClassFactory* factory = nullptr;
  IMFAttributes* attributes = nullptr;
  MediaNotify* notify = nullptr;
  IMFMediaSource* timed = nullptr;
  IMFMediaEngineExtension* split = nullptr;
  // Collects the results privately; *out stays empty until everything has succeeded.
  BuiltEngine built;

  HRESULT hr = CoCreateInstance(kClsidMediaEngineClassFactory, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IMFMediaEngineClassFactory), reinterpret_cast<void**>(&factory));
  // The initial capacity matches the attributes set below: callback, output format and extension,
  // plus the DXGI manager when given.
  if (SUCCEEDED(hr)) hr = MFCreateAttributes(&attributes, dxgiManager != nullptr ? 4 : 3);
  if (SUCCEEDED(hr)) {
    notify = new (std::nothrow) MediaNotify();
    hr = notify != nullptr ? attributes->SetUnknown(kAttrCallback, notify) : E_OUTOFMEMORY;
  }
  if (SUCCEEDED(hr)) hr = attributes->SetUINT32(kAttrVideoOutputFormat, kBgraOutputFormat);
  if (SUCCEEDED(hr) && dxgiManager != nullptr) hr = attributes->SetUnknown(kAttrDxgiManager, dxgiManager);
  if (SUCCEEDED(hr)) hr = OpenJoinedSource(source, &built.joined);
  if (SUCCEEDED(hr)) {
    timed = MakeTimedSource(built.joined, source.duration);
    // A null from either maker becomes E_OUTOFMEMORY on the next line, and a null timed source is
    // not passed on.
    split = timed != nullptr ? MakeSplitSource(timed) : nullptr;
    hr = split != nullptr ? attributes->SetUnknown(kAttrExtension, split) : E_OUTOFMEMORY;
  }
  // The extension has to be among the attributes by now, because the private URL loaded below
  // means something only to it.
  if (SUCCEEDED(hr)) hr = factory->CreateInstance(MF_MEDIA_ENGINE_DISABLE_LOCAL_PLUGINS, attributes, &built.engine);
  if (SUCCEEDED(hr)) hr = TolerateStub(built.engine->SetAutoPlay(FALSE));
  if (SUCCEEDED(hr)) hr = LoadSplitSource(built.engine);

  // These are this function's own references; the attribute store and the engine hold theirs
  // separately.
  SafeRelease(split);
  SafeRelease(timed);
  SafeRelease(notify);
  SafeRelease(attributes);
  SafeRelease(factory);
  if (FAILED(hr)) {
    // Copes with a partial build: if engine creation failed, engine is null and only the joined
    // source is shut down.
    ShutdownEngine(built);
    return hr;
  }
  *out = built;
  return S_OK;
}

void ShutdownEngine(BuiltEngine& built) {
  // The engine goes first so that it stops using the source before the source is shut down beneath
  // it.
  if (built.engine != nullptr) built.engine->Shutdown();
  if (built.joined != nullptr) built.joined->Shutdown();
  SafeRelease(built.engine);
  SafeRelease(built.joined);
}

}  // namespace lumora::platform::mf
