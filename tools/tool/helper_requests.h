// The requests of lumora-tool helper, parsed from the command line and encoded as the addon
// encodes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "helper/wire.h"

namespace lumora::tool {

struct ToolRequest {
  enum Kind { Ready, Range, Raw };
  Kind kind = Ready;
  std::int32_t route = 1;
  // range
  std::u16string url;
  std::u16string referer;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  // --raw-request: the payload exactly as given
  WireBytes raw;
};

// Requests one after another: "ready", "range URL FIRST LAST --referer R [--route ...]",
// "--raw-request HEXFILE". False with a reason (or an empty one for plain usage errors).
bool ParseToolRequests(int argc, char** argv, std::vector<ToolRequest>& requests, std::string& error);

WireBytes EncodeToolRequest(const ToolRequest& request);

}  // namespace lumora::tool
