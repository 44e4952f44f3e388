// The entry-point lookup under a GLX context, as the application's canvas makes one: run on a
// virtual display.

// gtest before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>
// clang-format off
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
// clang-format on

#include "platform/system.h"

namespace {

// Makes a real GLX context current on a 16x16 window. It checks that wglGetProcAddress returns the
// same pointer as glXGetProcAddressARB for each buffer entry point, then checks that those
// functions work in that context.
TEST(GlxLookupTest, AnswersForTheCurrentGlxContext) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_TRUE(display) << "no X display";
  // A double-buffered RGBA visual with a 16-bit depth buffer; None ends the attribute list.
  int attributes[] = {GLX_RGBA, GLX_DEPTH_SIZE, 16, GLX_DOUBLEBUFFER, None};
  XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
  ASSERT_TRUE(visual);
  Window root = RootWindow(display, visual->screen);
  XSetWindowAttributes windowAttributes{};
  // XCreateWindow with a visual other than its parent's needs a colormap of that visual, passed
  // through CWColormap.
  windowAttributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
  Window window = XCreateWindow(display, root, 0, 0, 16, 16, 0, visual->depth, InputOutput, visual->visual,
                                CWColormap, &windowAttributes);
  // True asks for direct rendering; no other context shares lists with this one.
  GLXContext context = glXCreateContext(display, visual, nullptr, True);
  ASSERT_TRUE(context);
  ASSERT_TRUE(glXMakeCurrent(display, window, context));

  for (const char* name : {"glGenBuffers", "glBindBuffer", "glBufferData", "glDeleteBuffers",
                           "glVertexAttribPointer", "glMapBuffer", "glUnmapBuffer"})
    EXPECT_EQ(wglGetProcAddress(name), glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name))) << name;
  // Round trip through the looked-up pointers: glGenBuffers must give a nonzero name, and deleting
  // it must leave no GL error.
  auto genBuffers = reinterpret_cast<PFNGLGENBUFFERSPROC>(wglGetProcAddress("glGenBuffers"));
  auto deleteBuffers = reinterpret_cast<PFNGLDELETEBUFFERSPROC>(wglGetProcAddress("glDeleteBuffers"));
  ASSERT_TRUE(genBuffers && deleteBuffers);
  GLuint buffer = 0;
  genBuffers(1, &buffer);
  EXPECT_NE(buffer, 0u);
  deleteBuffers(1, &buffer);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // Torn down in reverse order of creation, after the context stops being current.
  glXMakeCurrent(display, None, nullptr);
  glXDestroyContext(display, context);
  XDestroyWindow(display, window);
  XFreeColormap(display, windowAttributes.colormap);
  XFree(visual);
  XCloseDisplay(display);
}

}  // namespace
