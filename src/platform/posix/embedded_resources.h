// Resources linked into the Linux library as bytes, the counterpart of the Windows .rc file.
// The table is defined by the resource bundle the library links (see resources/).
#pragma once

#include <cstdint>
#include <span>

#include "platform/module.h"

namespace lumora::platform {

struct EmbeddedResource {
  int id;
  ResourceType type;
  const std::uint8_t* begin;
  const std::uint8_t* end;
};

std::span<const EmbeddedResource> EmbeddedResources();

}  // namespace lumora::platform
