/* The graphics interface a Linux host hands the addon in the swap-chain slot (entry 0) of its
 * interface record, in place of the game's IDXGISwapChain. Plain C so that any host can fill
 * it; the addon reaches it only through platform/graphics.h.
 *
 * Every call happens on the host's render thread, inside the host's calls into the addon. */
#ifndef LUMORA_PLATFORM_GRAPHICS_INTERFACE_H
#define LUMORA_PLATFORM_GRAPHICS_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LUMORA_GRAPHICS_INTERFACE_VERSION 1u

/* Pixel layouts: four bytes per pixel in the named order, rows top to bottom. */
enum LumoraPixelFormat {
  LUMORA_PIXELS_RGBA8 = 1, /* glyph atlases, images */
  LUMORA_PIXELS_BGRA8 = 2  /* video frames */
};

typedef struct LumoraGraphicsInterface {
  uint32_t version; /* LUMORA_GRAPHICS_INTERFACE_VERSION */
  uint32_t size;    /* sizeof(LumoraGraphicsInterface) */
  void* host;       /* passed back as the first argument of every call */

  /* The identity of the current device, or null when the host has none. A different value
   * means the host made a new device and every texture of the old one is gone. Identities
   * are never reused while the host lives, so the addon compares them without holding
   * anything. */
  void* (*device)(void* host);

  /* The largest width and height a texture on that device may have. */
  int32_t (*maxTextureSide)(void* host, void* device);

  /* A texture of width x height pixels in the given format. pixels, when not null, holds the
   * initial content, rows rowPitch bytes apart. Returns what the addon puts into ImGui draw
   * commands as ImTextureID, or null on failure. */
  void* (*createTexture)(void* host, void* device, int32_t format, int32_t width, int32_t height,
                         const void* pixels, int32_t rowPitch);

  /* Replaces the whole content of a texture, rows rowPitch bytes apart, in the format it was
   * made with. Returns 0 on success. */
  int32_t (*updateTexture)(void* host, void* texture, const void* pixels, int32_t rowPitch);

  /* Frees a texture. A texture of an earlier device may be passed; it is then only
   * forgotten. */
  void (*releaseTexture)(void* host, void* texture);
} LumoraGraphicsInterface;

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_PLATFORM_GRAPHICS_INTERFACE_H */
