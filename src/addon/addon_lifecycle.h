// Load and unload: everything the addon builds while the host has it loaded, and the
// complete reset that lets the host load it again in the same process.
#pragma once

#include "base/addon_identity.h"
#include "shell/host_api.h"

namespace lumora {

const AddonDefinition* AddonDefinitionRecord();

void AddonLoad(HostApi* host);
void AddonUnload();

// Non-null exactly while the addon is loaded.
const HostApi* LoadedHost();

void FrameRenderCallback();
void OptionsRenderCallback();
void KeybindCallback(const char* identifier, bool isRelease);

inline constexpr const char* kHostIconTexture = "ICON_NEXUS";

}  // namespace lumora
