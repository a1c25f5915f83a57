// Links the icon and the catalog seed into the Linux library as bytes. Built twice: the full
// bundle, and a bare one (LUMORA_BUNDLE_BARE) for tests of a module without resources.
#include "platform/posix/embedded_resources.h"

#define LUMORA_STR2(x) #x
#define LUMORA_STR(x) LUMORA_STR2(x)

#if !LUMORA_BUNDLE_BARE
#define LUMORA_INCBIN(name, path)                                   \
  __asm__(".section .rodata\n"                                      \
          ".balign 16\n"                                            \
          ".hidden " #name "_begin\n"                                \
          ".global " #name "_begin\n" #name "_begin:\n"              \
          ".incbin \"" path "\"\n"                                   \
          ".hidden " #name "_end\n"                                  \
          ".global " #name "_end\n" #name "_end:\n"                  \
          ".byte 0\n"                                               \
          ".previous\n");                                           \
  extern "C" const std::uint8_t name##_begin[];                     \
  extern "C" const std::uint8_t name##_end[];

LUMORA_INCBIN(lumora_icon_png, LUMORA_STR(LUMORA_ICON_PATH))
LUMORA_INCBIN(lumora_catalog_seed, LUMORA_STR(LUMORA_SEED_PATH))
#endif

namespace lumora::platform {

std::span<const EmbeddedResource> EmbeddedResources() {
#if LUMORA_BUNDLE_BARE
  return {};
#else
  static const EmbeddedResource kResources[] = {
      {kIconResource, ResourceType::Png, lumora_icon_png_begin, lumora_icon_png_end},
      {kSeedResource, ResourceType::RcData, lumora_catalog_seed_begin, lumora_catalog_seed_end},
  };
  return kResources;
#endif
}

}  // namespace lumora::platform
