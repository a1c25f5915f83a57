// The catalog store: publishes immutable snapshots and refreshes them on its worker.
#pragma once

#include <string>

#include "platform/module.h"

namespace lumora {

void StartCatalogStore(const std::u16string& cachePath, platform::ResourceBytes seed);
void StopCatalogStore();

}  // namespace lumora
