// The OpenGL edition's scene graph without a renderer: list links, the update and draw passes
// with their world matrices and dirty rule, destruction of subtrees, and the camera.

#include "glviewer/renderer/scene_graph.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "trace_node.h"

namespace glviewer {
namespace {

using scenetest::children;
using scenetest::gEvents;
using TraceNode = scenetest::TraceNode<SceneNode>;

class GlSceneGraph : public ::testing::Test {
 protected:
  // TraceNode appends to the shared gEvents list, so each test starts from an empty list and
  // compares only the events it caused.
  void SetUp() override { gEvents.clear(); }
};

TEST_F(GlSceneGraph, NodesStartAsTheirKindSays) {
  RootNode root;
  EXPECT_EQ(root.kind, kRootNodeKind);
  EXPECT_TRUE(root.visible);
  EXPECT_TRUE(root.dirty);
  EXPECT_EQ(root.scale.x, 1.0f);
  EXPECT_EQ(root.world.m[15], 1.0f);
  EXPECT_EQ(root.parent, nullptr);
  CameraNode camera;
  EXPECT_EQ(camera.kind, kCameraNodeKind);
  EXPECT_EQ(camera.projection, kPerspectiveProjection);
  EXPECT_EQ(camera.aspect, 1.0f);
  EXPECT_EQ(camera.up.y, 0.1f);
  EXPECT_EQ(camera.target.z, 0.0f);
}

TEST_F(GlSceneGraph, AppendAndUnlinkKeepTheListInOrder) {
  RootNode root;
  auto* a = new TraceNode("a");
  auto* b = new TraceNode("b");
  auto* c = new TraceNode("c");
  appendChild(a, &root);  // into an empty list
  EXPECT_EQ(root.firstChild, a);
  EXPECT_EQ(a->parent, &root);
  appendChild(b, &root);
  appendChild(c, &root);
  EXPECT_EQ(children(&root), (std::vector<SceneNode*>{a, b, c}));

  TraceNode stranger("stranger");
  unlinkChild(&root, &stranger);  // not a child: nothing changes
  EXPECT_EQ(children(&root), (std::vector<SceneNode*>{a, b, c}));
  unlinkChild(&root, b);
  EXPECT_EQ(children(&root), (std::vector<SceneNode*>{a, c}));
  // Unlinking removes b from the list but does not clear its parent field.
  EXPECT_EQ(b->parent, &root);  // left as it was
  b->parent = nullptr;
  delete b;
}

TEST_F(GlSceneGraph, UpdatePassesWorldDownAndEachNodeUpdatesBeforeItsChildren) {
  RootNode root;
  root.position = {0, 10, 0};
  auto* parent = new TraceNode("parent");
  parent->position = {5, 0, 0};
  parent->rotation = {0, 0, std::numbers::pi_v<float> / 2};
  appendChild(parent, &root);
  auto* child = new TraceNode("child");
  child->position = {1, 0, 0};
  appendChild(child, parent);
  auto* sibling = new TraceNode("sibling");
  appendChild(sibling, &root);

  updateTree(&root);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"update parent", "update child", "update sibling"}));
  // The child's offset turns with its parent: (5, 10, 0) + Rz(pi/2) (1, 0, 0).
  const Vec3 at = transformPoint(child->worldAtUpdate, gZeroVec3);
  // The turned offset is (0, 1, 0), so x stays 5 and y becomes 10 + 1. NEAR is used because the
  // float pi/2 does not make the cosine exactly 0.
  EXPECT_NEAR(at.x, 5.0f, 1e-5f);
  EXPECT_NEAR(at.y, 11.0f, 1e-5f);
  gEvents.clear();
  drawSubtree(&root);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"draw parent", "draw child", "draw sibling"}));
}

TEST_F(GlSceneGraph, ACleanNodeKeepsItsWorldWhenItsParentMoves) {
  RootNode root;
  auto* parent = new TraceNode("parent");
  auto* child = new TraceNode("child");
  appendChild(parent, &root);
  appendChild(child, parent);
  updateTree(&root);
  EXPECT_FALSE(child->dirty);
  parent->position = {3, 0, 0};
  // Changing the position alone does not mark the node, so the test sets dirty itself.
  parent->dirty = true;
  updateTree(&root);
  EXPECT_EQ(parent->world.m[12], 3.0f);
  EXPECT_EQ(child->world.m[12], 0.0f);  // only the first pass that reached it computed it
  // Once the child is marked, the next pass multiplies in the parent's translation of 3.
  child->dirty = true;
  updateTree(&root);
  EXPECT_EQ(child->world.m[12], 3.0f);
}

TEST_F(GlSceneGraph, DestroyingANodeDeletesItsChildrenInListOrder) {
  {
    RootNode root;
    // A CameraNode logs nothing, so its destruction leaves no event, but it is still a child that
    // gets deleted.
    auto* camera = new CameraNode;
    appendChild(camera, &root);
    auto* first = new TraceNode("first");
    appendChild(first, &root);
    appendChild(new TraceNode("grandchild"), first);
    appendChild(new TraceNode("second"), &root);
  }
  // TraceNode's destructor logs before the base part deletes the children. That is why "~first"
  // comes before "~grandchild", and the whole subtree of first comes before "~second".
  EXPECT_EQ(gEvents, (std::vector<std::string>{"~first", "~grandchild", "~second"}));

  // A child destroyed on its own leaves its parent's list.
  RootNode root;
  auto* a = new TraceNode("a");
  auto* b = new TraceNode("b");
  appendChild(a, &root);
  appendChild(b, &root);
  delete a;
  EXPECT_EQ(children(&root), (std::vector<SceneNode*>{b}));
}

TEST_F(GlSceneGraph, CameraSettersReachTheProgramsCamera) {
  setCameraTarget({1, 2, 3});  // no camera yet: nothing to set
  CameraNode camera;
  // setCameraTarget and setCameraUp act on gCamera, while setCameraAspect takes its camera as an
  // argument.
  gCamera = &camera;
  setCameraTarget({1, 2, 3});
  setCameraUp({0, 0, 1});
  setCameraAspect(&camera, 2.0f);
  EXPECT_EQ(camera.target.y, 2.0f);
  EXPECT_EQ(camera.up.z, 1.0f);
  EXPECT_EQ(camera.aspect, 2.0f);
  // Resetting the pointer keeps later code from reaching this stack camera after it is gone.
  gCamera = nullptr;
}

}  // namespace
}  // namespace glviewer
