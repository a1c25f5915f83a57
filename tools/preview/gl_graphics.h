// The preview host's graphics interface for the addon (slot 0 of the host record): textures
// made with the host's OpenGL context, drawn by the host's ImGui OpenGL renderer.
#pragma once

#include <cstdint>
#include <map>

#include "platform/graphics_interface.h"

namespace lumora::preview {

class GlGraphics {
 public:
  // Needs the host's OpenGL context current, here and in every call the addon makes.
  GlGraphics();
  // Deletes the textures the addon left behind; the context must still be current.
  ~GlGraphics();
  GlGraphics(const GlGraphics&) = delete;
  GlGraphics& operator=(const GlGraphics&) = delete;

  LumoraGraphicsInterface* Interface() { return &interface_; }

  // The context was replaced: the addon sees a new device and uploads again.
  void ContextReplaced();
  std::size_t TextureCount() const { return textures_.size(); }

 private:
  struct Texture {
    unsigned int name = 0;
    std::int32_t format = 0;
    int width = 0;
    int height = 0;
    std::uintptr_t device = 0;
  };

  static void* Device(void* host);
  static std::int32_t MaxTextureSide(void* host, void* device);
  static void* CreateTexture(void* host, void* device, std::int32_t format, std::int32_t width, std::int32_t height,
                             const void* pixels, std::int32_t rowPitch);
  static std::int32_t UpdateTexture(void* host, void* texture, const void* pixels, std::int32_t rowPitch);
  static void ReleaseTexture(void* host, void* texture);

  LumoraGraphicsInterface interface_{};
  std::uintptr_t device_ = 1;  // one identity per context, never reused
  std::map<void*, Texture> textures_;
};

}  // namespace lumora::preview
