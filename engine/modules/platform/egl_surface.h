#pragma once
// An offscreen presentation surface on EGL without any display (Mesa's surfaceless platform):
// its framebuffer is a colour and depth render-buffer pair that tests read back.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/surface.h"

enum class GlProfile {
  Core33,         // OpenGL 3.3 core, what the Direct3D 9 layer draws with
  Compatibility,  // fixed functions and state matrices, for the OpenGL edition
};

// RGBA bytes, top row first.
struct PixelImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  // Red in the low byte, alpha in the high byte.
  uint32_t at(int x, int y) const;
};

class EglOffscreenSurface final : public PresentationSurface {
 public:
  // nullptr when EGL, the surfaceless platform or the context is not available.
  static std::unique_ptr<EglOffscreenSurface> create(int width, int height,
                                                     GlProfile profile = GlProfile::Core33);
  ~EglOffscreenSurface() override;

  bool makeCurrent() override;
  void present() override;
  int width() const override { return width_; }
  int height() const override { return height_; }
  uint32_t framebuffer() const override { return framebuffer_; }

  // New client size; the contents are lost.
  void resize(int width, int height);
  // What the last present() showed (the framebuffer as it is now).
  PixelImage readPixels();
  // The renderer text of the context (GL_RENDERER).
  const char* renderer();

  struct Egl;

 private:
  EglOffscreenSurface() = default;
  void makeBuffers();

  std::unique_ptr<Egl> egl_;
  int width_ = 0;
  int height_ = 0;
  uint32_t framebuffer_ = 0;
  uint32_t colour_ = 0;
  uint32_t depth_ = 0;
};
