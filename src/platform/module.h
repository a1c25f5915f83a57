// The addon library as a module: its handle, its embedded resources, and the game window
// behind the host's swap chain.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumora::platform {

// Resource numbers embedded in the library.
inline constexpr int kIconResource = 101;  // PNG
inline constexpr int kSeedResource = 107;  // RCDATA

enum class ResourceType { Png, RcData };

struct ResourceBytes {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// The handle the host passes back when it loads a texture from this module's resources.
void* ModuleHandle();
// Windows sets it from DllMain; elsewhere it is derived from the library's own address.
void SetModuleHandle(void* handle);

// Empty bytes when the module has no such resource.
ResourceBytes FindModuleResource(int id, ResourceType type);

// The window the swap chain presents to, or null when there is none or it cannot be read.
void* GameWindowFromSwapChain(void* swapChain);

}  // namespace lumora::platform
