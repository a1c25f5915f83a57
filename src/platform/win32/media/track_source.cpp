/*
 * Turns a stream holding one MP4 track into a media source, and combines a video and an audio
 * source into a single one. Both functions clear the output first, then run a chain in which each
 * step is taken only while the previous ones succeeded, and release their temporaries at one
 * common end. Joining asks first whether the system call can be made at all.
 */
#include "platform/win32/media/track_source.h"

#include <mfapi.h>
#include <mferror.h>

#include "platform/win32/media/com_object.h"
#include "platform/win32/media/mf_engine_api.h"

namespace lumora::platform::mf {

HRESULT OpenTrackSource(IStream* stream, IMFMediaSource** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (stream == nullptr) return E_INVALIDARG;

  IMFByteStream* byteStream = nullptr;
  IMFAttributes* attributes = nullptr;
  IMFSourceResolver* resolver = nullptr;
  IUnknown* object = nullptr;
  MF_OBJECT_TYPE type = MF_OBJECT_INVALID;

  HRESULT hr = MFCreateMFByteStreamOnStream(stream, &byteStream);
  // A byte stream without attributes (none such is known) still resolves by the URL hint.
  if (SUCCEEDED(hr) && SUCCEEDED(byteStream->QueryInterface(IID_IMFAttributes, reinterpret_cast<void**>(&attributes))))
    hr = attributes->SetString(MF_BYTESTREAM_CONTENT_TYPE, kTrackContentType);
  // A failed SetString above stops the chain here, while a missing attributes interface leaves hr
  // as it was.
  if (SUCCEEDED(hr)) hr = MFCreateSourceResolver(&resolver);
  if (SUCCEEDED(hr))
    hr = resolver->CreateObjectFromByteStream(byteStream, kTrackUrlHint, MF_RESOLUTION_MEDIASOURCE, nullptr, &type,
                                              &object);
  if (SUCCEEDED(hr)) {
    // Resolution can succeed with another kind of object, so the type is checked before the
    // interface is requested.
    if (type != MF_OBJECT_MEDIASOURCE || object == nullptr)
      hr = MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    else
      hr = object->QueryInterface(IID_IMFMediaSource, reinterpret_cast<void**>(out));
  }
  SafeRelease(object);
  SafeRelease(resolver);
  SafeRelease(attributes);
  SafeRelease(byteStream);
  return hr;
}

bool SystemAggregateSourceMissing() {
  // Wine 8's mf.dll exports MFCreateAggregateSource as an unimplemented stub, and calling it
  // ends the process; Windows has had it since Vista.
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

HRESULT JoinTrackSources(IMFMediaSource* video, IMFMediaSource* audio, IMFMediaSource** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (video == nullptr || audio == nullptr) return E_INVALIDARG;
  IMFCollection* collection = nullptr;
  // Where the aggregate is missing, E_NOTIMPL skips the steps below but still reaches the shutdown
  // of both sources.
  HRESULT hr = SystemAggregateSourceMissing() ? E_NOTIMPL : MFCreateCollection(&collection);
  if (SUCCEEDED(hr)) hr = collection->AddElement(video);
  if (SUCCEEDED(hr)) hr = collection->AddElement(audio);
  if (SUCCEEDED(hr)) hr = MFCreateAggregateSource(collection, out);
  if (FAILED(hr)) {
    // Shutdown is not Release: the caller still holds its references and has to drop them.
    video->Shutdown();
    audio->Shutdown();
  }
  SafeRelease(collection);
  return hr;
}

}  // namespace lumora::platform::mf
