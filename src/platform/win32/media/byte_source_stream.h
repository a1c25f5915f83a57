// A track's ByteSource (the range stream) as the COM IStream that Media Foundation's byte stream
// reads: read-only, seekable, agile.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <memory>

#include "platform/byte_source.h"

namespace lumora::platform::mf {

// A new stream with one reference, or E_OUTOFMEMORY (or the marshaler's failure); *out is set to
// null first.
HRESULT CreateByteSourceStream(std::shared_ptr<ByteSource> source, IStream** out);

}  // namespace lumora::platform::mf
