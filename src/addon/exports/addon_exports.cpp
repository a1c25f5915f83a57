// The library's two exports: the addon definition for the host, and the helper-mode entry
// for the network helper executable.
#include "helper/helper_mode.h"
#include "addon/addon_lifecycle.h"
#include "addon/exports/export.h"

LUMORA_EXPORT const lumora::AddonDefinition* GetAddonDef() { return lumora::AddonDefinitionRecord(); }

LUMORA_EXPORT int PyxNetworkRun() {
  try {
    return lumora::RunHelperMode();
  } catch (...) {
    return 1;
  }
}
