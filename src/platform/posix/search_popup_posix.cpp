#include "platform/search_popup.h"

namespace lumora::platform {

// The Linux hosts hand the addon no native window to lay a popup over.
SearchPopupSystem* NativeSearchPopups() { return nullptr; }

}  // namespace lumora::platform
