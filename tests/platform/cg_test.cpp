// The Cg layer's core and Direct3D 9 side: programs compiled from text, their parameters, the
// error state, and what they draw.

#include "platform/cg.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "drawing.h"
#include "platform/cg_gl.h"
#include "platform/cg_internal.h"

namespace {

// Reads the last error, which clears it, and returns only its code.
CGerror takeError() {
  CGerror error = CG_NO_ERROR;
  cgGetLastErrorString(&error);
  return error;
}

class CgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    takeError();
    context = cgCreateContext();
    ASSERT_TRUE(context);
  }
  void TearDown() override {
    if (context) cgDestroyContext(context);
    takeError();
  }
  // Every program is compiled from source with entry main; the pixel shader 3.0 profile is the
  // default because most sources here are fragment programs.
  CGprogram make(const char* source, CGprofile profile = CG_PROFILE_PS_3_0, const char** options = nullptr) {
    return cgCreateProgram(context, CG_SOURCE, source, profile, "main", options);
  }
  CGcontext context = nullptr;
};

const char* kLitSource =
    "float4 main(float2 uv0 : TEXCOORD0, float3 position : TEXCOORD1, float3 normal : TEXCOORD2,\r\n"
    "            float4 inColor : COLOR0,\r\n"
    "            uniform float3 lightPosition, uniform float3 eyePosition, uniform float shininess,\r\n"
    "            uniform float3 Kd, uniform sampler2D texture : TEXUNIT0) : COLOR\r\n"
    "{\r\n"
    "  float3 N = normalize(normal);\r\n"
    "  float3 L = normalize(lightPosition - position);\r\n"
    "  float3 H = normalize(L + normalize(eyePosition - position));\r\n"
    "  float d = max(dot(L, N), 0);\r\n"
    "  fixed4 t = tex2D(texture, uv0);\r\n"
    "  return float4(Kd * d * t.rgb * inColor.rgb + pow(max(dot(H, N), 0), shininess), t.a);\r\n"
    "}\r\n";

TEST_F(CgTest, ParametersAreFoundByNameAndAbsentOnesAreNull) {
  CGprogram program = make(kLitSource);
  // Streams the listing so a compile failure shows the compiler's messages.
  ASSERT_TRUE(program) << cgGetLastListing(context);
  EXPECT_EQ(takeError(), CG_NO_ERROR);
  for (const char* name : {"lightPosition", "eyePosition", "shininess", "Kd", "texture"})
    EXPECT_TRUE(cgGetNamedParameter(program, name)) << name;
  // Ks is not declared in this source, and neither is the next name, so both look-ups give null.
  EXPECT_EQ(cgGetNamedParameter(program, "Ks"), nullptr);
  EXPECT_EQ(cgGetNamedParameter(program, "qvcg_texture"), nullptr);
  EXPECT_EQ(takeError(), CG_NO_ERROR);  // an absent name is no error
}

// As in Cg, a uniform the source declares has a handle even when the program never reads it.
TEST_F(CgTest, DeclaredButUnusedUniformsHaveHandlesThatHoldNothing) {
  CGprogram program = make(
      "float4 main(float2 uv0 : TEXCOORD0, uniform float3 Ks, uniform float shininess,\r\n"
      "            uniform float4x4 unusedMatrix, uniform sampler2D texture : TEXUNIT0) : COLOR\r\n"
      "{ return float4(1, 1, 1, 1); }\r\n");
  ASSERT_TRUE(program) << cgGetLastListing(context);
  // Sixteen floats, so the matrix set below reads a whole 4x4; only the first three are non-zero,
  // which is enough for the float3 set.
  const float values[16] = {1, 2, 3};
  for (const char* name : {"Ks", "shininess", "unusedMatrix", "texture"})
    EXPECT_TRUE(cgGetNamedParameter(program, name)) << name;
  cgSetParameter3fv(cgGetNamedParameter(program, "Ks"), values);
  cgSetParameter1f(cgGetNamedParameter(program, "shininess"), 16.0f);
  // A full matrix value is accepted for a matrix uniform even though the program never reads it.
  EXPECT_EQ(cgD3D9SetUniform(cgGetNamedParameter(program, "unusedMatrix"), values), D3D_OK);
  EXPECT_EQ(takeError(), CG_NO_ERROR);
  cgSetParameter1f(cgGetNamedParameter(program, "unusedMatrix"), 1.0f);  // still a matrix
  EXPECT_EQ(takeError(), CG_INVALID_PARAMETER_ERROR);
  EXPECT_EQ(cgGetNamedParameter(program, "Ka"), nullptr);
}

TEST_F(CgTest, SyntaxErrorReportsCompilerErrorWithTheListing) {
  // The return statement lacks its semicolon.
  EXPECT_EQ(make("float4 main() : COLOR { return float4(1, 0, 0, 1) }\r\n"), nullptr);
  CGerror error = CG_NO_ERROR;
  const char* text = cgGetLastErrorString(&error);
  EXPECT_EQ(error, CG_COMPILER_ERROR);
  EXPECT_STRNE(text, "");
  std::string listing = cgGetLastListing(context);
  // The context keeps the compiler's listing of the failure, which names the error.
  EXPECT_NE(listing.find("ERROR"), std::string::npos) << listing;
  // Reading the error clears it.
  EXPECT_EQ(cgGetLastErrorString(&error), std::string());
  EXPECT_EQ(error, CG_NO_ERROR);
}

TEST_F(CgTest, FailuresSetTheirErrors) {
  // Each case pairs a call with the error it must leave. The lambdas capture nothing, so they
  // convert to plain function pointers.
  struct Case {
    const char* what;
    CGprogram (*call)(CGcontext);
    CGerror error;
  } cases[] = {
      {"missing file",
       [](CGcontext c) {
         return cgCreateProgramFromFile(c, CG_SOURCE, "no such file.cg", CG_PROFILE_PS_3_0, "main", nullptr);
       },
       CG_FILE_READ_ERROR},
      {"unknown profile",
       [](CGcontext c) {
         return cgCreateProgram(c, CG_SOURCE, "float4 main() : COLOR { return 1; }", CG_PROFILE_UNKNOWN,
                                "main", nullptr);
       },
       CG_INVALID_PROFILE_ERROR},
      {"unknown option",
       [](CGcontext c) {
         const char* options[] = {"-fancy", nullptr};
         return cgCreateProgram(c, CG_SOURCE, "float4 main() : COLOR { return 1; }", CG_PROFILE_PS_3_0,
                                "main", options);
       },
       CG_COMPILER_ERROR},
      {"entry not in the source",
       [](CGcontext c) {
         return cgCreateProgram(c, CG_SOURCE, "float4 main() : COLOR { return 1; }", CG_PROFILE_PS_3_0,
                                "other", nullptr);
       },
       CG_COMPILER_ERROR},
      {"no context",
       [](CGcontext) {
         // Passes a null context instead of the fixture's.
         return cgCreateProgram(nullptr, CG_SOURCE, "float4 main() : COLOR { return 1; }", CG_PROFILE_PS_3_0,
                                "main", nullptr);
       },
       CG_INVALID_CONTEXT_HANDLE_ERROR},
  };
  for (const Case& c : cases) {
    // Every case returns null and its error is taken at once, so one case's error never shows up
    // in the next.
    EXPECT_EQ(c.call(context), nullptr) << c.what;
    EXPECT_EQ(takeError(), c.error) << c.what;
  }
}

TEST_F(CgTest, ProgramsCompileFromFilesWithDefines) {
  const char* path = "cg_test_program.cg";
  {
    // The block closes the stream, so the text is on disk before the compile reads it.
    std::ofstream file(path, std::ios::binary);
    // SCALE appears only in the source; the -DSCALE=2 option is what lets it compile.
    file << "float4 main(uniform float4 lightPosition) : COLOR { return lightPosition * SCALE; }\r\n";
  }
  const char* options[] = {"-O3", "-DSCALE=2", nullptr};
  CGprogram program = cgCreateProgramFromFile(context, CG_SOURCE, path, CG_PROFILE_GLSLF, "main", options);
  // The file is removed before the assertion, so a failed compile does not leave it behind.
  std::remove(path);
  ASSERT_TRUE(program) << cgGetLastListing(context);
  EXPECT_TRUE(cgGetNamedParameter(program, "lightPosition"));
}

TEST_F(CgTest, DestroyedProgramsAreNoLongerHandles) {
  CGprogram first = make("float4 main() : COLOR { return 1; }");
  CGprogram second = make("float4 main(uniform float shininess) : COLOR { return shininess; }");
  ASSERT_TRUE(first && second);
  CGparameter shininess = cgGetNamedParameter(second, "shininess");
  ASSERT_TRUE(shininess);
  // Only first is destroyed; second and its shininess handle stay usable until the context goes.
  cgDestroyProgram(first);
  EXPECT_EQ(takeError(), CG_NO_ERROR);
  EXPECT_EQ(cgGetNamedParameter(first, "x"), nullptr);
  EXPECT_EQ(takeError(), CG_INVALID_PROGRAM_HANDLE_ERROR);
  // Destroying the context takes the programs still in it.
  cgDestroyContext(context);
  // Cleared so TearDown does not destroy the context a second time.
  context = nullptr;
  cgSetParameter1f(shininess, 1.0f);
  EXPECT_EQ(takeError(), CG_INVALID_PARAMETER_HANDLE_ERROR);
  EXPECT_EQ(cgGetNamedParameter(second, "shininess"), nullptr);
  EXPECT_EQ(takeError(), CG_INVALID_PROGRAM_HANDLE_ERROR);
}

TEST_F(CgTest, EachTranslationIsKeptAndMadeOnceWhileProgramsAreStillNewRecords) {
  // Empties the process-wide cache so the expected counts start from zero whatever earlier tests
  // compiled.
  cgcompile::forgetTranslations();
  const char* source = "float4 main(uniform float4 tint) : COLOR { return tint; }";
  const char* otherEntry = "float4 shade(uniform float4 tint) : COLOR { return tint; }";
  const char* define[] = {"-DX=1", nullptr};
  // The counts show what tells translations apart. A second fragment profile reuses the PS 3.0
  // translation, while new options, a new entry with its source, or another stage each add one, 1
  // to 2 to 3 to 4. The failing source adds none.
  struct Case {
    const char* what;
    const char* source;
    CGprofile profile;
    const char* entry;
    const char** options;
    size_t kept;  // translations after the compile
  } cases[] = {
      {"first", source, CG_PROFILE_PS_3_0, "main", nullptr, 1},
      {"same again", source, CG_PROFILE_PS_3_0, "main", nullptr, 1},
      {"same stage, other fragment profile", source, CG_PROFILE_GLSLF, "main", nullptr, 1},
      {"other options", source, CG_PROFILE_PS_3_0, "main", define, 2},
      {"other entry", otherEntry, CG_PROFILE_PS_3_0, "shade", nullptr, 3},
      {"other stage", "float4 main(float4 p : POSITION) : POSITION { return p; }", CG_PROFILE_VS_3_0, "main",
       nullptr, 4},
      {"a failure is not kept", "float4 main( : COLOR", CG_PROFILE_PS_3_0, "main", nullptr, 4},
  };
  std::vector<CGprogram> made;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CGprogram program = cgCreateProgram(context, CG_SOURCE, c.source, c.profile, c.entry, c.options);
    // Only successful compiles are kept, so six of the seven cases end up here.
    if (program) made.push_back(program);
    EXPECT_EQ(cgcompile::translationCount(), c.kept);
  }
  // The last case failed, so its compiler error is still pending.
  EXPECT_EQ(takeError(), CG_COMPILER_ERROR);
  EXPECT_NE(std::string(cgGetLastListing(context)), "");  // the failure translated again
  ASSERT_EQ(made.size(), 6u);
  // A program made from a kept translation is a record of its own with its own values.
  EXPECT_NE(made[0], made[1]);
  const float red[4] = {1, 0, 0, 1};
  cgGLSetParameter4fv(cgGetNamedParameter(made[0], "tint"), red);
  EXPECT_EQ(takeError(), CG_NO_ERROR);
  // Reaches into the internal record: each program has its own storage of uniform values even when
  // the translation is shared.
  EXPECT_NE(made[0]->shader->values, made[1]->shader->values);
  // Destroying one program leaves the other, built from the same translation, with its parameters.
  cgDestroyProgram(made[0]);
  EXPECT_TRUE(cgGetNamedParameter(made[1], "tint"));
  EXPECT_EQ(takeError(), CG_NO_ERROR);
}

TEST_F(CgTest, ParametersOfTheWrongShapeAreRefused) {
  CGprogram program =
      make("float4 main(uniform float4x4 M, uniform float3 v) : COLOR { return mul(M, v.xyzz); }");
  ASSERT_TRUE(program) << cgGetLastListing(context);
  const float values[16] = {};
  // M is a matrix, so setting it from three floats is refused.
  cgSetParameter3fv(cgGetNamedParameter(program, "M"), values);
  EXPECT_EQ(takeError(), CG_INVALID_PARAMETER_ERROR);
  cgSetParameter3fv(cgGetNamedParameter(program, "v"), values);
  EXPECT_EQ(takeError(), CG_NO_ERROR);
  // The matrix does take a whole 4x4 through the Direct3D 9 call.
  EXPECT_EQ(cgD3D9SetUniform(cgGetNamedParameter(program, "M"), values), D3D_OK);
}

TEST(CgProfileTest, LatestProfilesAndTheirOverride) {
  EXPECT_EQ(cgD3D9GetLatestVertexProfile(), CG_PROFILE_VS_3_0);
  EXPECT_GE(cgD3D9GetLatestPixelProfile(), 6163);  // ps_2_x or later: not a low-end profile
  // The override is process-wide state; the reset below restores the real profiles so later tests
  // are not affected.
  overrideD3D9LatestProfiles(CG_PROFILE_VS_2_0, CG_PROFILE_PS_2_0);
  EXPECT_EQ(cgD3D9GetLatestPixelProfile(), 6162);
  resetD3D9LatestProfiles();
  EXPECT_EQ(cgD3D9GetLatestPixelProfile(), CG_PROFILE_PS_3_0);
  // Optimal options exist for the pixel shader 3.0 profile; their contents are not checked.
  const char** options = cgD3D9GetOptimalOptions(CG_PROFILE_PS_3_0);
  ASSERT_TRUE(options);
  EXPECT_EQ(CG_PROFILE_UNKNOWN, 6145);
}

using CgDrawingTest = DrawingTest;

TEST_F(CgDrawingTest, ParametersSetOnTheProgramReachTheDraw) {
  CGprogram pixel = compile(
      "float4 main(float4 inColor : COLOR0, uniform float3 tint, uniform float level) : COLOR\r\n"
      "{ return float4(tint * level, inColor.a); }\r\n",
      cgD3D9GetLatestPixelProfile());
  ASSERT_TRUE(pixel);
  const float tint[3] = {1.0f, 0.5f, 0.25f};
  // Worked example: tint × level is (0.8, 0.4, 0.2), which becomes 204, 102 and 51 after scaling
  // by 255.
  cgSetParameter3fv(cgGetNamedParameter(pixel, "tint"), tint);
  cgSetParameter1f(cgGetNamedParameter(pixel, "level"), 0.8f);
  EXPECT_EQ(cgGetLastErrorString(nullptr), std::string());
  // The column-vector matrix moves the small quad into the right half, a row per four floats.
  const float rows[16] = {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The matrix adds half of w to x, moving the quad's clip x from -0.25..0.25 to 0.25..0.75 in the
  // right half. Pixel 48 falls inside it, and pixel 32, at clip x 0, falls outside.
  setMatrix(vertexProgram, rows);
  ASSERT_EQ(cgD3D9BindProgram(vertexProgram), D3D_OK);
  ASSERT_EQ(cgD3D9BindProgram(pixel), D3D_OK);
  clear();
  draw(quad(-0.25f, 0.25f, 0.25f, -0.25f, 0.5f, 0xFFFFFFFF));
  PixelImage image = present();
  Rgba inside = rgbaAt(image, 48, 32);
  EXPECT_NEAR(inside.r, 204, 1);
  EXPECT_NEAR(inside.g, 102, 1);
  EXPECT_NEAR(inside.b, 51, 1);
  EXPECT_EQ(rgbaAt(image, 32, 32), (Rgba{0, 0, 0, 255}));

  // A value set after the bind is used by the next draw too.
  cgSetParameter1f(cgGetNamedParameter(pixel, "level"), 0.4f);
  clear();
  draw(quad(-0.25f, 0.25f, 0.25f, -0.25f, 0.5f, 0xFFFFFFFF));
  // Level 0.4 lowers the red: 1 × 0.4 × 255 ≈ 102.
  EXPECT_NEAR(rgbaAt(present(), 48, 32).r, 102, 1);
}

// Stages meet by semantic whatever their order and sizes: a float4 written, a float3 read.
TEST_F(CgDrawingTest, StagesMeetBySemantic) {
  CGprogram vertex = compile(
      "void main(float4 position : POSITION, float4 color : COLOR0,\r\n"
      "          out float4 oColor : COLOR0, out float4 oPosition : POSITION,\r\n"
      "          out float4 oOther : TEXCOORD1, out float4 oWide : TEXCOORD2,\r\n"
      "          uniform float4x4 ModelViewProj)\r\n"
      "{\r\n"
      "  oPosition = mul(ModelViewProj, position);\r\n"
      "  oWide = float4(0.2, 0.4, 0.6, 0.8);\r\n"
      "  oOther = float4(1, 1, 1, 1);\r\n"
      "  oColor = color;\r\n"
      "}\r\n",
      cgD3D9GetLatestVertexProfile());
  CGprogram pixel = compile(
      "float4 main(float3 wide : TEXCOORD2, float4 inColor : COLOR0) : COLOR\r\n"
      "{ return float4(wide, inColor.a); }\r\n",
      cgD3D9GetLatestPixelProfile());
  // The vertex program writes COLOR0 first plus an extra TEXCOORD1 the pixel program never reads.
  // The pixel program lists its inputs in another order, so only semantics can pair them.
  ASSERT_TRUE(vertex && pixel);
  setMatrix(vertex, kIdentityRows);
  ASSERT_EQ(cgD3D9BindProgram(vertex), D3D_OK);
  ASSERT_EQ(cgD3D9BindProgram(pixel), D3D_OK);
  clear();
  draw(quad(-1, 1, 1, -1, 0.5f, 0x80FFFFFF));
  Rgba pixelColour = rgbaAt(present(), 10, 10);
  // The first three components of oWide, 0.2, 0.4 and 0.6, give 51, 102 and 153; alpha 0x80 from
  // the vertex colour gives 128.
  EXPECT_NEAR(pixelColour.r, 51, 1);
  EXPECT_NEAR(pixelColour.g, 102, 1);
  EXPECT_NEAR(pixelColour.b, 153, 1);
  EXPECT_NEAR(pixelColour.a, 128, 1);
}

TEST_F(CgDrawingTest, VertexColoursArriveAsRedGreenBlueAlpha) {
  useColourPrograms();
  clear();
  // D3DCOLOR packs alpha, red, green and blue from the top byte down, so 0x40C08020 is alpha 0x40
  // with red 0xC0, green 0x80 and blue 0x20.
  draw(quad(-1, 1, 1, -1, 0.5f, 0x40C08020));
  EXPECT_EQ(rgbaAt(present(), 10, 10), (Rgba{0xC0, 0x80, 0x20, 0x40}));
}

TEST_F(CgDrawingTest, BindingNeedsALoadedProgram) {
  CGprogram program = cgCreateProgram(context, CG_SOURCE, "float4 main() : COLOR { return 1; }",
                                      CG_PROFILE_PS_3_0, "main", nullptr);
  ASSERT_TRUE(program);
  // The program is created but not loaded, so the bind fails on both sides: in Direct3D's return
  // code and in Cg's error state.
  EXPECT_EQ(cgD3D9BindProgram(program), D3DERR_INVALIDCALL);
  EXPECT_EQ(takeError(), CG_PROGRAM_NOT_LOADED_ERROR);
}

}  // namespace
