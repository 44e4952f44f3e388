// What opening a model costs in program compiles, first and second time, in both editions:
// quorvane's five stored programs and quorvane-gl's four Cg files, each through its edition's
// ProgramSet. A first open translates each program; a later one finds the
// translations kept and only makes the program records and the driver's shaders. Run from the
// folder that holds the Cg files (the build puts them beside this program).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "d3dviewer/renderer/device.h"
#include "d3dviewer/renderer/program_sets.h"
#include "glviewer/renderer/program_sets.h"
#include "platform/cg_compiler.h"
#include "platform/egl_surface.h"

namespace {

constexpr int kRepetitions = 9;

double milliseconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Figures {
  double first = 0, second = 0;
};

// Medians of first opens (translations forgotten before each) and of second opens.
Figures measure(const std::function<void()>& open) {
  std::vector<double> first, second;
  for (int i = 0; i < kRepetitions; ++i) {
    cgcompile::forgetTranslations();
    first.push_back(milliseconds(open));
    second.push_back(milliseconds(open));
  }
  return {median(first), median(second)};
}

bool failed(const char* what) {
  CGerror error = CG_NO_ERROR;
  const char* text = cgGetLastErrorString(&error);
  if (error == CG_NO_ERROR) return false;
  std::fprintf(stderr, "%s: %s\n", what, text);
  return true;
}

// quorvane: its first ProgramSet compiles the five shared programs; the last one destroys them.
bool measureQuorvane(Figures* figures) {
  auto surface = EglOffscreenSurface::create(64, 64);
  if (!surface) return false;
  startRenderer(surface.get());
  if (!gDevice) return false;
  *figures = measure([] { std::make_unique<::ProgramSet>().reset(); });
  stopRenderer();
  return !failed("quorvane");
}

// quorvane-gl: the first ProgramSet of a Scene compiles the four files; the last one goes.
bool measureGl(Figures* figures) {
  auto surface = EglOffscreenSurface::create(64, 64, GlProfile::Compatibility);
  if (!surface) return false;
  glviewer::createCgContext();
  *figures = measure([] { std::make_unique<glviewer::ProgramSet>().reset(); });
  glviewer::destroyCgContext();
  return true;
}

}  // namespace

int main() {
  Figures quorvane, gl;
  if (!measureQuorvane(&quorvane) || !measureGl(&gl)) {
    std::fprintf(stderr, "no EGL context, or the programs did not compile\n");
    return 1;
  }
  std::printf("program compiles of one open, medians of %d (ms)\n", kRepetitions);
  std::printf("%-12s %9s %12s %12s %14s\n", "edition", "programs", "first open", "second open",
              "first/second");
  std::printf("%-12s %9d %12.2f %12.2f %13.1fx\n", "quorvane", 5, quorvane.first, quorvane.second,
              quorvane.first / quorvane.second);
  std::printf("%-12s %9d %12.2f %12.2f %13.1fx\n", "quorvane-gl", 4, gl.first, gl.second,
              gl.first / gl.second);
  return 0;
}
