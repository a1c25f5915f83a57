// The addon host's interface record, version 6, and the addon definition record it reads
// from GetAddonDef. Both layouts are fixed by the host; only the entries the addon uses are
// named, the rest are pointer-sized gaps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumora {

using RenderCallback = void (*)();
using KeybindHandler = void (*)(const char* identifier, bool isRelease);

using HostRegisterRender = void (*)(int renderType, RenderCallback callback);
using HostDeregisterRender = void (*)(RenderCallback callback);
using HostLog = void (*)(int level, const char* channel, const char* text);
using HostGetAddonDirectory = const char* (*)(const char* name);
using HostRegisterKeybind = void (*)(const char* identifier, KeybindHandler handler, const char* defaultBinding);
using HostDeregisterKeybind = void (*)(const char* identifier);
using HostLoadTextureFromResource = void* (*)(const char* identifier, std::uint32_t resourceId, void* module);
using HostAddQuickAccess = void (*)(const char* identifier, const char* icon, const char* hoverIcon,
                                    const char* keybind, const char* tooltip);
using HostRemoveQuickAccess = void (*)(const char* identifier);
using ImGuiAllocFunction = void* (*)(std::size_t size, void* userData);
using ImGuiFreeFunction = void (*)(void* pointer, void* userData);

inline constexpr int kRenderTypeFrame = 1;
inline constexpr int kRenderTypeOptions = 3;

// Read in place through the pointer that the load function receives, so the order and size of the
// members are the contract. Inserting, removing or resizing an entry shifts all later ones, and a
// call would then go through the wrong pointer. The number behind a named entry is its slot index.
struct HostApi {
  void* swapChain;                               // 0: IDXGISwapChain (Linux: GraphicsInterface)
  void* imguiContext;                            // 1
  ImGuiAllocFunction imguiAlloc;                 // 2
  ImGuiFreeFunction imguiFree;                   // 3
  HostRegisterRender registerRender;             // 4
  HostDeregisterRender deregisterRender;         // 5
  void* reserved6;
  HostLog log;                                   // 7
  // A gap's name carries its first slot and its length reaches up to the next named entry: slots 8
  // to 11, so 12 - 8 = 4 pointers.
  void* reserved8[4];
  HostGetAddonDirectory getAddonDirectory;       // 12
  // Slots 13 to 27. To name an entry inside a gap, split the array around it: slot 20 would leave
  // 7 pointers before it and 7 after it.
  void* reserved13[15];
  HostRegisterKeybind registerKeybind;           // 28
  void* reserved29;
  HostDeregisterKeybind deregisterKeybind;       // 30
  void* reserved31[10];
  HostLoadTextureFromResource loadTextureFromResource;  // 41
  void* reserved42[6];
  HostAddQuickAccess addQuickAccess;             // 48
  HostRemoveQuickAccess removeQuickAccess;       // 49
};

// Offsets are counted in pointers, not bytes, so the numbers below match the slot indexes in the
// record.
inline constexpr std::size_t kHostSlot = sizeof(void*);
static_assert(offsetof(HostApi, swapChain) == 0 * kHostSlot);
static_assert(offsetof(HostApi, imguiContext) == 1 * kHostSlot);
static_assert(offsetof(HostApi, imguiAlloc) == 2 * kHostSlot);
static_assert(offsetof(HostApi, imguiFree) == 3 * kHostSlot);
static_assert(offsetof(HostApi, registerRender) == 4 * kHostSlot);
static_assert(offsetof(HostApi, deregisterRender) == 5 * kHostSlot);
static_assert(offsetof(HostApi, log) == 7 * kHostSlot);
static_assert(offsetof(HostApi, getAddonDirectory) == 12 * kHostSlot);
static_assert(offsetof(HostApi, registerKeybind) == 28 * kHostSlot);
static_assert(offsetof(HostApi, deregisterKeybind) == 30 * kHostSlot);
static_assert(offsetof(HostApi, loadTextureFromResource) == 41 * kHostSlot);
static_assert(offsetof(HostApi, addQuickAccess) == 48 * kHostSlot);
static_assert(offsetof(HostApi, removeQuickAccess) == 49 * kHostSlot);
// The last slot is 49, so the record spans 50 pointers; this also catches a member appended after
// it.
static_assert(sizeof(HostApi) == 50 * kHostSlot);

// Four 16-bit fields make 8 bytes, which fill offsets 16 to 23 of AddonDefinition without padding
// before author.
struct AddonVersion {
  std::uint16_t major;
  std::uint16_t minor;
  std::uint16_t build;
  std::uint16_t revision;
};

using AddonLoadFunction = void (*)(HostApi* host);
using AddonUnloadFunction = void (*)();

// Holds bare pointers to its texts and owns none of them, so the strings must stay alive as long
// as the record is read.
struct AddonDefinition {
  std::int32_t signature;
  std::int32_t apiVersion;
  const char* name;
  AddonVersion version;
  const char* author;
  const char* description;
  AddonLoadFunction load;
  AddonUnloadFunction unload;
  // The two 32-bit fields share offsets 56 to 63, which keeps updateLink aligned at 64 without
  // padding.
  std::uint32_t flags;
  std::uint32_t updateProvider;
  const char* updateLink;
};

// These are byte offsets and hold only with 8-byte pointers. With 4-byte pointers version would
// land at 12 instead of 16 and the build would stop.
static_assert(offsetof(AddonDefinition, signature) == 0);
static_assert(offsetof(AddonDefinition, apiVersion) == 4);
static_assert(offsetof(AddonDefinition, name) == 8);
static_assert(offsetof(AddonDefinition, version) == 16);
static_assert(offsetof(AddonDefinition, author) == 24);
static_assert(offsetof(AddonDefinition, description) == 32);
static_assert(offsetof(AddonDefinition, load) == 40);
static_assert(offsetof(AddonDefinition, unload) == 48);
static_assert(offsetof(AddonDefinition, flags) == 56);
static_assert(offsetof(AddonDefinition, updateProvider) == 60);
static_assert(offsetof(AddonDefinition, updateLink) == 64);
static_assert(sizeof(AddonDefinition) == 72);

inline constexpr std::int32_t kAddonSignature = -0x4C474431;  // fixed for every build
// Belongs to the HostApi layout above; the number and the slots have to change together.
inline constexpr std::int32_t kHostApiVersion = 6;
inline constexpr std::uint32_t kUpdateProviderDirect = 2;

}  // namespace lumora
