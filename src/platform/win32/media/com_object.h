// Small pieces for the hand-written COM classes Media Foundation calls (mingw-w64 has no WRL
// implements.h): an atomic reference count and an IMarshal that forwards to an inner
// free-threaded marshaler, which makes an object agile (callable from any apartment without a
// proxy).
#pragma once

#include <windows.h>
#include <objbase.h>
#include <objidl.h>

#include <atomic>

namespace lumora::platform::mf {

// Starts at 1: a new object is handed out with one reference.
class RefCount {
 public:
  ULONG Add() { return count.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The count after the release; the owner deletes itself at 0.
  ULONG Drop() { return count.fetch_sub(1, std::memory_order_acq_rel) - 1; }

 private:
  std::atomic<ULONG> count{1};
};

// Second base of an agile class. The class's own QueryInterface answers IID_IMarshal with this
// base and IID_IAgileObject with its IUnknown; MakeMarshaler must succeed before the object is
// handed out.
class FreeThreadedMarshal : public IMarshal {
 public:
  HRESULT STDMETHODCALLTYPE GetUnmarshalClass(REFIID riid, void* pv, DWORD destContext, void* reserved, DWORD flags,
                                              CLSID* cid) override {
    return marshaler->GetUnmarshalClass(riid, pv, destContext, reserved, flags, cid);
  }
  HRESULT STDMETHODCALLTYPE GetMarshalSizeMax(REFIID riid, void* pv, DWORD destContext, void* reserved, DWORD flags,
                                              DWORD* size) override {
    return marshaler->GetMarshalSizeMax(riid, pv, destContext, reserved, flags, size);
  }
  HRESULT STDMETHODCALLTYPE MarshalInterface(IStream* stream, REFIID riid, void* pv, DWORD destContext, void* reserved,
                                             DWORD flags) override {
    return marshaler->MarshalInterface(stream, riid, pv, destContext, reserved, flags);
  }
  HRESULT STDMETHODCALLTYPE UnmarshalInterface(IStream* stream, REFIID riid, void** ppv) override {
    return marshaler->UnmarshalInterface(stream, riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE ReleaseMarshalData(IStream* stream) override { return marshaler->ReleaseMarshalData(stream); }
  HRESULT STDMETHODCALLTYPE DisconnectObject(DWORD reserved) override { return marshaler->DisconnectObject(reserved); }

 protected:
  FreeThreadedMarshal() = default;
  ~FreeThreadedMarshal() {
    if (marshaler != nullptr) marshaler->Release();
  }
  FreeThreadedMarshal(const FreeThreadedMarshal&) = delete;
  FreeThreadedMarshal& operator=(const FreeThreadedMarshal&) = delete;

  // A stand-alone (not aggregated) marshaler: it marshals whatever pointer it is given, and
  // holds no reference back to us.
  HRESULT MakeMarshaler() {
    IUnknown* unknown = nullptr;
    HRESULT hr = CoCreateFreeThreadedMarshaler(nullptr, &unknown);
    if (FAILED(hr)) return hr;
    hr = unknown->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshaler));
    unknown->Release();
    return hr;
  }

 private:
  IMarshal* marshaler = nullptr;
};

// Releases a COM pointer and clears it.
template <typename T>
void SafeRelease(T*& pointer) {
  if (pointer != nullptr) {
    pointer->Release();
    pointer = nullptr;
  }
}

}  // namespace lumora::platform::mf
