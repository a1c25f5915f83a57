// SplitSource: the media engine extension that answers "lumora-local:split" with the joined
// source, synchronously on the engine's calling thread. It claims no MIME type. Not agile.
#include <mfapi.h>
#include <mferror.h>

#include <cwchar>
#include <new>

#include "platform/win32/media/com_object.h"
#include "platform/win32/media/joined_source.h"

namespace lumora::platform::mf {
namespace {

// The engine calls BeginCreateObject with a URL, has its callback invoked with an async result,
// and passes that result to EndCreateObject, which takes the joined source out of it. The object
// holds its own reference on the source from construction until the last Release.
class SplitSource final : public IMFMediaEngineExtension {
 public:
  explicit SplitSource(IMFMediaSource* source) : source(source) { source->AddRef(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != __uuidof(IMFMediaEngineExtension)) return E_NOINTERFACE;
    *object = static_cast<IMFMediaEngineExtension*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs.Add(); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = refs.Drop();
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE CanPlayType(BOOL, BSTR, MF_MEDIA_ENGINE_CANPLAY* answer) override {
    if (answer == nullptr) return E_POINTER;
    *answer = MF_MEDIA_ENGINE_CANPLAY_NOT_SUPPORTED;
    return S_OK;
  }

  // The byte stream argument is ignored: the engine never has one for this URL.
  HRESULT STDMETHODCALLTYPE BeginCreateObject(BSTR url, IMFByteStream*, MF_OBJECT_TYPE type, IUnknown** cancelCookie,
                                              IMFAsyncCallback* callback, IUnknown* state) override {
    // No cookie is handed out: the work is over before this call returns, so CancelObjectCreation
    // has nothing to cancel.
    if (cancelCookie != nullptr) *cancelCookie = nullptr;
    // The comparison is exact and case-sensitive. On a mismatch the callback is not invoked.
    if (type != MF_OBJECT_MEDIASOURCE || url == nullptr || std::wcscmp(url, kSplitSourceUrl) != 0)
      return MF_E_UNSUPPORTED_SCHEME;
    IMFAsyncResult* result = nullptr;
    // The source travels inside the result as its object, so no request state is kept in this
    // class and requests cannot mix.
    HRESULT hr = MFCreateAsyncResult(source, callback, state, &result);
    if (SUCCEEDED(hr)) hr = MFInvokeCallback(result);
    // Drops the local reference on both paths; the pointer is still null if the result could not
    // be created.
    SafeRelease(result);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE CancelObjectCreation(IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndCreateObject(IMFAsyncResult* result, IUnknown** object) override {
    if (result == nullptr || object == nullptr) return E_POINTER;
    return result->GetObject(object);
  }

 private:
  ~SplitSource() { source->Release(); }

  RefCount refs;
  IMFMediaSource* const source;
};

}  // namespace

IMFMediaEngineExtension* MakeSplitSource(IMFMediaSource* source) {
  // The constructor calls AddRef on the pointer unchecked, so null has to stop here.
  if (source == nullptr) return nullptr;
  return new (std::nothrow) SplitSource(source);
}

}  // namespace lumora::platform::mf
