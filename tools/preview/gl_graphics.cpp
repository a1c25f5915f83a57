/*
 * Gives the addon a table of C-style functions that create, update and release OpenGL textures.
 * The constructor stores this object in the table's host field, and the static functions get it
 * back from their first argument. Each texture is recorded under the id handed out, with the
 * context number current at its creation. Comparing that number with the present one tells whether
 * the OpenGL name may still be used.
 */
#include "gl_graphics.h"

#include <SDL_opengl.h>

#include <cstdint>

namespace lumora::preview {
namespace {

GlGraphics& Self(void* host) { return *static_cast<GlGraphics*>(host); }

// What ImGui's OpenGL renderer binds: the texture name carried in the pointer.
void* IdOf(unsigned int name) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(name)); }

// Both callers clear the GL error flags first, so the result reflects only the calls made here.
// With create set it allocates the storage, and null pixels leave the contents undefined.
bool Upload(unsigned int name, std::int32_t format, int width, int height, const void* pixels, int rowPitch,
            bool create) {
  const GLenum layout = format == LUMORA_PIXELS_BGRA8 ? GL_BGRA : GL_RGBA;
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // GL counts row length in pixels, not bytes: a pitch of 1024 becomes 256. Zero means rows are
  // packed to the width.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, pixels != nullptr && rowPitch > 0 ? rowPitch / 4 : 0);
  if (create) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, layout, GL_UNSIGNED_BYTE, pixels);
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, layout, GL_UNSIGNED_BYTE, pixels);
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  return glGetError() == GL_NO_ERROR;
}

}  // namespace

GlGraphics::GlGraphics() {
  interface_.version = LUMORA_GRAPHICS_INTERFACE_VERSION;
  interface_.size = sizeof(LumoraGraphicsInterface);
  interface_.host = this;
  interface_.device = &GlGraphics::Device;
  interface_.maxTextureSide = &GlGraphics::MaxTextureSide;
  interface_.createTexture = &GlGraphics::CreateTexture;
  interface_.updateTexture = &GlGraphics::UpdateTexture;
  interface_.releaseTexture = &GlGraphics::ReleaseTexture;
}

GlGraphics::~GlGraphics() {
  // A name from a replaced context may now belong to a different texture, so it must not be
  // deleted.
  for (auto& [id, texture] : textures_)
    if (texture.device == device_) glDeleteTextures(1, &texture.name);
}

// Older textures keep the previous number, so updating them now returns -1 and releasing them only
// drops the record.
void GlGraphics::ContextReplaced() { ++device_; }

void* GlGraphics::Device(void* host) { return reinterpret_cast<void*>(Self(host).device_); }

std::int32_t GlGraphics::MaxTextureSide(void* host, void* device) {
  if (reinterpret_cast<std::uintptr_t>(device) != Self(host).device_) return 0;
  GLint side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
  return side;
}

void* GlGraphics::CreateTexture(void* host, void* device, std::int32_t format, std::int32_t width,
                                std::int32_t height, const void* pixels, std::int32_t rowPitch) {
  GlGraphics& self = Self(host);
  if (reinterpret_cast<std::uintptr_t>(device) != self.device_) return nullptr;
  if (format != LUMORA_PIXELS_RGBA8 && format != LUMORA_PIXELS_BGRA8) return nullptr;
  if (width <= 0 || height <= 0 || width > MaxTextureSide(host, device) || height > MaxTextureSide(host, device))
    return nullptr;
  // A width of 100 needs a pitch of at least 400; 402 is refused because Upload can only express
  // whole pixels.
  if (pixels != nullptr && (rowPitch < width * 4 || rowPitch % 4 != 0)) return nullptr;
  // Error flags stay set until read, so one left by an earlier call would make a good upload look
  // failed.
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint name = 0;
  glGenTextures(1, &name);
  if (name == 0) return nullptr;
  if (!Upload(name, format, width, height, pixels, rowPitch, true)) {
    glDeleteTextures(1, &name);
    return nullptr;
  }
  void* id = IdOf(name);
  self.textures_[id] = Texture{name, format, width, height, self.device_};
  return id;
}

std::int32_t GlGraphics::UpdateTexture(void* host, void* texture, const void* pixels, std::int32_t rowPitch) {
  GlGraphics& self = Self(host);
  auto it = self.textures_.find(texture);
  if (it == self.textures_.end() || it->second.device != self.device_ || pixels == nullptr) return -1;
  // Size and format come from the record, so the caller's pixels must cover the full texture.
  const Texture& target = it->second;
  if (rowPitch < target.width * 4 || rowPitch % 4 != 0) return -1;
  while (glGetError() != GL_NO_ERROR) {
  }
  return Upload(target.name, target.format, target.width, target.height, pixels, rowPitch, false) ? 0 : -1;
}

void GlGraphics::ReleaseTexture(void* host, void* texture) {
  GlGraphics& self = Self(host);
  auto it = self.textures_.find(texture);
  if (it == self.textures_.end()) return;
  // A texture of an earlier context went with it.
  if (it->second.device == self.device_) glDeleteTextures(1, &it->second.name);
  self.textures_.erase(it);
}

}  // namespace lumora::preview
