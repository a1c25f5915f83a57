/*
 * Presents a shared byte source as a read-only COM stream for Media Foundation. The factory builds
 * the object, sets up its marshaler and only then hands it out; from there reads, seeks and size
 * queries go straight to the source, and the last Release destroys the stream.
 */
#include "platform/win32/media/byte_source_stream.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/win32/media/com_object.h"

namespace lumora::platform::mf {
namespace {

// Read passes its ULONG count to a 32-bit parameter, so the widths must match.
static_assert(sizeof(ULONG) == sizeof(std::uint32_t));

// Media Foundation calls Read, Seek and Stat from its own threads, possibly at once; the byte
// source serializes them. Nothing here keeps state of its own.
class ByteSourceStream final : public IStream, public FreeThreadedMarshal {
 public:
  explicit ByteSourceStream(std::shared_ptr<ByteSource> source) : source(std::move(source)) {}

  HRESULT Init() { return MakeMarshaler(); }

  // IUnknown: IStream, IMarshal and IAgileObject only; not ISequentialStream.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // IUnknown is reached through the IStream base each time: the class has two IUnknown bases,
    // and COM requires one identical pointer for identity checks.
    if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_IAgileObject) {
      *object = static_cast<IStream*>(this);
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
    // The count is kept in a local because no member may be touched after the delete.
    const ULONG left = refs.Drop();
    if (left == 0) delete this;
    return left;
  }

  // ISequentialStream
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* bytesRead) override {
    std::uint32_t copied = 0;
    const HRESULT hr = source->Read(buffer, count, &copied);
    // Reported even when the read fails, so the caller gets the count the source set, or 0.
    if (bytesRead != nullptr) *bytesRead = copied;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }

  // IStream
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    std::uint64_t position = 0;
    const HRESULT hr = source->Seek(move.QuadPart, origin, &position);
    // The new position is optional, and is written only after a successful seek.
    if (SUCCEEDED(hr) && newPosition != nullptr) newPosition->QuadPart = position;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    std::uint64_t size = 0;
    const HRESULT hr = source->Stat(&size);
    if (FAILED(hr)) return hr;
    // Zeroing leaves the name pointer null, so the caller has no name to free whatever flags it
    // passed.
    std::memset(stat, 0, sizeof(*stat));
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = size;
    stat->grfMode = STGM_READ;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  // Private, so that the object can end only through Release.
  ~ByteSourceStream() = default;

  RefCount refs;
  // Shared ownership keeps the source alive for as long as anyone holds the stream.
  const std::shared_ptr<ByteSource> source;
};

}  // namespace

HRESULT CreateByteSourceStream(std::shared_ptr<ByteSource> source, IStream** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!source) return E_INVALIDARG;
  // The non-throwing form turns lack of memory into an error code and not an exception across the
  // COM boundary.
  auto* stream = new (std::nothrow) ByteSourceStream(std::move(source));
  if (stream == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = stream->Init();
  if (FAILED(hr)) {
    // Drops the only reference, which deletes the stream; the caller's pointer is still null.
    stream->Release();
    return hr;
  }
  *out = stream;
  return S_OK;
}

}  // namespace lumora::platform::mf
