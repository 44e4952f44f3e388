// The Cg side of quorvane-gl: the context and profiles, the four programs from the files in the
// working directory with their lifetime, the program each pair of flags picks (read back as
// pixels), and a missing file ending the process through the error check.

#define GL_GLEXT_PROTOTYPES 1
#include "glviewer/renderer/program_sets.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/cg_compiler.h"
#include "platform/cg_internal.h"
#include "platform/egl_surface.h"
#include "platform/system.h"

namespace {

using namespace glviewer;

constexpr int kSize = 32;

class ProgramSetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    surface = EglOffscreenSurface::create(kSize, kSize, GlProfile::Compatibility);
    ASSERT_TRUE(surface) << "no EGL compatibility context";
    installMessageBoxHook([this](const char* text, const char* caption, uint32_t) {
      boxes.push_back(std::string(caption) + ": " + text);
      return IDOK;
    });
    createCgContext();
  }
  void TearDown() override {
    destroyCgContext();
    installMessageBoxHook(nullptr);
  }

  static size_t programsInContext() { return getCgContext()->programs.size(); }

  std::unique_ptr<EglOffscreenSurface> surface;
  std::vector<std::string> boxes;
};

TEST_F(ProgramSetsTest, ContextHasTheLatestProfilesWithoutBoxes) {
  EXPECT_NE(getCgContext(), nullptr);
  EXPECT_EQ(gVertexProfile, cgGLGetLatestProfile(CG_GL_VERTEX));
  EXPECT_EQ(gFragmentProfile, cgGLGetLatestProfile(CG_GL_FRAGMENT));
  EXPECT_NE(gVertexProfile, CG_PROFILE_UNKNOWN);
  EXPECT_NE(gFragmentProfile, CG_PROFILE_UNKNOWN);
  EXPECT_TRUE(boxes.empty()) << boxes[0];
}

TEST_F(ProgramSetsTest, TheFourProgramsLiveFromTheFirstSetToTheLast) {
  cgcompile::forgetTranslations();
  auto records = [] {
    return int(gShadedProgram != nullptr) + int(gNoNormalProgram != nullptr) +
           int(gNoTextureProgram != nullptr) + int(gSharedVertexProgram != nullptr);
  };
  ASSERT_EQ(records(), 0);
  auto first = std::make_unique<ProgramSet>();
  EXPECT_EQ(gProgramSetCount, 1);
  EXPECT_EQ(records(), 4);
  EXPECT_EQ(programsInContext(), 4u);
  EXPECT_EQ(cgcompile::translationCount(), 4u);
  const FragmentProgram* shaded = gShadedProgram.get();
  for (const FragmentProgram* p : {gShadedProgram.get(), gNoNormalProgram.get(), gNoTextureProgram.get()})
    EXPECT_NE(p->lightPositionParam, nullptr);
  EXPECT_NE(gSharedVertexProgram->modelViewProjParam, nullptr);

  auto second = std::make_unique<ProgramSet>();  // compiles nothing
  EXPECT_EQ(gProgramSetCount, 2);
  EXPECT_EQ(programsInContext(), 4u);
  EXPECT_EQ(gShadedProgram.get(), shaded);

  first.reset();
  EXPECT_EQ(records(), 4);
  second.reset();
  EXPECT_EQ(gProgramSetCount, 0);
  EXPECT_EQ(records(), 0);
  EXPECT_EQ(programsInContext(), 0u);

  // The next file's first set compiles again, from the translations kept.
  auto third = std::make_unique<ProgramSet>();
  EXPECT_EQ(records(), 4);
  EXPECT_EQ(programsInContext(), 4u);
  EXPECT_EQ(cgcompile::translationCount(), 4u);
  third.reset();
  EXPECT_TRUE(boxes.empty()) << boxes[0];
}

TEST_F(ProgramSetsTest, EachPairOfFlagsDrawsWithItsFragmentProgram) {
  ProgramSet set;
  GLuint texture = 0;
  const uint8_t texel[4] = {200, 100, 0, 255};
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The light far along z: a normal (0.6, 0, 0.8) takes 0.8 of it.
  gLightPosition[0] = 0.0f;
  gLightPosition[1] = 0.0f;
  gLightPosition[2] = 1000.0f;

  struct Case {
    bool textureOn, useNormals;
    const FragmentProgram* expected;
    int r, g, b;
  } cases[] = {
      {true, true, gShadedProgram.get(), 172, 86, 0},         // textured and lit: 0.3 + 0.7 x 0.8
      {true, false, gNoNormalProgram.get(), 200, 100, 0},     // the texture as it is
      {false, true, gNoTextureProgram.get(), 219, 219, 219},  // lit white
      {false, false, gNoNormalProgram.get(), 200, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "textureOn " << c.textureOn << ", useNormals " << c.useNormals);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    set.bind(c.textureOn, c.useNormals);
    EXPECT_EQ(set.fragmentProgram, c.expected);
    EXPECT_EQ(set.vertexProgram, gSharedVertexProgram.get());
    glBegin(GL_TRIANGLES);
    glNormal3f(0.6f, 0.0f, 0.8f);
    glTexCoord2f(0.5f, 0.5f);
    glVertex3f(-1, -1, 0);
    glVertex3f(3, -1, 0);
    glVertex3f(-1, 3, 0);
    glEnd();
    set.unbind();
    PixelImage image = surface->readPixels();
    uint32_t p = image.at(kSize / 2, kSize / 2);
    EXPECT_NEAR(int(p & 0xFF), c.r, 2);
    EXPECT_NEAR(int(p >> 8 & 0xFF), c.g, 2);
    EXPECT_NEAR(int(p >> 16 & 0xFF), c.b, 2);
    // Between parts OpenGL draws with its fixed functions.
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
  }
  glDeleteTextures(1, &texture);
}

TEST_F(ProgramSetsTest, AMissingFileEndsTheProcessAfterItsBox) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the driver has threads of its own
  installMessageBoxHook(nullptr);                  // the boxes go to standard error
  std::filesystem::path empty =
      std::filesystem::temp_directory_path() / ("qv-no-cg-" + std::to_string(getpid()));
  std::filesystem::create_directories(empty);
  EXPECT_EXIT(
      {
        std::filesystem::current_path(empty);
        ProgramSet set;
      },
      testing::ExitedWithCode(1), "^Error: : Creating program from file: The file could not be read\\.\n$");
  std::filesystem::remove_all(empty);
}

// A fragment program without "lightPosition" fails at its first bind: setting a parameter the
// program does not have is a Cg error like any other, and the check ends the process.
TEST_F(ProgramSetsTest, AProgramWithoutTheLightUniformEndsTheProcessAtItsBind) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  installMessageBoxHook(nullptr);
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qv-unlit-cg-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  for (const char* name : {"simpleFragmentNoNormal.cg", "simpleFragmentNoTexture.cg", "simpleVertex.cg"})
    std::filesystem::copy_file(name, folder / name, std::filesystem::copy_options::overwrite_existing);
  std::FILE* unlit = std::fopen((folder / "simpleFragment.cg").c_str(), "w");
  ASSERT_NE(unlit, nullptr);
  std::fputs(
      "float4 main(float2 uv : TEXCOORD0, uniform sampler2D decal : TEXUNIT0) : COLOR\n"
      "{\n  return tex2D(decal, uv);\n}\n",
      unlit);
  std::fclose(unlit);
  EXPECT_EXIT(
      {
        std::filesystem::current_path(folder);
        ProgramSet set;
        set.bind(false, true);  // the other programs have the uniform
        std::fprintf(stderr, "bound\n");
        set.bind(true, true);
        std::exit(0);
      },
      testing::ExitedWithCode(1), "^bound\nError: : Set light position: .+\n$");
  std::filesystem::remove_all(folder);
}

}  // namespace
