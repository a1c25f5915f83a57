// One media track as a read-only, seekable byte stream with IStream's meanings: what a media
// engine backend reads a track from. The range stream (playback/range_stream.h) is the one
// implementation; the Windows backend wraps it in a COM IStream, the Linux backend in libmpv
// stream callbacks.
//
// Every operation may be called from any thread, concurrently; the implementation serializes
// them. Results are HRESULT values (platform/hresult.h).
#pragma once

#include <cstdint>

#include "platform/hresult.h"

namespace lumora::platform {

// IStream's seek origins.
inline constexpr std::uint32_t kSeekSet = 0;      // STREAM_SEEK_SET
inline constexpr std::uint32_t kSeekCurrent = 1;  // STREAM_SEEK_CUR
inline constexpr std::uint32_t kSeekEnd = 2;      // STREAM_SEEK_END

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Copies up to `count` bytes at the current position and advances it. kOk when all were
  // copied, kFalse when the end of the track came first, else an error (kCancelled once the
  // transport was cancelled, kStgReadFault for a failed or invalid range). Bytes copied before
  // an error stay in the buffer and in *bytesRead. A null buffer with a non-zero count is
  // kStgInvalidPointer. bytesRead may be null.
  virtual HResult Read(void* buffer, std::uint32_t count, std::uint32_t* bytesRead) = 0;

  // Moves the position: base by origin (kSeekSet, kSeekCurrent, kSeekEnd) plus `move`. A bad
  // origin, a position below 0 or an overflow is kStgInvalidFunction and leaves the position
  // alone; positions past the end are accepted. newPosition may be null.
  virtual HResult Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) = 0;

  // The total length of the track (0 until the first range arrived). Still answers after a
  // cancel. A null pointer is kStgInvalidPointer.
  virtual HResult Stat(std::uint64_t* size) = 0;

  // "video" or "audio", for log lines.
  virtual const char* TrackName() const = 0;
};

}  // namespace lumora::platform
