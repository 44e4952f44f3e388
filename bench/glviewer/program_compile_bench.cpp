// What opening a model costs in program compiles, first and second time, in both editions:
// quorvane's five stored programs through the Direct3D 9 side, and quorvane-gl's four Cg files
// through its ProgramSet. A first open translates each program; a later one finds the
// translations kept and only makes the program records and the driver's shaders. Run from the
// folder that holds the Cg files (the build puts them beside this program).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "d3dviewer/renderer/stored_programs.h"
#include "glviewer/renderer/program_sets.h"
#include "platform/cg_compiler.h"
#include "platform/cg_d3d9.h"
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

// quorvane: the shared programs its first ProgramSet compiles for a ps_3_0 device.
bool measureQuorvane(Figures* figures) {
  auto surface = EglOffscreenSurface::create(64, 64);
  if (!surface) return false;
  IDirect3D9* direct3D = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS parameters{};
  parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.Windowed = 1;
  parameters.EnableAutoDepthStencil = 1;
  parameters.AutoDepthStencilFormat = D3DFMT_D16;
  IDirect3DDevice9* device = nullptr;
  if (!direct3D ||
      direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, surface.get(),
                             D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device) != D3D_OK)
    return false;
  CGcontext context = cgCreateContext();
  cgD3D9SetDevice(device);
  CGprofile vertex = cgD3D9GetLatestVertexProfile(), pixel = cgD3D9GetLatestPixelProfile();
  const char** options = cgD3D9GetOptimalOptions(pixel);
  const char* fragments[] = {texturedLitSource, textureOnlySource, whiteSource, litSource};
  bool ok = true;
  *figures = measure([&] {
    std::vector<CGprogram> made;
    for (const char* source : fragments)
      made.push_back(cgCreateProgram(context, CG_SOURCE, source, pixel, "main", options));
    made.push_back(cgCreateProgram(context, CG_SOURCE, passThroughVertexSource, vertex, "main", nullptr));
    for (CGprogram program : made) cgD3D9LoadProgram(program, CG_TRUE, 0);
    ok = ok && !failed("quorvane");
    for (CGprogram program : made) cgDestroyProgram(program);
  });
  cgD3D9SetDevice(nullptr);
  cgDestroyContext(context);
  device->Release();
  direct3D->Release();
  return ok;
}

// quorvane-gl: the first ProgramSet of a Scene compiles the four files; the last one goes.
bool measureGl(Figures* figures) {
  auto surface = EglOffscreenSurface::create(64, 64, GlProfile::Compatibility);
  if (!surface) return false;
  createCgContext();
  *figures = measure([] { std::make_unique<ProgramSet>().reset(); });
  destroyCgContext();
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
