// The names by which the host, the player and the file system know this addon. Each is
// written here once; the addon, the window, the tools and the tests read them from here.
#pragma once

#include <string_view>

namespace lumora {

// The name in the host's addon list and the quick-access tooltip.
inline constexpr const char* kAddonName = "青岚宝典";
// The name under which the host assigns the addon its data directory; also the log channel.
inline constexpr const char* kAddonDirectoryName = "LumoraGuide";
inline constexpr const char* kLogChannel = kAddonDirectoryName;

inline constexpr const char* kToggleKeybind = "KB_LUMORAGUIDE_TOGGLE";
inline constexpr const char* kPassthroughKeybind = "KB_LUMORAGUIDE_MOUSE_PASSTHROUGH";
inline constexpr const char* kQuickAccessId = "QAS_LUMORAGUIDE";
inline constexpr const char* kIconTexture = "LUMORAGUIDE_ICON";

// In the data directory, beside the settings file.
inline constexpr std::u16string_view kCatalogCacheFileName = u"catalog-v1.json";

}  // namespace lumora
