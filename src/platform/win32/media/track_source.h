// One track's stream resolved into Media Foundation's MP4 media source, and the two track
// sources joined into one.
#pragma once

#include <windows.h>
#include <mfidl.h>
#include <objidl.h>

namespace lumora::platform::mf {

// The content type set on every track's byte stream: the range streams have no file name, and
// Wine's resolver refuses an unnamed MP4 stream without it.
inline constexpr wchar_t kTrackContentType[] = L"video/mp4";
// The URL hint given to the resolver; its extension selects the MP4 byte-stream handler.
inline constexpr wchar_t kTrackUrlHint[] = L"track.mp4";

// MFCreateMFByteStreamOnStream over `stream`, the content type, the source resolver. Anything but
// a media source is MF_E_UNSUPPORTED_BYTESTREAM_TYPE. The source keeps the stream alive.
HRESULT OpenTrackSource(IStream* stream, IMFMediaSource** out);

// True where the system's aggregate source cannot be called (Wine).
bool SystemAggregateSourceMissing();

// Joins two track sources with MFCreateAggregateSource (E_NOTIMPL where it is missing). The aggregate owns them on success; on
// failure both are shut down here.
HRESULT JoinTrackSources(IMFMediaSource* video, IMFMediaSource* audio, IMFMediaSource** out);

}  // namespace lumora::platform::mf
