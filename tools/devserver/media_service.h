// The media CDN: the generated test tracks (tools/testmedia) served with real byte ranges, the
// Referer check of the video service's CDN, and switches for the faults a player must survive.
#pragma once

#include <filesystem>

#include "dev_service.h"

namespace lumora::devserver {

// Hosts "upos-dev" and "upos-dev-backup" under the media host suffix. Paths /media/NAME.m4s
// for every track in `dir`/manifest.json:
//   Range "bytes=A-B" or "bytes=A-"  206 with Content-Range; 416 past the end; 200 without Range
//   Referer not "<web origin>/video/BV..."  403
//   ?fault=slow         every answer waits 450 ms before its body, then trickles
//   ?fault=truncate     the connection drops half-way through each body
//   ?fault=wrong-total  ranges that do not start at 0 report the total plus one
//   ?fault=403          always 403
// /media/_stats answers {"requests":N,"bytes":N} (body bytes sent) and ?reset=1 starts again.
DevService MediaService(const std::filesystem::path& dir);

}  // namespace lumora::devserver
