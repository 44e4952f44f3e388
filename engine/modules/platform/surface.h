#pragma once
// Where a device presents: a window's OpenGL context and framebuffer. The application's 3D view
// implements it on its own canvas; EglOffscreenSurface implements it without a display.

#include <cstdint>

class PresentationSurface {
 public:
  virtual ~PresentationSurface() = default;
  // Makes the surface's OpenGL context current on the calling thread.
  virtual bool makeCurrent() = 0;
  // Shows what was drawn into framebuffer() (a buffer swap for a window).
  virtual void present() = 0;
  // Client size in pixels.
  virtual int width() const = 0;
  virtual int height() const = 0;
  // The OpenGL framebuffer that present() shows; 0 is the window's own.
  virtual uint32_t framebuffer() const { return 0; }
};

// The window handle that the Direct3D 9 layer draws into.
using NativeWindow = PresentationSurface*;
