/*
 * Builds the fixture the drawing tests share. SetUp opens an offscreen EGL surface and creates a
 * Direct3D 9 device on it with a 16-bit depth buffer. It then adds a four-stream vertex
 * declaration, a Cg context and three compiled programs, and puts the identity matrix into the
 * vertex program. A test binds a program pair, clears, draws corners built by quad, and reads the
 * picture back with present, inspecting pixels through rgbaAt. TearDown releases everything made
 * from the device before the device itself, whose last Release is expected to return 0.
 */
#include "drawing.h"

#include <cstring>
#include <ostream>

// Rows of the 4x4 identity; with it in ModelViewProj the vertex program passes positions through
// unchanged, so quad coordinates are used as clip-space positions.
const float kIdentityRows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

namespace {

// Multiplies the position by ModelViewProj and hands colour and texture coordinates on unchanged;
// setMatrix finds that uniform by this name.
const char* kVertexSource =
    "void main(float4 position : POSITION, float4 color : COLOR0, float2 uv : TEXCOORD0,\r\n"
    "          out float4 oPosition : POSITION, out float4 oColor : COLOR0, out float2 oUv : TEXCOORD0,\r\n"
    "          uniform float4x4 ModelViewProj)\r\n"
    "{\r\n"
    "  oPosition = mul(ModelViewProj, position);\r\n"
    "  oColor = color;\r\n"
    "  oUv = uv;\r\n"
    "}\r\n";
// Pixel program that outputs the interpolated vertex colour.
const char* kColourSource = "float4 main(float4 inColor : COLOR0) : COLOR { return inColor; }\r\n";
// Pixel program that samples the texture on unit 0 at the interpolated coordinates.
const char* kTextureSource =
    "float4 main(float2 uv0 : TEXCOORD0, uniform sampler2D texture : TEXUNIT0) : COLOR\r\n"
    "{ return tex2D(texture, uv0); }\r\n";

}  // namespace

std::vector<Corner> quad(float left, float top, float right, float bottom, float z, D3DCOLOR colour) {
  // Corners go clockwise from top left, with uv (0,0) at left, top and (1,1) at right, bottom;
  // quad(-1, 1, 1, -1, 0.5, c) gives the triangles (-1,1),(1,1),(1,-1) and (-1,1),(1,-1),(-1,-1).
  Corner a{left, top, z, 0, 0, colour}, b{right, top, z, 1, 0, colour};
  Corner c{right, bottom, z, 1, 1, colour}, d{left, bottom, z, 0, 1, colour};
  // Triangle list a-b-c then a-c-d, sharing the diagonal a-c; six corners make count / 3 = 2
  // primitives in draw.
  return {a, b, c, a, c, d};
}

Rgba rgbaAt(const PixelImage& image, int x, int y) {
  uint32_t p = image.at(x, y);
  // The low byte is red and the top byte alpha, so the pixel 0x80FF2010 reads as r 16, g 32, b
  // 255, a 128.
  return {static_cast<int>(p & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>((p >> 16) & 0xFF),
          static_cast<int>(p >> 24)};
}

// Lets gtest print an Rgba as (r, g, b, a) when a comparison fails.
void PrintTo(const Rgba& c, std::ostream* out) {
  *out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

void DrawingTest::SetUp() {
  // Each ASSERT here ends SetUp at the first failure and leaves the later members null, which
  // TearDown checks before releasing anything.
  surface = EglOffscreenSurface::create(kSize, kSize);
  ASSERT_TRUE(surface) << "no EGL surfaceless context";
  direct3D = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_TRUE(direct3D);
  // Windowed, 32-bit back buffer with a 16-bit depth buffer, which clear resets together with the
  // target.
  parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.Windowed = 1;
  parameters.EnableAutoDepthStencil = 1;
  parameters.AutoDepthStencilFormat = D3DFMT_D16;
  // The surface is passed where Direct3D takes the focus window.
  ASSERT_EQ(direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, surface.get(),
                                   D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device),
            D3D_OK);
  // Four streams, each with one element at offset 0: position in 0, texture coordinates in 1,
  // normal in 2, colour in 3. Position and normal are read as three floats from the 16-byte slots
  // draw writes.
  const D3DVERTEXELEMENT9 elements[] = {
      {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
      {2, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
      {3, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
      {1, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
      D3DDECL_END()};
  ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
  context = cgCreateContext();
  ASSERT_TRUE(context);
  // Cg has to know the device before compile loads programs onto it.
  cgD3D9SetDevice(device);
  vertexProgram = compile(kVertexSource, cgD3D9GetLatestVertexProfile());
  colourProgram = compile(kColourSource, cgD3D9GetLatestPixelProfile());
  textureProgram = compile(kTextureSource, cgD3D9GetLatestPixelProfile());
  ASSERT_TRUE(vertexProgram && colourProgram && textureProgram);
  // Identity until a test calls setMatrix with rows of its own.
  setMatrix(vertexProgram, kIdentityRows);
}

void DrawingTest::TearDown() {
  // Objects created from the device go first, so the device's own Release can come back with 0.
  if (declaration) declaration->Release();
  cgD3D9SetDevice(nullptr);
  if (context) cgDestroyContext(context);
  if (device) {
    EXPECT_EQ(device->Release(), 0u);
  }
  if (direct3D) direct3D->Release();
  CGerror error;
  cgGetLastErrorString(&error);
}

// Compiles source's main with the profile's optimal options and loads it onto the device. A
// compile failure adds a test failure with the compiler listing and returns null, which SetUp's
// ASSERT then stops on; a failed load is only reported and the program is still returned.
CGprogram DrawingTest::compile(const char* source, CGprofile profile) {
  CGprogram program =
      cgCreateProgram(context, CG_SOURCE, source, profile, "main", cgD3D9GetOptimalOptions(profile));
  if (!program) {
    ADD_FAILURE() << cgGetLastListing(context);
    return nullptr;
  }
  EXPECT_EQ(cgD3D9LoadProgram(program, CG_TRUE, 0), D3D_OK) << cgGetLastListing(context);
  return program;
}

// A program without a ModelViewProj parameter, such as either pixel program, stops the test here.
void DrawingTest::setMatrix(CGprogram program, const float rows[16]) {
  CGparameter parameter = cgGetNamedParameter(program, "ModelViewProj");
  ASSERT_TRUE(parameter);
  EXPECT_EQ(cgD3D9SetUniform(parameter, rows), D3D_OK);
}

// Each draw uses the pair bound last; both pairs share the one vertex program.
void DrawingTest::useColourPrograms() {
  ASSERT_EQ(cgD3D9BindProgram(vertexProgram), D3D_OK);
  ASSERT_EQ(cgD3D9BindProgram(colourProgram), D3D_OK);
}

void DrawingTest::useTexturePrograms() {
  ASSERT_EQ(cgD3D9BindProgram(vertexProgram), D3D_OK);
  ASSERT_EQ(cgD3D9BindProgram(textureProgram), D3D_OK);
}

void DrawingTest::clear(D3DCOLOR colour) {
  // Colour goes to the given value, black and opaque by default, and depth to 1.0, the farthest
  // value.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0), D3D_OK);
}

void DrawingTest::draw(const std::vector<Corner>& corners) {
  const uint32_t count = static_cast<uint32_t>(corners.size());
  // Bytes per corner in streams 0 to 3: four position floats with w 1, two texture floats, four
  // normal floats and a four-byte colour.
  const uint32_t strides[4] = {16, 8, 16, 4};
  IDirect3DVertexBuffer9* buffers[4] = {};
  for (int s = 0; s < 4; ++s) {
    ASSERT_EQ(device->CreateVertexBuffer(count * strides[s], D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED,
                                         &buffers[s], nullptr),
              D3D_OK);
    void* data = nullptr;
    // Offset and size 0 lock the whole buffer.
    ASSERT_EQ(buffers[s]->Lock(0, 0, &data, 0), D3D_OK);
    auto* bytes = static_cast<uint8_t*>(data);
    for (uint32_t i = 0; i < count; ++i) {
      const Corner& c = corners[i];
      // All four sources are built for every corner and source[s] picks the one this stream takes;
      // normals point along -z.
      float position[4] = {c.x, c.y, c.z, 1.0f}, uv[2] = {c.u, c.v}, normal[4] = {0, 0, -1, 0};
      const void* source[4] = {position, uv, normal, &c.colour};
      // For stream 1, corner 2 lands at bytes 16 to 23.
      std::memcpy(bytes + i * strides[s], source[s], strides[s]);
    }
    ASSERT_EQ(buffers[s]->Unlock(), D3D_OK);
  }
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->SetVertexDeclaration(declaration), D3D_OK);
  for (uint32_t s = 0; s < 4; ++s) ASSERT_EQ(device->SetStreamSource(s, buffers[s], 0, strides[s]), D3D_OK);
  // count / 3 triangles, so leftover corners beyond a multiple of three are not drawn.
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, count / 3), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  for (IDirect3DVertexBuffer9* buffer : buffers) buffer->Release();
}

PixelImage DrawingTest::present() {
  // The picture is whatever Present left on the EGL surface, read back afterwards.
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  return surface->readPixels();
}
