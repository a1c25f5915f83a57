// Headless rendering: a framebuffer object of a fixed size, independent of whether the
// window is mapped, and the PNG written from what was last drawn.
#pragma once

#include <string>

namespace lumora::preview {

class OffscreenTarget {
 public:
  OffscreenTarget() = default;
  OffscreenTarget(const OffscreenTarget&) = delete;
  OffscreenTarget& operator=(const OffscreenTarget&) = delete;
  ~OffscreenTarget();

  // Needs a current OpenGL 3 context.
  bool Create(int width, int height, std::string& error);
  void Bind() const;
  void Release();

 private:
  unsigned int framebuffer_ = 0;
  unsigned int colour_ = 0;
};

// Reads width x height pixels from the bound framebuffer and writes them as an RGB PNG.
bool WriteScreenshot(const std::string& path, int width, int height, std::string& error);

}  // namespace lumora::preview
