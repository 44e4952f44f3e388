// The renderer drawn headless in an EGL compatibility context: the fixtures' pictures with each
// draw flag against stored references, and the rules of a part's draw on small scenes built by
// hand (program choice, texture lookup, passes, culling, the normal buffers, the projection).
// A failing picture leaves the picture and a difference image in the working folder; setting
// QUORVANE_UPDATE_GOLDEN=1 writes new references.

#define GL_GLEXT_PROTOTYPES 1
#include "glviewer/renderer/renderer.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/ffx_writer.h"
#include "fixtures/kh1_writer.h"
#include "glviewer/model/ffx_reader.h"
#include "glviewer/model/kh1_reader.h"
#include "glviewer/renderer/program_sets.h"
#include "glviewer/renderer/vertex_streams.h"
#include "golden.h"
#include "platform/egl_surface.h"

namespace glviewer {
namespace {

constexpr int kSize = 160;
constexpr uint32_t kBackground = 0x808080;  // the clear colour (0.5, 0.5, 0.5)

uint32_t rgb(const PixelImage& image, int x, int y) {
  return image.at(x, y) & 0xFFFFFFu;
}

int countPixels(const PixelImage& image, const std::function<bool(uint32_t)>& test) {
  int count = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) count += test(rgb(image, x, y));
  return count;
}

int channel(uint32_t c, int shift) {
  return static_cast<int>((c >> shift) & 0xFF);
}

// One quad of a hand-built scene, in view units of the orthographic camera (-400 to 400).
struct Quad {
  float left, bottom, right, top, z;
  bool clockwise = true;  // as seen from the camera: a front face
  bool lit = false, twoSided = false, secondPass = false;
  int32_t textureIndex = 0;
};

// A Scene of one root bone and one Mesh with a Batch per quad, and one 1 x 1 texture per colour
// (0xAABBGGRR). Lit quads carry the normal (0, 0, 1) when withNormals.
std::unique_ptr<Scene> quadScene(const std::vector<Quad>& quads, const std::vector<uint32_t>& colours,
                                 bool withNormals = true) {
  auto scene = std::make_unique<Scene>();
  scene->bones.reset(1);
  scene->textures.reset(static_cast<int32_t>(colours.size()));
  for (size_t i = 0; i < colours.size(); ++i) {
    Texture& texture = scene->textures[i];
    texture.width = texture.height = 1;
    texture.pixels.reset(4);
    std::memcpy(texture.pixels.data(), &colours[i], 4);
  }
  scene->meshSets.reset(1);
  newMeshArray(1, &scene->meshSets[0]);
  Mesh& mesh = scene->meshSets[0].meshes[0];
  const int32_t n = static_cast<int32_t>(quads.size());
  mesh.singlePositions.reset(4 * n);
  if (withNormals) {
    mesh.singleNormals.reset(1);
    mesh.singleNormals[0] = {0, 0, {0, 0, 1}};
  }
  newBatchArray(n, &mesh);
  for (int32_t q = 0; q < n; ++q) {
    const Quad& quad = quads[q];
    const Vec3 corners[4] = {{quad.left, quad.top, quad.z},
                             {quad.right, quad.top, quad.z},
                             {quad.right, quad.bottom, quad.z},
                             {quad.left, quad.bottom, quad.z}};
    for (int c = 0; c < 4; ++c) mesh.singlePositions[4 * q + c] = {4 * q + c, 0, corners[c]};
    Batch& batch = mesh.batches[q];
    batch.programSet = makeProgramSet();
    batch.lit = quad.lit;
    batch.twoSided = quad.twoSided;
    batch.secondPass = quad.secondPass;
    batch.textureIndex = quad.textureIndex;
    batch.triangles.reset(2);
    // Clockwise on screen: top left, top right, bottom right, then top left, bottom right, bottom left.
    const int32_t order[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int t = 0; t < 2; ++t) {
      Triangle& triangle = batch.triangles[t];
      for (int j = 0; j < 3; ++j) {
        const int corner = order[t][quad.clockwise ? j : 2 - j];
        triangle.positions[j] = 4 * q + corner;
        triangle.normals[j] = 0;
        triangle.u[j] = triangle.v[j] = 0.5f;
      }
    }
  }
  return scene;
}

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    surface = EglOffscreenSurface::create(kSize, kSize, GlProfile::Compatibility);
    ASSERT_TRUE(surface) << "no EGL compatibility context";
    createCgContext();
    installGlProgramSets();
    camera = new CameraNode();
    appendChild(camera, &root);
    state.root = &root;
    state.camera = camera;
    setViewSize(&state, kSize, kSize);
    gFrameStep = 0.0f;
  }
  void TearDown() override {
    delete instance;  // before its Scene, whose ProgramSets go with it
    instance = nullptr;
    scene.reset();
    delete camera;
    installProgramSetFactory({});
    destroyCgContext();
  }

  // Hangs the Scene under the root as the application does.
  void show(std::unique_ptr<Scene> loaded) {
    ASSERT_TRUE(loaded);
    scene = std::move(loaded);
    gCurrentScene = scene.get();
    instance = new ModelInstance();
    appendChild(instance, &root);
    playDefaultAnimation();
  }

  // The orthographic camera straight in front of the z = 0 plane.
  void frontOrthographic() {
    camera->projection = 0;
    camera->target = {0, 0, 0};
    camera->position = {0, 0, 400};
  }

  // The perspective camera a little from the right and above, framing the first pose.
  void frameModel() {
    renderScene(&state);  // poses and skins
    const MeshSet& set = instance->meshSets[0];
    float extent = 0;
    extent = std::max({set.boundsMax.x - set.boundsMin.x, set.boundsMax.y - set.boundsMin.y,
                       set.boundsMax.z - set.boundsMin.z});
    ASSERT_GT(extent, 0.0f);
    const float distance = 1.2f * extent / std::tan(3.14159265f / 8.0f);
    const float dx = 0.4f, dy = 0.3f, dz = 1.0f, length = std::sqrt(dx * dx + dy * dy + dz * dz);
    camera->target = set.centre;
    camera->position = {distance * dx / length, distance * dy / length, distance * dz / length};
  }

  PixelImage render() {
    renderScene(&state);
    PixelImage image = surface->readPixels();
    for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;  // compared and kept opaque
    return image;
  }

  std::unique_ptr<EglOffscreenSurface> surface;
  RootNode root;
  CameraNode* camera = nullptr;
  RenderState state;
  std::unique_ptr<Scene> scene;
  ModelInstance* instance = nullptr;
};

TEST_F(RendererTest, TheFixturesMatchTheirReferencesWithEachFlag) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<Scene>()> load;
    int32_t set, clear;  // draw flags on top of the start value
  } cases[] = {
      {"gl_ffx_sample", [] { return loadFfxSceneFromMemory(ffxw::sampleFfxModel()); }, 0, 0},
      {"gl_ffx_untextured", [] { return loadFfxSceneFromMemory(ffxw::sampleFfxModel()); }, 0, kDrawTexture},
      {"gl_ffx_flat", [] { return loadFfxSceneFromMemory(ffxw::sampleFfxModel()); }, kDrawFlat, 0},
      {"gl_ffx_wireframe", [] { return loadFfxSceneFromMemory(ffxw::sampleFfxModel()); }, kDrawWireframe, 0},
      {"gl_ffx_bones", [] { return loadFfxSceneFromMemory(ffxw::sampleFfxModel()); }, kDrawBones, 0},
      {"gl_kh1_sample", [] { return readMdls(kh1fixture::writeMdls(kh1fixture::sampleModel())); }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.load());
    frameModel();
    instance->drawFlags = (instance->drawFlags | c.set) & ~c.clear;
    instance->skinDirty = true;  // as the flat tool does
    const PixelImage image = render();
    EXPECT_GT(countPixels(image, [](uint32_t p) { return p != kBackground; }), 50)
        << "no model in the picture";
    EXPECT_TRUE(matchesReference(QUORVANE_GOLDEN_DIR, c.name, image));
    delete instance;
    instance = nullptr;
    scene.reset();
  }
}

TEST_F(RendererTest, TheWireframeDrawsLightRedLinesOverEveryPart) {
  show(loadFfxSceneFromMemory(ffxw::sampleFfxModel()));
  frameModel();
  auto lineColour = [](uint32_t p) {
    return channel(p, 0) > 230 && std::abs(channel(p, 8) - 128) < 16 && std::abs(channel(p, 16) - 128) < 16;
  };
  const int before = countPixels(render(), lineColour);
  instance->drawFlags |= kDrawWireframe;
  const int after = countPixels(render(), lineColour);
  EXPECT_GT(after, before + 100);
  // The filled draw ends the frame in fill mode.
  GLint modes[2] = {};
  glGetIntegerv(GL_POLYGON_MODE, modes);
  EXPECT_EQ(modes[0], GL_FILL);
}

TEST_F(RendererTest, BonesAreDrawnOverTheMeshAndRootsGetNothing) {
  show(loadFfxSceneFromMemory(ffxw::sampleFfxModel()));
  frameModel();
  auto magenta = [](uint32_t p) { return p == 0xFF00FFu; };
  auto green = [](uint32_t p) { return p == 0x00FF00u; };
  EXPECT_EQ(countPixels(render(), magenta), 0);
  instance->drawFlags |= kDrawBones;
  const PixelImage image = render();
  EXPECT_GT(countPixels(image, magenta), 10);
  EXPECT_GT(countPixels(image, green), 0);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(RendererTest, NormalLinesStartAtEachCornerOfAPartWithNormals) {
  // A lit quad seen edge-on from close by one corner, whose normal (0, 0, 1) stands out of it.
  show(quadScene({{-300, -300, 300, 300, 0, true, true, true}}, {0xFF808080}));
  camera->target = {-300, 300, 0.5f};
  camera->position = {-4, 0, 0};
  auto lineColour = [](uint32_t p) { return p == 0x80FF00u; };
  EXPECT_EQ(countPixels(render(), lineColour), 0);
  instance->drawFlags |= kDrawNormals;
  EXPECT_GT(countPixels(render(), lineColour), 0);
}

TEST_F(RendererTest, EachPartGetsTheProgramItsFlagsAndBatchAsk) {
  // Batch 0 lit, batch 1 not.
  show(
      quadScene({{-300, -300, -20, 300, 0, true, true}, {20, -300, 300, 300, 0, true, false}}, {0xFF0000C0}));
  frontOrthographic();
  struct Case {
    int32_t flags;
    const FragmentProgram* lit;
    const FragmentProgram* unlit;
  } cases[] = {
      {kDrawTexture, gShadedProgram.get(), gNoNormalProgram.get()},
      {kDrawTexture | kDrawFlat, gShadedProgram.get(), gShadedProgram.get()},
      {0, gNoTextureProgram.get(), gNoTextureProgram.get()},  // texturing off: whatever `lit` says
      {kDrawFlat, gNoTextureProgram.get(), gNoTextureProgram.get()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    instance->drawFlags = c.flags;
    instance->skinDirty = true;
    render();
    MeshPart* parts = instance->meshSets[0].skinnedMeshes[0].parts.data();
    const auto* litSet = static_cast<const ProgramSet*>(parts[0].material->programSet);
    const auto* unlitSet = static_cast<const ProgramSet*>(parts[1].material->programSet);
    EXPECT_EQ(litSet->fragmentProgram, c.lit);
    EXPECT_EQ(unlitSet->fragmentProgram, c.unlit);
    EXPECT_EQ(parts[0].material->textureOn, bool(c.flags & kDrawTexture));
    EXPECT_EQ(instance->drawFlags, c.flags);  // a part leaves the flags as they were
  }
}

TEST_F(RendererTest, ATextureIndexOutsideTheScenesTexturesBindsNoTexture) {
  show(quadScene({{-300, -300, -20, 300, 0, true, false, false, false, 0},
                  {20, -300, 300, 300, 0, true, false, false, false, 1},
                  {-10, -10, 10, 10, 0, true, false, false, false, -1}},
                 {0xFF0000FF}));
  frontOrthographic();
  const PixelImage image = render();
  MeshPart* parts = instance->meshSets[0].skinnedMeshes[0].parts.data();
  EXPECT_EQ(parts[0].material->texture, scene->textureNames[0]);
  EXPECT_NE(parts[0].material->texture, 0u);
  EXPECT_EQ(parts[1].material->texture, 0u);
  EXPECT_EQ(parts[2].material->texture, 0u);
  EXPECT_EQ(rgb(image, kSize / 4, kSize / 2), 0x0000FFu);  // the red texture
}

TEST_F(RendererTest, SecondPassPartsComeAfterTheOthersAndCullingFollowsEachBatch) {
  // Two quads over the same square at the same depth: the one drawn last shows. The second-pass
  // one comes first in the Mesh. A counter-clockwise quad shows only when two-sided.
  show(quadScene({{-300, -300, 0, 300, 0, true, false, false, true, 0},
                  {-300, -300, 0, 300, 0, true, false, false, false, 1},
                  {100, -300, 200, 300, 0, false, false, false, false, 0},
                  {250, -300, 350, 300, 0, false, false, true, false, 0}},
                 {0xFF0000FF, 0xFF00FF00}));
  frontOrthographic();
  instance->drawFlags = kDrawTexture;
  const PixelImage image = render();
  EXPECT_EQ(rgb(image, kSize / 4, kSize / 2), 0x0000FFu);                        // second pass over first
  EXPECT_EQ(rgb(image, kSize / 2 + kSize * 150 / 800, kSize / 2), kBackground);  // culled
  EXPECT_EQ(rgb(image, kSize / 2 + kSize * 300 / 800, kSize / 2), 0x0000FFu);    // two-sided
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE)) << "the next part enables culling again";
}

TEST_F(RendererTest, TheNormalBufferOfAnUnlitSmoothPartIsNeverWritten) {
  struct Case {
    const char* what;
    bool withNormals;
    int32_t flags;
    bool written;
  } cases[] = {
      {"no normals, smooth", false, kDrawTexture, false},
      {"no normals, flat", false, kDrawTexture | kDrawFlat, true},
      {"normals, smooth", true, kDrawTexture, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    show(quadScene({{-300, -300, 300, 300, 0}}, {0xFF808080}, c.withNormals));
    frontOrthographic();
    instance->drawFlags = c.flags;
    const VertexStreams* streams = instance->meshSets[0].skinnedMeshes[0].parts[0].streams.get();
    const std::vector<float> sentinel(18, 7.0f);
    glBindBuffer(GL_ARRAY_BUFFER, streams->buffers[2]);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sentinel.size() * sizeof(float), sentinel.data());
    render();
    std::vector<float> normals(18), positions(18);
    glBindBuffer(GL_ARRAY_BUFFER, streams->buffers[2]);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, normals.size() * sizeof(float), normals.data());
    glBindBuffer(GL_ARRAY_BUFFER, streams->buffers[0]);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, positions.size() * sizeof(float), positions.data());
    EXPECT_EQ(normals != sentinel, c.written);
    EXPECT_EQ(positions[0], -300.0f);  // the first corner, top left
    EXPECT_EQ(positions[1], 300.0f);
    if (c.flags & kDrawFlat) {
      // (P2 - P0) x (P1 - P0) of a clockwise front face: towards the viewer, twice the area long.
      EXPECT_EQ(normals[0], 0.0f);
      EXPECT_EQ(normals[1], 0.0f);
      EXPECT_FLOAT_EQ(normals[2], 600.0f * 600.0f);
      EXPECT_EQ(normals[5], normals[2]);
    }
    delete instance;
    instance = nullptr;
    scene.reset();
  }
}

TEST_F(RendererTest, ABufferThatCannotBeMappedIsSkippedForThatFill) {
  show(quadScene({{-300, -300, 300, 300, 0}}, {0xFF808080}));
  frontOrthographic();
  const VertexStreams* streams = instance->meshSets[0].skinnedMeshes[0].parts[0].streams.get();
  // Mapped already, the position buffer cannot be mapped again.
  glBindBuffer(GL_ARRAY_BUFFER, streams->buffers[0]);
  ASSERT_NE(glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY), nullptr);
  renderScene(&state);
  glBindBuffer(GL_ARRAY_BUFFER, streams->buffers[0]);
  EXPECT_TRUE(glUnmapBuffer(GL_ARRAY_BUFFER));
  std::vector<float> uv(12);
  glBindBuffer(GL_ARRAY_BUFFER, streams->buffers[1]);
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, uv.size() * sizeof(float), uv.data());
  EXPECT_EQ(uv, std::vector<float>(12, 0.5f));  // the other buffers are filled as ever
  while (glGetError() != GL_NO_ERROR) {
  }
  // The next fill writes it.
  instance->skinDirty = true;
  const PixelImage image = render();
  EXPECT_EQ(rgb(image, kSize / 2, kSize / 2), 0x808080u);
  std::vector<float> positions(3);
  glBindBuffer(GL_ARRAY_BUFFER, streams->buffers[0]);
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, positions.size() * sizeof(float), positions.data());
  EXPECT_EQ(positions, (std::vector<float>{-300, 300, 0}));
}

TEST_F(RendererTest, CornersWhoseIndicesLieOutsideTheSkinnedValuesGetZeros) {
  auto built = quadScene({{-300, -300, 300, 300, 0, true, true}}, {0xFF808080});
  Triangle& first = built->meshSets[0].meshes[0].batches[0].triangles[0];
  first.positions[1] = 4;  // the mesh has positions 0 to 3
  first.normals[2] = -1;
  show(std::move(built));
  frontOrthographic();
  render();
  const VertexStreams* streams = instance->meshSets[0].skinnedMeshes[0].parts[0].streams.get();
  std::vector<float> positions(9), normals(9);
  glBindBuffer(GL_ARRAY_BUFFER, streams->buffers[0]);
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, positions.size() * sizeof(float), positions.data());
  glBindBuffer(GL_ARRAY_BUFFER, streams->buffers[2]);
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, normals.size() * sizeof(float), normals.data());
  EXPECT_EQ(positions, (std::vector<float>{-300, 300, 0, 0, 0, 0, 300, -300, 0}));
  EXPECT_EQ(normals, (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 0}));
}

TEST_F(RendererTest, TexturesAreUploadedOnceOverSeveralFrames) {
  show(quadScene({{-300, -300, 300, 300, 0}}, {0xFF0000FF}));
  frontOrthographic();
  instance->drawFlags = kDrawTexture;
  render();
  ASSERT_TRUE(scene->texturesUploaded);
  const uint32_t name = scene->textureNames[0];
  EXPECT_TRUE(glIsTexture(name));
  EXPECT_EQ(scene->meshSets[0].textureNames, scene->textureNames.data());
  // New texels in the Scene would show if the texture were made again.
  const uint32_t green = 0xFF00FF00;
  std::memcpy(scene->textures[0].pixels.data(), &green, 4);
  for (int frame = 0; frame < 3; ++frame) {
    const PixelImage image = render();
    EXPECT_EQ(rgb(image, kSize / 2, kSize / 2), 0x0000FFu);
  }
  EXPECT_EQ(scene->textureNames[0], name);
}

TEST_F(RendererTest, OrthographicProjectionSpansFourHundredTimesTheAspect) {
  frontOrthographic();
  camera->aspect = 2.0f;
  applyProjection(camera);
  float applied[16], expected[16];
  glGetFloatv(GL_PROJECTION_MATRIX, applied);
  glLoadIdentity();
  glOrtho(-800, 800, -400, 400, 1, 1000);
  gluLookAt(0, 0, 400, 0, 0, 0, 0, 0.1, 0);
  glGetFloatv(GL_PROJECTION_MATRIX, expected);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(applied[i], expected[i]) << i;
  EXPECT_FLOAT_EQ(applied[0], 1.0f / 800.0f);
  const float light[4] = {0, 0, 400, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(gLightPosition[i], light[i]);
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_PROJECTION);
}

TEST_F(RendererTest, ViewSizeSetsTheAspectUnlessTheViewHasNoHeight) {
  setViewSize(&state, 300, 200);
  EXPECT_FLOAT_EQ(camera->aspect, 1.5f);
  setViewSize(&state, 300, 0);
  EXPECT_FLOAT_EQ(camera->aspect, 1.5f);
  EXPECT_EQ(state.height, 0);
  RenderState fresh;
  EXPECT_EQ(fresh.clearColour[0], 0.5f);
  EXPECT_EQ(fresh.clearColour[3], 0.0f);
  setViewSize(&fresh, 10, 10);  // no camera yet
  EXPECT_EQ(fresh.width, 10);
}

TEST_F(RendererTest, AFrameWithoutAModelShowsOnlyTheClearColour) {
  const PixelImage image = render();
  EXPECT_EQ(countPixels(image, [](uint32_t p) { return p != kBackground; }), 0);
}

}  // namespace
}  // namespace glviewer
