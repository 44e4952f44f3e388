#pragma once
// A Direct3D 9 device on an offscreen surface with the four-stream layout and small Cg
// programs, for drawing tests that read the picture back.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "platform/cg_d3d9.h"
#include "platform/d3d9.h"
#include "platform/egl_surface.h"

// One corner: position (stream 0), texture coordinates (1), normal (2), colour (3).
struct Corner {
  float x, y, z;
  float u = 0.0f, v = 0.0f;
  D3DCOLOR colour = 0xFFFFFFFF;
};

// Two triangles covering the rectangle, clockwise on screen, at depth z.
std::vector<Corner> quad(float left, float top, float right, float bottom, float z, D3DCOLOR colour);

// Channels of a read-back pixel.
struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};
Rgba rgbaAt(const PixelImage& image, int x, int y);
void PrintTo(const Rgba& c, std::ostream* out);

constexpr int kSize = 64;

class DrawingTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The colour and texture programs, compiled and loaded.
  CGprogram compile(const char* source, CGprofile profile);
  // Puts the corners into four vertex buffers and draws them as a triangle list between
  // BeginScene and EndScene; the buffers are released afterwards.
  void draw(const std::vector<Corner>& corners);
  PixelImage present();
  void clear(D3DCOLOR colour = 0xFF000000);
  void useColourPrograms();
  void useTexturePrograms();
  void setMatrix(CGprogram program, const float rows[16]);

  std::unique_ptr<EglOffscreenSurface> surface;
  IDirect3D9* direct3D = nullptr;
  IDirect3DDevice9* device = nullptr;
  IDirect3DVertexDeclaration9* declaration = nullptr;
  D3DPRESENT_PARAMETERS parameters{};
  CGcontext context = nullptr;
  CGprogram vertexProgram = nullptr;
  CGprogram colourProgram = nullptr;
  CGprogram textureProgram = nullptr;
};

extern const float kIdentityRows[16];
