/*
 * Draws into a texture rather than a window and saves pixels as a PNG. Create fills the shared
 * g_fb with entry points, then builds a texture and a framebuffer around it; Bind sends later
 * drawing there, and Release deletes both. WriteScreenshot reads whichever framebuffer is bound,
 * so drawing must come first. The destructor calls Release, so the context must still be current
 * if objects are held by then.
 */
#include "offscreen.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <stb_image_write.h>

#include <vector>

namespace lumora::preview {
namespace {

// Framebuffer objects are OpenGL 3.0; the system library only promises 1.x entry points.
struct FramebufferFunctions {
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;

  // Succeeds only if no lookup came back null, so a single missing function makes Create fail
  // before it generates a texture.
  bool Load() {
    genFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glGenFramebuffers"));
    deleteFramebuffers =
        reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glDeleteFramebuffers"));
    bindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    framebufferTexture2D =
        reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(SDL_GL_GetProcAddress("glFramebufferTexture2D"));
    checkFramebufferStatus =
        reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(SDL_GL_GetProcAddress("glCheckFramebufferStatus"));
    return genFramebuffers && deleteFramebuffers && bindFramebuffer && framebufferTexture2D &&
           checkFramebufferStatus;
  }
};

FramebufferFunctions g_fb;

}  // namespace

OffscreenTarget::~OffscreenTarget() { Release(); }

bool OffscreenTarget::Create(int width, int height, std::string& error) {
  Release();
  if (!g_fb.Load()) {
    error = "the OpenGL context has no framebuffer objects";
    return false;
  }
  glGenTextures(1, &colour_);
  glBindTexture(GL_TEXTURE_2D, colour_);
  // The texture has only level 0, while OpenGL's default minifying filter expects mipmaps and
  // would leave it incomplete for sampling.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  g_fb.genFramebuffers(1, &framebuffer_);
  g_fb.bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  g_fb.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
  const GLenum status = g_fb.checkFramebufferStatus(GL_FRAMEBUFFER);
  // Unbinds before the status is judged, so drawing reaches the target only after an explicit
  // Bind, whatever the outcome.
  g_fb.bindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    error = "offscreen framebuffer incomplete (status 0x" + std::to_string(status) + ")";
    Release();
    return false;
  }
  return true;
}

void OffscreenTarget::Bind() const { g_fb.bindFramebuffer(GL_FRAMEBUFFER, framebuffer_); }

// Handles return to 0 once deleted, so a second call does nothing. A nonzero framebuffer_ also
// means Create has already filled g_fb.
void OffscreenTarget::Release() {
  if (framebuffer_ != 0) {
    g_fb.bindFramebuffer(GL_FRAMEBUFFER, 0);
    g_fb.deleteFramebuffers(1, &framebuffer_);
    framebuffer_ = 0;
  }
  if (colour_ != 0) {
    glDeleteTextures(1, &colour_);
    colour_ = 0;
  }
}

bool WriteScreenshot(const std::string& path, int width, int height, std::string& error) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
  // Drop errors left by earlier drawing, so the check below is about this read.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  // The default alignment of 4 pads rows: at width 3 each would take 12 bytes instead of 9, and an
  // image of several rows would overrun pixels.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  if (const GLenum glError = glGetError(); glError != GL_NO_ERROR) {
    error = "reading the framebuffer failed (OpenGL error " + std::to_string(glError) + ")";
    return false;
  }
  // OpenGL rows run bottom-up; PNG rows top-down.
  stbi_flip_vertically_on_write(1);
  if (stbi_write_png(path.c_str(), width, height, 3, pixels.data(), width * 3) == 0) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace lumora::preview
