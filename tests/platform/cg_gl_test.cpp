// The Cg layer's OpenGL side in a compatibility context: programs read the fixed-function
// arrays and track OpenGL's matrices; with the profiles disabled OpenGL draws as before.

#include "platform/cg_gl.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <memory>

#include "drawing.h"

namespace {

// Reading the last error also clears it, so each call reports and resets the state; the fixture
// calls it first to drop anything an earlier test left behind.
CGerror takeError() {
  CGerror error = CG_NO_ERROR;
  cgGetLastErrorString(&error);
  return error;
}

const char* kVertexSource =
    "void main(float4 position : POSITION, float2 uv : TEXCOORD0, float3 normal : NORMAL,\r\n"
    "          out float4 oPosition : POSITION, out float2 oUv : TEXCOORD0, out float3 oNormal : "
    "TEXCOORD1,\r\n"
    "          uniform float4x4 ModelViewProj)\r\n"
    "{\r\n"
    "  oPosition = mul(ModelViewProj, position);\r\n"
    "  oUv = uv;\r\n"
    "  oNormal = normal;\r\n"
    "}\r\n";
const char* kShadedSource =
    "float4 main(float2 uv : TEXCOORD0, float3 normal : TEXCOORD1, uniform float4 lightPosition) : COLOR\r\n"
    "{ return float4(lightPosition.x, normal.y, uv.y, 1); }\r\n";
const char* kTexturedSource =
    "float4 main(float2 uv : TEXCOORD0, uniform float4 lightPosition, uniform sampler2D texture) : COLOR\r\n"
    "{ return tex2D(texture, uv) * lightPosition.w; }\r\n";

class CgGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    takeError();
    // A compatibility profile is needed because the tests draw with glBegin, glNormal3f and the
    // matrix stack, which a core profile lacks.
    surface = EglOffscreenSurface::create(kSize, kSize, GlProfile::Compatibility);
    ASSERT_TRUE(surface) << "no EGL compatibility context";
    context = cgCreateContext();
    vertexProfile = cgGLGetLatestProfile(CG_GL_VERTEX);
    fragmentProfile = cgGLGetLatestProfile(CG_GL_FRAGMENT);
    ASSERT_NE(vertexProfile, CG_PROFILE_UNKNOWN);
    ASSERT_NE(fragmentProfile, CG_PROFILE_UNKNOWN);
    cgGLSetOptimalOptions(vertexProfile);
    cgGLSetOptimalOptions(fragmentProfile);
    // Profile lookup and option setting must leave no error, or later checks would pick up a stale
    // one.
    ASSERT_EQ(takeError(), CG_NO_ERROR);
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kSize, 0, kSize, -1, 1);  // the programs only see this through the tracked matrix
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  void TearDown() override {
    if (context) cgDestroyContext(context);  // with the OpenGL context still current
    // Clears any error the teardown itself raised, so the next test starts from CG_NO_ERROR.
    takeError();
  }

  // Uses EXPECT rather than ASSERT, so a failed compile still returns its null handle; callers
  // assert on the handles before drawing.
  CGprogram load(const char* source, CGprofile profile) {
    CGprogram program = cgCreateProgram(context, CG_SOURCE, source, profile, "main", nullptr);
    EXPECT_TRUE(program) << cgGetLastListing(context);
    cgGLLoadProgram(program);
    EXPECT_EQ(takeError(), CG_NO_ERROR) << cgGetLastListing(context);
    return program;
  }

  // The order in which the viewer binds a part's programs.
  void bind(CGprogram fragment, CGprogram vertex, const float lightPosition[4]) {
    cgGLEnableProfile(fragmentProfile);
    cgGLSetParameter4fv(cgGetNamedParameter(fragment, "lightPosition"), lightPosition);
    cgGLBindProgram(fragment);
    cgGLEnableProfile(vertexProfile);
    // With the identity transform the program receives OpenGL's projection times modelview, so the
    // glOrtho from SetUp maps rectangle corners given in pixels.
    cgGLSetStateMatrixParameter(cgGetNamedParameter(vertex, "ModelViewProj"),
                                CG_GL_MODELVIEW_PROJECTION_MATRIX, CG_GL_MATRIX_IDENTITY);
    cgGLBindProgram(vertex);
    ASSERT_EQ(takeError(), CG_NO_ERROR) << cgGetLastListing(context);
  }

  void unbind() {
    // Disabling both profiles returns OpenGL to fixed function; the first test checks that no
    // program is left current afterwards.
    cgGLDisableProfile(fragmentProfile);
    cgGLDisableProfile(vertexProfile);
  }

  // Every corner gets the same normal and texture coordinate, so the shaded program outputs one
  // flat colour: green 0.5 gives 128 and blue 0.25 gives 64.
  static void rectangle(float left, float bottom, float right, float top) {
    glBegin(GL_QUADS);
    glNormal3f(0.0f, 0.5f, 0.0f);
    glTexCoord2f(0.0f, 0.25f);
    glVertex2f(left, bottom);
    glVertex2f(right, bottom);
    glVertex2f(right, top);
    glVertex2f(left, top);
    glEnd();
  }

  std::unique_ptr<EglOffscreenSurface> surface;
  CGcontext context = nullptr;
  CGprofile vertexProfile = CG_PROFILE_UNKNOWN, fragmentProfile = CG_PROFILE_UNKNOWN;
};

TEST_F(CgGlTest, ProgramsReadTheFixedFunctionArraysAndTrackTheMatrix) {
  CGprogram vertex = load(kVertexSource, vertexProfile);
  CGprogram shaded = load(kShadedSource, fragmentProfile);
  ASSERT_TRUE(vertex && shaded);
  const float light[4] = {0.75f, 0, 0, 1};
  bind(shaded, vertex, light);
  rectangle(32, 0, 64, 64);  // the right half, in the orthographic projection's units
  unbind();

  // Fixed functions again: the colour is OpenGL's current colour.
  glColor3ub(0, 255, 0);
  rectangle(0, 0, 16, 64);
  PixelImage image = surface->readPixels();
  Rgba right = rgbaAt(image, 48, 30);
  // Red is the light's x: 0.75 × 255 ≈ 191. Green and blue come from the rectangle's normal and
  // texture coordinate.
  EXPECT_NEAR(right.r, 191, 1);
  EXPECT_NEAR(right.g, 128, 1);
  EXPECT_NEAR(right.b, 64, 1);
  EXPECT_EQ(rgbaAt(image, 8, 30), (Rgba{0, 255, 0, 255}));
  // Column 24 lies between the two rectangles, so it keeps the black clear colour.
  EXPECT_EQ(rgbaAt(image, 24, 30), (Rgba{0, 0, 0, 255}));
  GLint program = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  EXPECT_EQ(program, 0);
}

TEST_F(CgGlTest, SwitchingFragmentProgramsKeepsEachPairAndItsValues) {
  CGprogram vertex = load(kVertexSource, vertexProfile);
  CGprogram shaded = load(kShadedSource, fragmentProfile);
  CGprogram textured = load(kTexturedSource, fragmentProfile);
  ASSERT_TRUE(vertex && shaded && textured);
  GLuint texture = 0;
  const uint8_t texel[4] = {10, 20, 30, 255};
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  // The default minification filter uses mipmaps, which this single-level texture lacks; without
  // linear filtering OpenGL would treat it as incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);

  const float dim[4] = {0.25f, 0, 0, 1};
  const float full[4] = {0, 0, 0, 1};
  bind(shaded, vertex, dim);
  rectangle(0, 0, 32, 64);
  unbind();
  // The textured program multiplies by the light's w, which is 1 in full, so the texel comes
  // through unchanged.
  bind(textured, vertex, full);
  rectangle(32, 0, 64, 64);
  unbind();
  // Rebinding the first program with the same values must give its colour again: pixel 8, drawn
  // now, and pixel 24, left from the first draw, both read 0.25 × 255 ≈ 64.
  bind(shaded, vertex, dim);
  rectangle(0, 0, 16, 64);
  unbind();

  PixelImage image = surface->readPixels();
  EXPECT_NEAR(rgbaAt(image, 8, 30).r, 64, 1);
  EXPECT_NEAR(rgbaAt(image, 24, 30).r, 64, 1);
  EXPECT_EQ(rgbaAt(image, 48, 30), (Rgba{10, 20, 30, 255}));
  glDeleteTextures(1, &texture);
}

TEST_F(CgGlTest, MisuseSetsErrors) {
  CGprogram vertex = cgCreateProgram(context, CG_SOURCE, kVertexSource, vertexProfile, "main", nullptr);
  ASSERT_TRUE(vertex);
  // The program was created but never loaded, so binding it is refused.
  cgGLBindProgram(vertex);
  EXPECT_EQ(takeError(), CG_PROGRAM_NOT_LOADED_ERROR);
  cgGLEnableProfile(CG_PROFILE_UNKNOWN);
  EXPECT_EQ(takeError(), CG_INVALID_PROFILE_ERROR);
  // CG_GL_VERTEX is not a matrix transform, so it is rejected as an enumerant.
  cgGLSetStateMatrixParameter(cgGetNamedParameter(vertex, "ModelViewProj"), CG_GL_MODELVIEW_PROJECTION_MATRIX,
                              CG_GL_VERTEX);
  EXPECT_EQ(takeError(), CG_INVALID_ENUMERANT_ERROR);
  cgGLSetParameter4fv(nullptr, nullptr);
  EXPECT_EQ(takeError(), CG_INVALID_PARAMETER_HANDLE_ERROR);
}

}  // namespace
