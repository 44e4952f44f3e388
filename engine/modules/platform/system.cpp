/*
 * Implements the viewers' Windows-style system calls with the C++ standard library, GLX and EGL.
 * Message boxes go to an installable hook or to standard error; the tick count and sleep use the
 * steady clock and the thread library; OpenGL lookups go to an installable function, or else to
 * GLX or EGL. Each hook lives in a function-local static, built on first use.
 */
#include "platform/system.h"

#include <EGL/egl.h>
#include <GL/glx.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

namespace {

MessageBoxHook& messageBoxHook() {
  static MessageBoxHook hook;
  return hook;
}

GlProcLookup& glProcLookup() {
  static GlProcLookup lookup;
  return lookup;
}

}  // namespace

int MessageBoxA(void*, const char* text, const char* caption, uint32_t type) {
  // Null text and caption become empty strings, so both the hook and the fallback receive valid C
  // strings.
  if (!text) text = "";
  if (!caption) caption = "";
  if (messageBoxHook()) return messageBoxHook()(text, caption, type);
  size_t length = std::strlen(text);
  // A newline is added only when the text does not already end in one.
  std::fprintf(stderr, "%s: %s%s", caption, text, length && text[length - 1] == '\n' ? "" : "\n");
  return IDOK;
}

void installMessageBoxHook(MessageBoxHook hook) {
  messageBoxHook() = std::move(hook);
}

uint32_t GetTickCount() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  // Casting to 32 bits keeps only the low bits of the millisecond count.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void Sleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

GlProc wglGetProcAddress(const char* name) {
  if (!name) return nullptr;
  if (glProcLookup()) return glProcLookup()(name);
  // Ask the interface that made the current context: GLX under the application's canvas, EGL in
  // headless drawing.
  if (glXGetCurrentContext()) return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
  return reinterpret_cast<GlProc>(eglGetProcAddress(name));
}

void installGlProcLookup(GlProcLookup lookup) {
  glProcLookup() = std::move(lookup);
}
