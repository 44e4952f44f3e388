// Whole-pipeline pictures on the offscreen surface: one fixture model of each reader, read,
// instanced, skinned and drawn through the device and the stored programs at a fixed camera,
// against the reference images in tests/golden. A failing comparison leaves the picture and a
// difference image in the working folder. Setting QUORVANE_UPDATE_GOLDEN=1 writes new references.

#include "golden.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "d3dviewer/renderer/device.h"
#include "d3dviewer/renderer/model_instance.h"
#include "d3dviewer/renderer/program_sets.h"
#include "d3dviewer/renderer/scene_graph.h"
#include "fixtures/ff12_writer.h"
#include "fixtures/ffx_writer.h"
#include "fixtures/kh1_writer.h"
#include "fixtures/kh2_writer.h"
#include "formats/ff12/ff12_reader.h"
#include "formats/ffx/ffx_reader.h"
#include "formats/kh1/kh1_model.h"
#include "formats/kh2/kh2_reader.h"
#include "platform/egl_surface.h"

namespace {

constexpr int kSize = 160;
constexpr uint32_t kBackground = 0x7F7F7F;
// A channel may differ by this much, and this share of the pixels by more.
constexpr int kChannelTolerance = 12;
constexpr double kPixelShare = 0.003;
// The largest side of a model's first box, in view units.
constexpr float kModelSize = 60.0f;

std::unique_ptr<Scene> loadFfx() {
  return loadFfxSceneFromMemory(ffxw::sampleFfxModel());
}
std::unique_ptr<Scene> loadKh1() {
  return readMdls(kh1fixture::writeMdls(kh1fixture::sampleModel()));
}
std::unique_ptr<Scene> loadKh2() {
  return loadKh2Scene(writeKh2Model(kh2SampleModel()));
}
std::unique_ptr<Scene> loadFf12() {
  return loadFf12Scene(writeFf12Model(ff12SampleModel()));
}

uint32_t rgb(const PixelImage& image, int x, int y) {
  return image.at(x, y) & 0xFFFFFFu;
}

int channel(uint32_t c, int shift) {
  return static_cast<int>((c >> shift) & 0xFF);
}

// Pixels whose colours differ by more than the tolerance.
int differingPixels(const PixelImage& a, const PixelImage& b) {
  return differingPixels(a, b, kChannelTolerance);
}

bool isRed(uint32_t c) {
  return channel(c, 0) > 200 && channel(c, 8) < 60 && channel(c, 16) < 60;
}

int countPixels(const PixelImage& image, const std::function<bool(int, int)>& test) {
  int count = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) count += test(x, y);
  }
  return count;
}

int modelPixels(const PixelImage& image) {
  return countPixels(image, [&](int x, int y) { return rgb(image, x, y) != kBackground; });
}

class GoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    surface = EglOffscreenSurface::create(kSize, kSize);
    ASSERT_NE(surface, nullptr) << "no EGL offscreen surface";
    startRenderer(surface.get());
    ASSERT_TRUE(gDevice);
    installD3dProgramSets();
    camera = new CameraNode();
    appendChild(&root, camera);
    state.root = &root;
    state.camera = camera;
    setViewSize(&state, kSize, kSize);
    gFrameStep = 0.0f;
  }
  void TearDown() override {
    // The instance and its Scene go before the device.
    while (root.firstChild) delete root.firstChild;
    installProgramSetFactory({});
    stopRenderer();
    gFrameStep = 0.0f;
  }

  // Hangs the Scene under the root as the application does, scales its first pose to a fixed
  // size and frames it from the front.
  ModelInstance* show(std::unique_ptr<Scene> scene) {
    if (!scene) return nullptr;
    auto* instance = new ModelInstance(scene.release());
    appendChild(&root, instance);
    instance->position = gZeroVec4;
    updateScene(&state);
    const float extent = boxExtent(instance->meshSets[instance->currentShape]);
    if (extent > 0.0f) {
      const float s = kModelSize / extent;
      instance->scale = {s, s, s, 1};
      instance->dirty = true;
      instance->poseDirty = true;
      updateScene(&state);
    }
    const MeshSet& set = instance->meshSets[instance->currentShape];
    setCameraTarget(camera, {set.centre[0], set.centre[1], set.centre[2], 0});
    // A little from the right and above, so that no flat fixture is seen edge-on.
    const float distance = 1.1f * kModelSize / std::tan(3.14159265f / 8.0f);
    const float dx = 0.4f, dy = 0.3f, dz = 1.0f;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    camera->position = {distance * dx / length, distance * dy / length, distance * dz / length, 0};
    return instance;
  }

  static float boxExtent(const MeshSet& set) {
    float extent = 0.0f;
    for (int a = 0; a < 3; ++a) extent = std::max(extent, set.boundsMax[a] - set.boundsMin[a]);
    return extent;
  }

  PixelImage render() {
    updateScene(&state);
    renderScene(&state);
    PixelImage image = surface->readPixels();
    // The clear leaves alpha 0; the pictures are compared and stored opaque.
    for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
    return image;
  }

  void compareWithReference(const std::string& name, const PixelImage& image) {
    EXPECT_TRUE(matchesReference(QUORVANE_GOLDEN_DIR, name, image, {kChannelTolerance, kPixelShare}));
  }

  std::unique_ptr<EglOffscreenSurface> surface;
  RootNode root;
  CameraNode* camera = nullptr;
  RenderState state;
};

TEST_F(GoldenTest, EachReadersFixtureMatchesItsReference) {
  struct Case {
    const char* name;
    std::unique_ptr<Scene> (*load)();
    bool plays;  // with the application's first animation
  };
  const Case cases[] = {
      {"ffx_sample", loadFfx, true},
      {"kh1_sample", loadKh1, false},
      {"kh2_sample", loadKh2, false},
      {"ff12_sample", loadFf12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelInstance* instance = show(c.load());
    ASSERT_NE(instance, nullptr);
    setAnimation(instance, 1, 0);
    EXPECT_EQ(instance->playing, c.plays);
    const PixelImage image = render();
    EXPECT_GT(modelPixels(image), 50) << "the model is not in the picture";
    compareWithReference(c.name, image);
    delete instance;
  }
}

TEST_F(GoldenTest, TexturingOffChangesThePicture) {
  ModelInstance* instance = show(loadFfx());
  ASSERT_NE(instance, nullptr);
  const PixelImage textured = render();
  instance->drawFlags &= ~kDrawTexture;
  const PixelImage plain = render();
  EXPECT_GT(differingPixels(textured, plain), 100);
}

TEST_F(GoldenTest, WireframeAddsRedLinesThatStayVisibleOnTheFilledModel) {
  ModelInstance* instance = show(loadFfx());
  ASSERT_NE(instance, nullptr);
  const PixelImage filled = render();
  instance->drawFlags |= kDrawWireframe;
  const PixelImage wired = render();
  const int onModel = countPixels(wired, [&](int x, int y) {
    return isRed(rgb(wired, x, y)) && !isRed(rgb(filled, x, y)) && rgb(filled, x, y) != kBackground;
  });
  EXPECT_GT(onModel, 50);
  // Every slot ends solid, without depth bias.
  uint32_t fill = 0, bias = 1, slope = 1;
  gDevice->GetRenderState(D3DRS_FILLMODE, &fill);
  gDevice->GetRenderState(D3DRS_DEPTHBIAS, &bias);
  gDevice->GetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, &slope);
  EXPECT_EQ(fill, static_cast<uint32_t>(D3DFILL_SOLID));
  EXPECT_EQ(bias, 0u);
  EXPECT_EQ(slope, 0u);
}

TEST_F(GoldenTest, AnAnimatedFfxModelPosesDifferentlyAtTwoTimes) {
  ModelInstance* instance = show(loadFfx());
  ASSERT_NE(instance, nullptr);
  setAnimation(instance, 1, 0);
  ASSERT_TRUE(instance->playing);
  const PixelImage start = render();
  gFrameStep = 0.0f;
  const PixelImage stillStart = render();
  EXPECT_EQ(differingPixels(start, stillStart), 0);
  // The step is applied by one paint and shown by the next.
  gFrameStep = instance->animation->duration() * 0.25f;
  render();
  gFrameStep = 0.0f;
  const PixelImage later = render();
  EXPECT_GT(differingPixels(start, later), 30);
}

// A white unit square facing +z, one slot, drawn with or without culling.
std::unique_ptr<Scene> squareScene(bool twoSided) {
  auto scene = std::make_unique<Scene>();
  scene->bones.reset(1);
  scene->shapes.reset(1);
  Shape& shape = scene->shapes[0];
  shape.drawLists.reset(1);
  shape.drawLists[0].meshIndices.reset(1);
  shape.meshes.reset(1);
  Mesh& mesh = shape.meshes[0];
  const Vec4 corners[4] = {{-10, -10, 0, 1}, {10, -10, 0, 1}, {10, 10, 0, 1}, {-10, 10, 0, 1}};
  mesh.singlePositions.reset(4);
  for (int i = 0; i < 4; ++i) mesh.singlePositions[i] = {i, 0, corners[i]};
  mesh.batches.reset(1);
  Batch& batch = mesh.batches[0];
  batch.triangles.reset(2);
  const int corner[2][3] = {{0, 2, 1}, {0, 3, 2}};
  for (int t = 0; t < 2; ++t) {
    Triangle& tri = batch.triangles[t];
    tri = {};
    for (int c = 0; c < 3; ++c) {
      tri.positions[c] = corner[t][c];
      for (int k = 0; k < 4; ++k) tri.colours[c][k] = 255;
    }
  }
  batch.slots.reset(1);
  batch.slots[0].programSet = makeProgramSet();
  batch.slots[0].twoSided = twoSided;
  return scene;
}

TEST_F(GoldenTest, ATwoSidedBatchShowsBothFaces) {
  for (bool twoSided : {false, true}) {
    SCOPED_TRACE(twoSided ? "two-sided" : "one-sided");
    ModelInstance* instance = show(squareScene(twoSided));
    ASSERT_NE(instance, nullptr);
    instance->drawFlags &= ~kDrawTexture;
    int shown[2];
    for (int side = 0; side < 2; ++side) {
      instance->rotation = {0, side ? 3.14159265f : 0.0f, 0, 0};
      instance->dirty = true;
      instance->poseDirty = true;
      render();  // poses the turned square
      const PixelImage image = render();
      shown[side] = countPixels(image, [&](int x, int y) { return rgb(image, x, y) == 0xFFFFFFu; });
    }
    if (twoSided) {
      EXPECT_GT(shown[0], 500);
      EXPECT_GT(shown[1], 500);
    } else {
      EXPECT_EQ((shown[0] > 500) + (shown[1] > 500), 1) << shown[0] << " " << shown[1];
      EXPECT_EQ(std::min(shown[0], shown[1]), 0);
    }
    delete instance;
  }
}

}  // namespace
