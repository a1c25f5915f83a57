// The requests of lumora-tool helper, parsed from the command line and encoded as the addon
// encodes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "helper/wire.h"

namespace lumora::tool {

struct ToolRequest {
  enum Kind { Ready, SignIn, Tracks, Range, Raw, Wait };
  Kind kind = Ready;
  std::int32_t route = 1;
  // sign-in: empty asks for a new QR code
  std::u16string qrKey;
  // tracks
  std::string videoId;
  std::uint32_t part = 0;
  std::u16string cookie;
  std::uint32_t height = 0;
  // range
  std::u16string url;
  std::u16string referer;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  // --raw-request: the payload exactly as given
  WireBytes raw;
  // wait
  std::uint64_t waitMs = 0;
};

// Requests one after another: "ready", "sign-in [KEY]", "tracks BVID PART [--cookie-file FILE]
// [--height H]", "range URL FIRST LAST --referer R", each with [--route direct|system-proxy]
// where it has options, "wait MS" and "--raw-request HEXFILE". False with a reason (or an empty one for
// plain usage errors).
bool ParseToolRequests(int argc, char** argv, std::vector<ToolRequest>& requests, std::string& error);

WireBytes EncodeToolRequest(const ToolRequest& request);

}  // namespace lumora::tool
