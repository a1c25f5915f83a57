/*
 * Keeps OpenGL textures in a map by identifier, from raw RGBA pixels, image files or a generated
 * icon. Both other ways of adding end in AddRgba, which uploads the pixels and stores the texture.
 * The first texture under an identifier stays until Clear, which the destructor also calls, so the
 * context must still be current then.
 */
#include "textures.h"

#include <SDL_opengl.h>
#include <stb_image.h>

#include <cmath>
#include <vector>

namespace lumora::preview {

TextureStore::~TextureStore() { Clear(); }

void TextureStore::Clear() {
  for (auto& [identifier, texture] : textures_) glDeleteTextures(1, &texture.id);
  textures_.clear();
}

const Texture* TextureStore::AddRgba(const std::string& identifier, const std::uint8_t* pixels, int width,
                                     int height) {
  // A known identifier returns the stored texture and the new pixels are ignored.
  if (const Texture* existing = Find(identifier)) return existing;
  Texture texture{0, width, height};
  glGenTextures(1, &texture.id);
  glBindTexture(GL_TEXTURE_2D, texture.id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Rows are tightly packed, so no row padding may be assumed.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, 0);
  // Map nodes do not move, so this pointer stays valid while other textures are added, until
  // Clear.
  return &textures_.emplace(identifier, texture).first->second;
}

const Texture* TextureStore::AddImageFile(const std::string& identifier, const std::string& path,
                                          std::string& error) {
  if (const Texture* existing = Find(identifier)) return existing;
  int width = 0;
  int height = 0;
  int channels = 0;
  // The final 4 forces RGBA output whatever the file holds, as AddRgba expects.
  stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
  if (pixels == nullptr) {
    error = path + ": " + (stbi_failure_reason() ? stbi_failure_reason() : "cannot read image");
    return nullptr;
  }
  const Texture* texture = AddRgba(identifier, pixels, width, height);
  stbi_image_free(pixels);
  return texture;
}

const Texture* TextureStore::Find(const std::string& identifier) const {
  auto it = textures_.find(identifier);
  return it == textures_.end() ? nullptr : &it->second;
}

void TextureStore::AddBuiltIns() {
  // "ICON_NEXUS": the host's own quick-access icon, an amber ring on transparent ground.
  constexpr int kSize = 64;
  std::vector<std::uint8_t> pixels(kSize * kSize * 4, 0);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const float dx = x + 0.5f - kSize / 2.0f;
      const float dy = y + 0.5f - kSize / 2.0f;
      const float r = std::sqrt(dx * dx + dy * dy);
      // Opacity peaks at radius 22 and reaches zero 6 pixels to either side; a dot of radius 9
      // fills the centre. At r = 25 the ring gives 0.5, which the later factor of 1.5 raises to
      // 0.75, or alpha 191.
      const float ring = 1.0f - std::fabs(r - 22.0f) / 6.0f;
      const float dot = 1.0f - r / 9.0f;
      const float a = std::fmax(0.0f, std::fmax(ring, dot));
      std::uint8_t* p = &pixels[(y * kSize + x) * 4];
      p[0] = 240;
      p[1] = 170;
      p[2] = 40;
      p[3] = static_cast<std::uint8_t>(std::fmin(1.0f, a * 1.5f) * 255.0f);
    }
  }
  AddRgba("ICON_NEXUS", pixels.data(), kSize, kSize);
}

}  // namespace lumora::preview
