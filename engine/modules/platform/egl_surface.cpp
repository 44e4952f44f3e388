/*
 * Creates an OpenGL context on Mesa's surfaceless EGL platform and draws into a framebuffer object
 * built from an RGBA8 colour render buffer and a depth-stencil render buffer, with no window.
 * create opens the process-wide display and picks a config only when no-config contexts are
 * unsupported. It then makes a 3.3 context of the chosen profile current and builds the buffers;
 * any failing step returns null, and the partly built surface's destructor tears down what exists.
 * makeCurrent rebinds the framebuffer each time, so resize, readPixels and callers' draws all
 * target it.
 */
#include "platform/egl_surface.h"

// Declares the framebuffer and render-buffer functions in glcorearb.h as direct prototypes, not
// only as pointer types.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <cstring>

struct EglOffscreenSurface::Egl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
};

namespace {

// Accepts name only as a whole space-separated token. For list "EGL_X_foo EGL_X" and name "EGL_X",
// the first hit is followed by '_' and rejected; the search resumes past it, and the second hit
// ends at '\0' and is accepted. A null list gives false.
bool hasExtension(const char* list, const char* name) {
  if (!list) return false;
  size_t length = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
    bool starts = p == list || p[-1] == ' ';
    bool ends = p[length] == ' ' || p[length] == '\0';
    if (starts && ends) return true;
  }
  return false;
}

// The client extension is checked before asking for the surfaceless platform. Any failure,
// including a failed eglInitialize, yields EGL_NO_DISPLAY, which openDisplay then keeps for the
// rest of the process.
EGLDisplay makeDisplay() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!hasExtension(client, "EGL_MESA_platform_surfaceless")) return EGL_NO_DISPLAY;
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return EGL_NO_DISPLAY;
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return EGL_NO_DISPLAY;
  return display;
}

// The surfaceless display is made once and stays initialised for the process: terminating it
// would unload the driver, and the next surface would load it again.
EGLDisplay openDisplay() {
  static const EGLDisplay display = makeDisplay();
  return display;
}

}  // namespace

uint32_t PixelImage::at(int x, int y) const {
  // Pixels are stored row by row, four bytes each: for width 4, pixel (1, 2) starts at byte
  // (2*4+1)*4 = 36. x and y must lie inside the image.
  const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::unique_ptr<EglOffscreenSurface> EglOffscreenSurface::create(int width, int height, GlProfile profile) {
  if (width <= 0 || height <= 0) return nullptr;
  EGLDisplay display = openDisplay();
  if (display == EGL_NO_DISPLAY) return nullptr;
  // From here on, an early return destroys the surface, and its destructor tears down whatever
  // context was made.
  std::unique_ptr<EglOffscreenSurface> surface(new EglOffscreenSurface);
  surface->egl_ = std::make_unique<Egl>();
  surface->egl_->display = display;
  surface->width_ = width;
  surface->height_ = height;

  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  if (!hasExtension(extensions, "EGL_KHR_surfaceless_context") || !eglBindAPI(EGL_OPENGL_API)) return nullptr;
  // With EGL_KHR_no_config_context, the context is made without a config; otherwise the first
  // config that can render OpenGL is taken.
  EGLConfig config = EGL_NO_CONFIG_KHR;
  if (!hasExtension(extensions, "EGL_KHR_no_config_context")) {
    const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display, wanted, &config, 1, &count) || count < 1) return nullptr;
  }
  EGLint mask = profile == GlProfile::Core33 ? EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT
                                             : EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT;
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               3,
                               EGL_CONTEXT_MINOR_VERSION,
                               3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               mask,
                               EGL_NONE};
  surface->egl_->context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
  // Here makeCurrent binds no framebuffer, because framebuffer_ is still 0; makeBuffers creates
  // and binds it.
  if (surface->egl_->context == EGL_NO_CONTEXT || !surface->makeCurrent()) return nullptr;
  surface->makeBuffers();
  // Checks the framebuffer that makeBuffers left bound.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return nullptr;
  return surface;
}

// GL names can only be deleted while the context is current, so they are deleted only if
// makeCurrent succeeds. The context is released from this thread before it is destroyed.
EglOffscreenSurface::~EglOffscreenSurface() {
  if (!egl_) return;
  if (egl_->context != EGL_NO_CONTEXT) {
    if (makeCurrent()) {
      glDeleteFramebuffers(1, &framebuffer_);
      GLuint buffers[] = {colour_, depth_};
      glDeleteRenderbuffers(2, buffers);
    }
    eglMakeCurrent(egl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(egl_->display, egl_->context);
  }
  eglReleaseThread();
}

bool EglOffscreenSurface::makeCurrent() {
  if (!eglMakeCurrent(egl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl_->context)) return false;
  // Rebinding on every call restores the surface's framebuffer if other code bound another one on
  // this context.
  if (framebuffer_) glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  return true;
}

void EglOffscreenSurface::present() {
  glFlush();
}

// Names are generated only once. A later call from resize reallocates storage at the new size,
// which discards the contents, and then reattaches both buffers.
void EglOffscreenSurface::makeBuffers() {
  if (!framebuffer_) {
    glGenFramebuffers(1, &framebuffer_);
    glGenRenderbuffers(1, &colour_);
    glGenRenderbuffers(1, &depth_);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, colour_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width_, height_);
  glBindRenderbuffer(GL_RENDERBUFFER, depth_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width_, height_);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
  glViewport(0, 0, width_, height_);
}

void EglOffscreenSurface::resize(int width, int height) {
  // On a non-positive size, or a context that can't be made current, the old buffers and size are
  // kept.
  if (width <= 0 || height <= 0 || !makeCurrent()) return;
  width_ = width;
  height_ = height;
  makeBuffers();
}

PixelImage EglOffscreenSurface::readPixels() {
  PixelImage image;
  if (!makeCurrent()) return image;
  image.width = width_;
  image.height = height_;
  image.rgba.resize(static_cast<size_t>(width_) * height_ * 4);
  std::vector<uint8_t> rows(image.rgba.size());
  // The caller's read framebuffer and pack buffer are saved and restored afterwards. With the pack
  // buffer unbound, glReadPixels writes to client memory, and alignment 1 with row length 0 packs
  // rows tightly at width*4 bytes.
  GLint readBinding = 0, packBuffer = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBinding);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readBinding);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
  // OpenGL's rows run bottom-up.
  size_t stride = static_cast<size_t>(width_) * 4;
  // Image row y comes from read row height-1-y: for height 3, image row 0 takes read row 2.
  for (int y = 0; y < height_; ++y)
    std::memcpy(&image.rgba[y * stride], &rows[(height_ - 1 - y) * stride], stride);
  return image;
}

const char* EglOffscreenSurface::renderer() {
  // Gives an empty string when the context can't be made current or GL reports no renderer text.
  if (!makeCurrent()) return "";
  const GLubyte* text = glGetString(GL_RENDERER);
  return text ? reinterpret_cast<const char*>(text) : "";
}
