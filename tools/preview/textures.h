// The host's textures, known to addons by identifier. Needs a current OpenGL context.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace lumora::preview {

struct Texture {
  unsigned int id = 0;  // OpenGL texture name
  int width = 0;
  int height = 0;
};

class TextureStore {
 public:
  TextureStore() = default;
  TextureStore(const TextureStore&) = delete;
  TextureStore& operator=(const TextureStore&) = delete;
  ~TextureStore();

  // Textures the host always has, e.g. "ICON_NEXUS".
  void AddBuiltIns();
  // Null when the file is missing or not a readable image; error then says why.
  const Texture* AddImageFile(const std::string& identifier, const std::string& path, std::string& error);
  const Texture* AddRgba(const std::string& identifier, const std::uint8_t* pixels, int width, int height);
  const Texture* Find(const std::string& identifier) const;
  // Deletes every texture; call while the context is still current.
  void Clear();

 private:
  std::map<std::string, Texture> textures_;
};

}  // namespace lumora::preview
