// TimedSource: the joined source with the known duration on its presentation descriptor. Every
// other call goes straight to the inner source, so events come from the inner source's queue.
// Agile, no lock of its own.
#include <mfapi.h>

#include <new>

#include "platform/win32/media/com_object.h"
#include "platform/win32/media/joined_source.h"

namespace lumora::platform::mf {
namespace {

// Holds one reference on the inner source and adds only a duration, fixed at construction. With no
// mutable state beyond the reference count and the marshaler, it can be called from several
// threads without a lock.
class TimedSource final : public IMFMediaSource, public IMFGetService, public FreeThreadedMarshal {
 public:
  TimedSource(IMFMediaSource* inner, std::uint64_t duration) : inner(inner), duration(duration) { inner->AddRef(); }

  // Separate from the constructor because it can fail. It must succeed before the object is handed
  // out, since QueryInterface offers IMarshal.
  HRESULT Init() { return MakeMarshaler(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // The class reaches IUnknown through more than one base. Answering IUnknown with the
    // IMFMediaSource pointer each time keeps the object's COM identity stable.
    if (riid == IID_IUnknown || riid == IID_IMFMediaSource || riid == IID_IAgileObject) {
      *object = static_cast<IMFMediaSource*>(this);
    } else if (riid == IID_IMFGetService) {
      *object = static_cast<IMFGetService*>(this);
    } else if (riid == IID_IMarshal) {
      *object = static_cast<IMarshal*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs.Add(); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = refs.Drop();
    if (left == 0) delete this;
    return left;
  }

  // IMFMediaEventGenerator
  HRESULT STDMETHODCALLTYPE GetEvent(DWORD flags, IMFMediaEvent** event) override { return inner->GetEvent(flags, event); }
  HRESULT STDMETHODCALLTYPE BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override {
    return inner->BeginGetEvent(callback, state);
  }
  // The result came from the inner source's BeginGetEvent, so it has to be finished by that same
  // source.
  HRESULT STDMETHODCALLTYPE EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override {
    return inner->EndGetEvent(result, event);
  }
  HRESULT STDMETHODCALLTYPE QueueEvent(MediaEventType type, REFGUID extendedType, HRESULT status,
                                       const PROPVARIANT* value) override {
    return inner->QueueEvent(type, extendedType, status, value);
  }

  // IMFMediaSource
  HRESULT STDMETHODCALLTYPE GetCharacteristics(DWORD* characteristics) override {
    return inner->GetCharacteristics(characteristics);
  }
  // Takes the inner source's descriptor and stamps the duration on it at each call, so the caller
  // never receives a descriptor that lacks it.
  HRESULT STDMETHODCALLTYPE CreatePresentationDescriptor(IMFPresentationDescriptor** out) override {
    if (out == nullptr) return E_POINTER;
    IMFPresentationDescriptor* descriptor = nullptr;
    HRESULT hr = inner->CreatePresentationDescriptor(&descriptor);
    if (FAILED(hr)) return hr;
    // Media Foundation counts this attribute in 100-nanosecond units: 10,000,000 is one second, so
    // 95 seconds is 950,000,000.
    hr = descriptor->SetUINT64(MF_PD_DURATION, duration);
    if (FAILED(hr)) {
      // This reference was not passed on to the caller, so it is dropped here.
      descriptor->Release();
      return hr;
    }
    *out = descriptor;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Start(IMFPresentationDescriptor* descriptor, const GUID* timeFormat,
                                  const PROPVARIANT* startPosition) override {
    return inner->Start(descriptor, timeFormat, startPosition);
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return inner->Stop(); }
  HRESULT STDMETHODCALLTYPE Pause() override { return inner->Pause(); }
  HRESULT STDMETHODCALLTYPE Shutdown() override { return inner->Shutdown(); }

  // IMFGetService
  HRESULT STDMETHODCALLTYPE GetService(REFGUID service, REFIID riid, void** object) override {
    // MFGetService asks the inner source for IMFGetService itself, so a source without that
    // interface gives a failure code here.
    return MFGetService(inner, service, riid, object);
  }

 private:
  // The owner of the joined source shuts it down; dropping the wrapper only releases it.
  ~TimedSource() { inner->Release(); }

  RefCount refs;
  IMFMediaSource* const inner;
  const std::uint64_t duration;
};

}  // namespace

IMFMediaSource* MakeTimedSource(IMFMediaSource* inner, std::uint64_t duration) {
  if (inner == nullptr) return nullptr;
  auto* source = new (std::nothrow) TimedSource(inner, duration);
  if (source == nullptr) return nullptr;
  // Release rather than delete, as the destructor is private. It also returns the wrapper's
  // reference on the inner source, while the caller's own reference is untouched.
  if (FAILED(source->Init())) {
    source->Release();
    return nullptr;
  }
  return source;
}

}  // namespace lumora::platform::mf
