// What the leak check runs under the sanitized tests' own options:
//   driver <library>  loads the stand-in driver, has it leak a block of its own and unloads it, as a
//                     GL test's display does;
//   own               leaks a block of ours, which the report must still name;
//   gl                draws with the system's GL through EGL and lets the display go: every library
//                     that GL loaded must still be loaded, so that a leak report can name it.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

namespace {

// Where the block is held until it is lost.
void* volatile lost = nullptr;

__attribute__((noinline)) void leakOfOurOwn() {
  lost = std::realloc(nullptr, 128);
  lost = nullptr;
}

int runDriver(const char* library) {
  void* driver = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!driver) {
    std::fprintf(stderr, "cannot load %s: %s\n", library, dlerror());
    return 2;
  }
  auto leak = reinterpret_cast<void (*)()>(dlsym(driver, "standinDriverLeak"));
  if (!leak) {
    std::fprintf(stderr, "%s has no standinDriverLeak\n", library);
    return 2;
  }
  leak();
  dlclose(driver);
  return 0;
}

// The shared libraries mapped into this process.
std::set<std::string> loadedLibraries() {
  std::set<std::string> libraries;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    size_t path = line.find('/');
    if (path != std::string::npos && line.find(".so", path) != std::string::npos)
      libraries.insert(line.substr(path));
  }
  return libraries;
}

int runGl() {
  std::set<std::string> before = loadedLibraries();
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay display = getPlatformDisplay
                           ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                           : EGL_NO_DISPLAY;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API)) {
    std::fprintf(stderr, "no EGL display\n");
    return 2;
  }
  const EGLint attributes[] = {EGL_NONE};
  EGLContext context = eglCreateContext(display, nullptr, EGL_NO_CONTEXT, attributes);
  auto clear = reinterpret_cast<void (*)(unsigned)>(eglGetProcAddress("glClear"));
  if (context == EGL_NO_CONTEXT || !clear ||
      !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    std::fprintf(stderr, "no GL context\n");
    return 2;
  }
  clear(0x4000);  // the colour buffer
  std::set<std::string> drawing = loadedLibraries();
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, context);
  eglTerminate(display);
  eglReleaseThread();
  std::set<std::string> after = loadedLibraries();
  int unloaded = 0, loaded = 0;
  for (const std::string& library : drawing) {
    if (before.count(library)) continue;
    ++loaded;
    if (!after.count(library)) {
      std::fprintf(stderr, "unloaded with its display: %s\n", library.c_str());
      ++unloaded;
    }
  }
  std::printf("GL loaded %d libraries, of which %d were unloaded with its display\n", loaded, unloaded);
  return loaded > 0 && unloaded == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "driver") == 0) return runDriver(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "own") == 0) {
    leakOfOurOwn();
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "gl") == 0) return runGl();
  std::fprintf(stderr, "usage: %s driver <library> | own | gl\n", argv[0]);
  return 2;
}
