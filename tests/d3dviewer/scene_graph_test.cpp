// The scene graph without a device: list links, the update and draw traversals with their world
// matrices and dirty rule, destruction of subtrees, the camera's matrices and the view size.

#include "d3dviewer/renderer/scene_graph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace_node.h"

namespace {

using scenetest::children;
using scenetest::gEvents;
using TraceNode = scenetest::TraceNode<SceneNode>;

// Treats (x, y, z) as a point with w 1, taken as a row vector times m, so the matrix's translation
// applies.
Vec4 transformPoint(const Matrix4& m, float x, float y, float z) {
  return vecMulMatrix({x, y, z, 1}, m);
}

// A tolerance of 1e-4 absorbs the float error of rotations such as a quarter turn.
void expectPoint(const Vec4& p, float x, float y, float z) {
  EXPECT_NEAR(p.x, x, 1e-4f);
  EXPECT_NEAR(p.y, y, 1e-4f);
  EXPECT_NEAR(p.z, z, 1e-4f);
}

// gEvents is cleared before every test, and TearDown removes any global root a test created.
class SceneGraphTest : public ::testing::Test {
 protected:
  void SetUp() override { gEvents.clear(); }
  void TearDown() override { destroyRootNode(); }
};

TEST_F(SceneGraphTest, ConstructionSetsTheInitialFields) {
  CameraNode camera;
  EXPECT_EQ(camera.kind, kCameraNodeKind);
  EXPECT_EQ(camera.parent, nullptr);
  EXPECT_EQ(camera.nextSibling, nullptr);
  EXPECT_EQ(camera.firstChild, nullptr);
  EXPECT_TRUE(camera.visible);
  EXPECT_TRUE(camera.dirty);
  EXPECT_EQ(camera.position.w, 1.0f);
  EXPECT_EQ(camera.scale.x, 1.0f);
  EXPECT_EQ(camera.projection, kPerspectiveProjection);
  EXPECT_EQ(camera.aspect, 1.0f);
  EXPECT_EQ(camera.up.y, 0.1f);
  EXPECT_EQ(camera.up.w, 0.0f);
  EXPECT_EQ(camera.target.x, 0.0f);
  EXPECT_EQ(RootNode().kind, kRootNodeKind);
  // The world matrix must sit on a 16-byte boundary even in a stack object.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&camera.world) % 16, 0u);
}

// Both traversals and destruction go depth first: each node comes before its children, and
// siblings come in the order they were appended.
TEST_F(SceneGraphTest, SiblingsAreUpdatedAndDrawnInAppendOrderEachWithItsSubtree) {
  auto* root = new TraceNode("root");
  auto* a = new TraceNode("a");
  auto* b = new TraceNode("b");
  appendChild(root, a);
  appendChild(root, b);
  appendChild(root, new TraceNode("c"));
  appendChild(a, new TraceNode("a1"));
  appendChild(b, new TraceNode("b1"));
  appendChild(b, new TraceNode("b2"));

  updateTree(root);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"update root", "update a", "update a1", "update b",
                                               "update b1", "update b2", "update c"}));
  gEvents.clear();
  drawSubtree(root);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"draw root", "draw a", "draw a1", "draw b", "draw b1",
                                               "draw b2", "draw c"}));
  gEvents.clear();
  delete root;
  EXPECT_EQ(gEvents, (std::vector<std::string>{"~root", "~a", "~a1", "~b", "~b1", "~b2", "~c"}));
}

TEST_F(SceneGraphTest, WorldIsRotateThenScaleThenTranslateThenParent) {
  RootNode root;
  root.position = {0, 100, 0, 1};
  auto* node = new TraceNode("n");
  node->rotation = {0, 0, 3.14159265f / 2, 1};  // about z: x goes to y
  node->scale = {2, 3, 4, 1};
  node->position = {10, 0, 0, 1};
  appendChild(&root, node);
  updateTree(&root);
  // (1, 0, 0) rotated to (0, 1, 0), scaled to (0, 3, 0), moved to (10, 3, 0), then by the parent.
  expectPoint(transformPoint(node->world, 1, 0, 0), 10, 103, 0);
  expectPoint(transformPoint(node->worldAtUpdate, 1, 0, 0), 10, 103, 0);
  // The root's world is only its own translation.
  expectPoint(transformPoint(root.world, 0, 0, 0), 0, 100, 0);
}

// After the first update clears dirty, later changes to position are ignored, although update
// still runs on each pass, giving two "update n" events.
TEST_F(SceneGraphTest, OnlyTheFirstUpdateComputesTheWorldMatrix) {
  RootNode root;
  auto* node = new TraceNode("n");
  appendChild(&root, node);
  updateTree(&root);
  EXPECT_FALSE(node->dirty);
  node->position = {5, 6, 7, 1};
  root.position = {1, 1, 1, 1};
  updateTree(&root);
  expectPoint(transformPoint(node->world, 0, 0, 0), 0, 0, 0);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"update n", "update n"}));

  // A node appended under an already updated parent starts from that parent's world.
  root.dirty = true;
  // With the root dirty again, its world becomes a translation by (1, 1, 1). The late node maps
  // (1, 0, 0) to (2, 0, 0) by scale, to (2, 0, 10) by position, then to (3, 1, 11) by the root.
  updateTree(&root);
  auto* late = new TraceNode("late");
  late->scale = {2, 2, 2, 1};
  late->position = {0, 0, 10, 1};
  appendChild(&root, late);
  updateTree(&root);
  expectPoint(transformPoint(late->world, 1, 0, 0), 3, 1, 11);
}

TEST_F(SceneGraphTest, DestroyingTheRootDestroysItsChildren) {
  createRootNode();
  auto* camera = new CameraNode();
  appendChild(getRootNode(), camera);
  appendChild(getRootNode(), new TraceNode("instance"));
  destroyRootNode();
  EXPECT_EQ(getRootNode(), nullptr);
  // Only the TraceNode logs its destruction; the camera is destroyed as well but writes no event.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"~instance"}));
  destroyRootNode();  // nothing left to destroy
  EXPECT_EQ(getRootNode(), nullptr);
}

// Deleting a child must remove it from its parent's list, whether it was first or last.
TEST_F(SceneGraphTest, DestroyingAChildTakesItOutOfItsParentsList) {
  RootNode root;
  auto* a = new TraceNode("a");
  auto* b = new TraceNode("b");
  auto* c = new TraceNode("c");
  appendChild(&root, a);
  appendChild(&root, b);
  appendChild(&root, c);
  EXPECT_EQ(b->parent, &root);
  delete a;
  EXPECT_EQ(children(&root), (std::vector<SceneNode*>{b, c}));
  delete c;
  EXPECT_EQ(children(&root), (std::vector<SceneNode*>{b}));
}

// Unlinking a node that is not in the list leaves the list alone. Unlinking keeps the node's
// parent pointer, so a is given a null parent before its delete. Stranger and c are destroyed by
// their roots at the end of the test.
TEST_F(SceneGraphTest, UnlinkChild) {
  RootNode root;
  RootNode other;
  auto* a = new TraceNode("a");
  auto* b = new TraceNode("b");
  auto* c = new TraceNode("c");
  appendChild(&root, a);
  appendChild(&root, b);
  appendChild(&root, c);
  auto* stranger = new TraceNode("stranger");
  appendChild(&other, stranger);

  unlinkChild(&root, stranger);
  EXPECT_EQ(children(&root), (std::vector<SceneNode*>{a, b, c}));

  unlinkChild(&root, b);
  EXPECT_EQ(children(&root), (std::vector<SceneNode*>{a, c}));
  EXPECT_EQ(b->parent, &root);  // left as it was
  delete b;                     // no longer listed: its own unlink changes nothing
  EXPECT_EQ(children(&root), (std::vector<SceneNode*>{a, c}));

  unlinkChild(&root, a);
  EXPECT_EQ(children(&root), (std::vector<SceneNode*>{c}));
  a->parent = nullptr;
  delete a;
}

// Width and height are always stored. The aspect becomes width / height only when there is a
// camera and a height, so 800 / 600 gives 1.3333334f; otherwise the camera keeps 1.0.
TEST_F(SceneGraphTest, SetViewSize) {
  struct Case {
    int32_t width, height;
    bool withCamera;
    float aspect;
  };
  const Case cases[] = {
      {800, 600, true, 1.3333334f},
      {600, 800, true, 0.75f},
      {800, 600, false, 1.0f},
      {800, 0, true, 1.0f},  // no height: the aspect stays
  };
  for (const Case& c : cases) {
    CameraNode camera;
    RenderState state;
    if (c.withCamera) state.camera = &camera;
    setViewSize(&state, c.width, c.height);
    EXPECT_EQ(state.width, c.width);
    EXPECT_EQ(state.height, c.height);
    EXPECT_EQ(camera.aspect, c.aspect) << c.width << " x " << c.height;
  }
}

TEST_F(SceneGraphTest, InitialRenderStateAndClearColour) {
  RenderState state;
  state.width = 5;
  initRenderState(&state);
  EXPECT_EQ(state.width, 0);
  EXPECT_EQ(state.height, 0);
  EXPECT_EQ(state.root, nullptr);
  EXPECT_EQ(state.camera, nullptr);
  // Grey 0.5 times 255 is 127.5, stored as 0x7F, with alpha 0 in the top byte.
  EXPECT_EQ(clearColourToD3dColor(state.clearColour), 0x007F7F7Fu);
  EXPECT_EQ(gRenderState.clearColour[0], 0.5f);

  struct Case {
    float colour[4];
    uint32_t packed;
  };
  // The packed order is A, R, G, B from colour[3], [0], [1], [2]. Values are truncated, not
  // rounded: 0.999 × 255 = 254.7 gives 0xFE, and 0.5 gives 0x7F.
  const Case cases[] = {
      {{1.0f, 0.0f, 0.0f, 1.0f}, 0xFFFF0000u},
      {{0.999f, 0.999f, 0.999f, 0.999f}, 0xFEFEFEFEu},
      {{0.0f, 1.0f, 0.5f, 0.0f}, 0x0000FF7Fu},
  };
  for (const Case& c : cases) EXPECT_EQ(clearColourToD3dColor(c.colour), c.packed);
}

TEST_F(SceneGraphTest, ApplyProjectionPlacesTheEyeAtTargetPlusPosition) {
  CameraNode camera;
  camera.position = {0, 0, 400, 1};
  applyProjection(&camera);
  EXPECT_EQ(gEyePosition[0], 0.0f);
  EXPECT_EQ(gEyePosition[1], 0.0f);
  EXPECT_EQ(gEyePosition[2], 400.0f);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(gWorldMatrix.m[i], gIdentityMatrix.m[i]);
  // The target comes out 400 in front of the eye, the eye at the view origin.
  expectPoint(transformPoint(gViewMatrix, 0, 0, 0), 0, 0, -400);
  expectPoint(transformPoint(gViewMatrix, 0, 0, 400), 0, 0, 0);
  // These two entries fit only a near plane of 10 and a far plane of 10000 in a right-handed
  // projection (10000 / -9990 and 100000 / -9990). m[5] is 1 / tan(22.5°), a 45-degree vertical
  // field of view.
  EXPECT_NEAR(gProjectionMatrix.m[10], -1.001001f, 1e-6f);
  EXPECT_NEAR(gProjectionMatrix.m[14], -10.01001f, 1e-5f);
  EXPECT_NEAR(gProjectionMatrix.m[5], 2.4142137f, 1e-6f);

  camera.target = {10, 20, 30, 0};
  camera.position = {1, 2, 3, 1};
  camera.aspect = 2.0f;
  applyProjection(&camera);
  EXPECT_EQ(gEyePosition[0], 11.0f);
  EXPECT_EQ(gEyePosition[1], 22.0f);
  EXPECT_EQ(gEyePosition[2], 33.0f);
  // m[0] is m[5] divided by the aspect, here 2.
  EXPECT_NEAR(gProjectionMatrix.m[0], 2.4142137f / 2, 1e-6f);
}

TEST_F(SceneGraphTest, CameraSetters) {
  CameraNode camera;
  setCameraTarget(&camera, {1, 2, 3, 1});
  setCameraUp(&camera, {0, 0, 1, 0});
  EXPECT_EQ(camera.target.y, 2.0f);
  EXPECT_EQ(camera.up.z, 1.0f);
}

// After resetCameraControl, placeCamera overwrites the camera's own position with (0, 0, 400), and
// puts up and target back to the defaults the constructor sets.
TEST_F(SceneGraphTest, PlaceCameraAtTheStartValuesGivesTheStartUpCamera) {
  resetCameraControl();
  CameraNode camera;
  camera.position = {1, 2, 3, 1};
  placeCamera(&camera);
  EXPECT_FLOAT_EQ(camera.position.x, 0.0f);
  EXPECT_FLOAT_EQ(camera.position.y, 0.0f);
  EXPECT_FLOAT_EQ(camera.position.z, 400.0f);
  EXPECT_FLOAT_EQ(camera.up.y, 0.1f);
  EXPECT_FLOAT_EQ(camera.target.x, 0.0f);
  placeCamera(nullptr);  // only the orbit matrices are brought up to date
}

}  // namespace
