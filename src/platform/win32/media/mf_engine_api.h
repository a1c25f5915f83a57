// The Media Foundation media engine as the playback code calls it. mingw-w64 ships no
// mfmediaengine.h, so the interfaces, GUIDs and constants used here are declared from the public
// interface documentation. Every slot of an interface is declared, in its documented order, even
// the ones never called: the vtable layout is the contract.
#pragma once

#include <windows.h>
#include <evr.h>
#include <mfidl.h>
#include <mfobjects.h>
#include <objidl.h>

// winbase.h's GetCurrentTime() macro would rename IMFMediaEngine::GetCurrentTime.
#ifdef GetCurrentTime
#undef GetCurrentTime
#endif

// Exported by mfplat.dll (and libmfplat.a) but missing from mingw-w64's mfapi.h.
extern "C" HRESULT WINAPI MFCreateMFByteStreamOnStream(IStream* stream, IMFByteStream** byteStream);

// Pointers in the signatures below need no more than these declarations. IMFMediaError gets its
// body further down because the playback code reads from it; the other two stay incomplete here.
struct IMFMediaError;
struct IMFMediaTimeRange;
struct IMFMediaEngineSrcElements;

// MF_MEDIA_ENGINE_READY
enum : USHORT {
  // The values rise with the data available, so they can be compared with less-than, and the
  // USHORT base matches GetReadyState's return type.
  MF_MEDIA_ENGINE_READY_HAVE_NOTHING = 0,
  MF_MEDIA_ENGINE_READY_HAVE_METADATA = 1,
  // The threshold in TransferFrame: at 0 or 1 it answers kFalse without ticking the stream, from 2
  // upward it goes on to fetch a picture.
  MF_MEDIA_ENGINE_READY_HAVE_CURRENT_DATA = 2,
  MF_MEDIA_ENGINE_READY_HAVE_FUTURE_DATA = 3,
  MF_MEDIA_ENGINE_READY_HAVE_ENOUGH_DATA = 4,
};

// MF_MEDIA_ENGINE_CREATEFLAGS (only the one used)
inline constexpr DWORD MF_MEDIA_ENGINE_DISABLE_LOCAL_PLUGINS = 0x10;

// Written through a pointer by both CanPlayType methods, so its size matters as much as its
// values.
typedef enum MF_MEDIA_ENGINE_CANPLAY {
  MF_MEDIA_ENGINE_CANPLAY_NOT_SUPPORTED = 0,
  MF_MEDIA_ENGINE_CANPLAY_MAYBE = 1,
  MF_MEDIA_ENGINE_CANPLAY_PROBABLY = 2,
} MF_MEDIA_ENGINE_CANPLAY;

typedef enum MF_MEDIA_ENGINE_PRELOAD {
  MF_MEDIA_ENGINE_PRELOAD_MISSING = 0,
  MF_MEDIA_ENGINE_PRELOAD_EMPTY = 1,
  MF_MEDIA_ENGINE_PRELOAD_NONE = 2,
  MF_MEDIA_ENGINE_PRELOAD_METADATA = 3,
  MF_MEDIA_ENGINE_PRELOAD_AUTOMATIC = 4,
} MF_MEDIA_ENGINE_PRELOAD;

// SetErrorCode takes this enum, while GetErrorCode hands the same numbers back as a USHORT.
typedef enum MF_MEDIA_ENGINE_ERR {
  MF_MEDIA_ENGINE_ERR_NOERROR = 0,
  MF_MEDIA_ENGINE_ERR_ABORTED = 1,
  MF_MEDIA_ENGINE_ERR_NETWORK = 2,
  MF_MEDIA_ENGINE_ERR_DECODE = 3,
  MF_MEDIA_ENGINE_ERR_SRC_NOT_SUPPORTED = 4,
  MF_MEDIA_ENGINE_ERR_ENCRYPTED = 5,
} MF_MEDIA_ENGINE_ERR;

struct IMFMediaError : public IUnknown {
  virtual USHORT STDMETHODCALLTYPE GetErrorCode() = 0;
  // The HRESULT returned is the stored error, not the outcome of the call. EngineError passes it
  // on when it is a failure code and otherwise reports kFail.
  virtual HRESULT STDMETHODCALLTYPE GetExtendedErrorCode() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetErrorCode(MF_MEDIA_ENGINE_ERR error) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetExtendedErrorCode(HRESULT error) = 0;
};

// Implemented by the application and called by the engine; BuildEngine registers its MediaNotify
// under kAttrCallback.
struct IMFMediaEngineNotify : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE EventNotify(DWORD event, DWORD_PTR param1, DWORD param2) = 0;
};

// IUnknown fills slots 0 to 2, so GetError is slot 3, TransferVideoFrame slot 43 and
// OnVideoStreamTick slot 44. Adding, dropping or swapping a line would send every later call to
// the wrong function.
struct IMFMediaEngine : public IUnknown {
  // Can succeed with a null object when there is no error, so callers test both. A returned object
  // carries a reference the caller must release.
  virtual HRESULT STDMETHODCALLTYPE GetError(IMFMediaError** error) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetErrorCode(MF_MEDIA_ENGINE_ERR error) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSourceElements(IMFMediaEngineSrcElements* elements) = 0;
  // The URL is a BSTR, so it has to come from SysAllocString or a sibling; a plain wide string
  // lacks the length prefix.
  virtual HRESULT STDMETHODCALLTYPE SetSource(BSTR url) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentSource(BSTR* url) = 0;
  virtual USHORT STDMETHODCALLTYPE GetNetworkState() = 0;
  virtual MF_MEDIA_ENGINE_PRELOAD STDMETHODCALLTYPE GetPreload() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPreload(MF_MEDIA_ENGINE_PRELOAD preload) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBuffered(IMFMediaTimeRange** buffered) = 0;
  virtual HRESULT STDMETHODCALLTYPE Load() = 0;
  virtual HRESULT STDMETHODCALLTYPE CanPlayType(BSTR type, MF_MEDIA_ENGINE_CANPLAY* answer) = 0;
  virtual USHORT STDMETHODCALLTYPE GetReadyState() = 0;
  virtual BOOL STDMETHODCALLTYPE IsSeeking() = 0;
  // Times in the double-based methods are seconds, whereas OnVideoStreamTick counts 100 ns units:
  // 1.5 seconds there is 15,000,000.
  virtual double STDMETHODCALLTYPE GetCurrentTime() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurrentTime(double seekTime) = 0;
  virtual double STDMETHODCALLTYPE GetStartTime() = 0;
  virtual double STDMETHODCALLTYPE GetDuration() = 0;
  virtual BOOL STDMETHODCALLTYPE IsPaused() = 0;
  virtual double STDMETHODCALLTYPE GetDefaultPlaybackRate() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDefaultPlaybackRate(double rate) = 0;
  virtual double STDMETHODCALLTYPE GetPlaybackRate() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPlaybackRate(double rate) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPlayed(IMFMediaTimeRange** played) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSeekable(IMFMediaTimeRange** seekable) = 0;
  virtual BOOL STDMETHODCALLTYPE IsEnded() = 0;
  virtual BOOL STDMETHODCALLTYPE GetAutoPlay() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAutoPlay(BOOL autoPlay) = 0;
  virtual BOOL STDMETHODCALLTYPE GetLoop() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLoop(BOOL loop) = 0;
  virtual HRESULT STDMETHODCALLTYPE Play() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  virtual BOOL STDMETHODCALLTYPE GetMuted() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMuted(BOOL muted) = 0;
  virtual double STDMETHODCALLTYPE GetVolume() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVolume(double volume) = 0;
  virtual BOOL STDMETHODCALLTYPE HasVideo() = 0;
  virtual BOOL STDMETHODCALLTYPE HasAudio() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNativeVideoSize(DWORD* width, DWORD* height) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVideoAspectRatio(DWORD* width, DWORD* height) = 0;
  // Stops the engine but drops no reference; the caller still has to call Release afterwards.
  virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;
  // The destination is a bare IUnknown, so one call serves both a WIC bitmap and a D3D11 texture,
  // and an unsuitable type shows only at run time through the returned code. A null source means
  // the whole picture; target is in destination pixels.
  virtual HRESULT STDMETHODCALLTYPE TransferVideoFrame(IUnknown* destination, const MFVideoNormalizedRect* source,
                                                       const RECT* target, const MFARGB* borderColor) = 0;
  // S_OK announces a frame to transfer and S_FALSE says there is none yet, so a FAILED test alone
  // can't tell them apart.
  virtual HRESULT STDMETHODCALLTYPE OnVideoStreamTick(LONGLONG* presentationTime) = 0;
};

// Only its first slot is declared: it is called (by the Windows tests), never implemented here.
struct IMFMediaEngineEx : public IMFMediaEngine {
  // Slot 45, directly after the 42 methods of the base interface and the three of IUnknown.
  virtual HRESULT STDMETHODCALLTYPE SetSourceFromByteStream(IMFByteStream* byteStream, BSTR url) = 0;
};

struct IMFMediaEngineClassFactory : public IUnknown {
  // The attributes are the engine's configuration and have to be filled in before this call.
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(DWORD flags, IMFAttributes* attributes, IMFMediaEngine** engine) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateTimeRange(IMFMediaTimeRange** range) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateError(IMFMediaError** error) = 0;
};

// Here the engine is the caller: it asks an extension registered under kAttrExtension to create
// the object for a URL.
struct IMFMediaEngineExtension : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CanPlayType(BOOL audioOnly, BSTR mimeType, MF_MEDIA_ENGINE_CANPLAY* answer) = 0;
  // First half of an asynchronous pair: completion is signalled through callback, and the result
  // delivered there goes to EndCreateObject, which yields the object.
  virtual HRESULT STDMETHODCALLTYPE BeginCreateObject(BSTR url, IMFByteStream* byteStream, MF_OBJECT_TYPE type,
                                                      IUnknown** cancelCookie, IMFAsyncCallback* callback,
                                                      IUnknown* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE CancelObjectCreation(IUnknown* cancelCookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndCreateObject(IMFAsyncResult* result, IUnknown** object) = 0;
};

// Ties each interface ID to its type so that __uuidof works on it, as in BuildEngine's
// CoCreateInstance call and MediaNotify::QueryInterface.
__CRT_UUID_DECL(IMFMediaError, 0xfc0e10d2, 0xab2a, 0x4501, 0xa9, 0x51, 0x06, 0xbb, 0x10, 0x75, 0x18, 0x4c)
__CRT_UUID_DECL(IMFMediaEngineNotify, 0xfee7c112, 0xe776, 0x42b5, 0x9b, 0xbf, 0x00, 0x48, 0x52, 0x4e, 0x2b, 0xd5)
__CRT_UUID_DECL(IMFMediaEngine, 0x98a1b0bb, 0x03eb, 0x4935, 0xae, 0x7c, 0x93, 0xc1, 0xfa, 0x0e, 0x1c, 0x93)
__CRT_UUID_DECL(IMFMediaEngineEx, 0x83015ead, 0xb1e6, 0x40d0, 0xa9, 0x8a, 0x37, 0x14, 0x5f, 0xfe, 0x1a, 0xd1)
__CRT_UUID_DECL(IMFMediaEngineClassFactory, 0x4d645ace, 0x26aa, 0x4688, 0x9b, 0xe1, 0xdf, 0x35, 0x16, 0x99, 0x0b, 0x93)
__CRT_UUID_DECL(IMFMediaEngineExtension, 0x2f69d622, 0x20b5, 0x41e9, 0xaf, 0xdf, 0x89, 0xce, 0xd1, 0xdd, 0xa0, 0x4e)

namespace lumora::platform::mf {

// Names the class to create, as distinct from the ID of the interface requested from it.
inline constexpr CLSID kClsidMediaEngineClassFactory = {
    0xb44392da, 0x499b, 0x446b, {0xa4, 0xcb, 0x00, 0x5f, 0xea, 0xd0, 0xe6, 0xd5}};

// Attributes of IMFMediaEngineClassFactory::CreateInstance.
inline constexpr GUID kAttrCallback = {  // MF_MEDIA_ENGINE_CALLBACK
    0xc60381b8, 0x83a4, 0x41f8, {0xa3, 0xd0, 0xde, 0x05, 0x07, 0x68, 0x49, 0xa9}};
// Set only when BuildEngine is given a manager; without it the attribute is left out altogether.
inline constexpr GUID kAttrDxgiManager = {  // MF_MEDIA_ENGINE_DXGI_MANAGER
    0x065702da, 0x1094, 0x486d, {0x86, 0x17, 0xee, 0x7c, 0xc4, 0xee, 0x46, 0x48}};
inline constexpr GUID kAttrExtension = {  // MF_MEDIA_ENGINE_EXTENSION
    0x3109fd46, 0x060d, 0x4b62, {0x8d, 0xcf, 0xfa, 0xff, 0x81, 0x13, 0x18, 0xd2}};
// Holds a DXGI_FORMAT number as a UINT32.
inline constexpr GUID kAttrVideoOutputFormat = {  // MF_MEDIA_ENGINE_VIDEO_OUTPUT_FORMAT
    0x5066893c, 0x8cf9, 0x42bc, {0x8b, 0x8a, 0x47, 0x22, 0x12, 0xe5, 0x27, 0x26}};

}  // namespace lumora::platform::mf
