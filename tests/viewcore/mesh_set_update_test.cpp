// The shared mesh-set update and mesh-set array deletion over stand-in records of both forms a
// viewer uses for its boxes: three floats and a vector with x, y and z.

#include "viewcore/mesh_set_update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/array.h"

namespace {

// The vector box form with named axes; float[3] is the other form.
struct Xyz {
  float x = 0, y = 0, z = 0;
};

// Records each per-mesh update so the order of updateMeshSet's calls can be checked; it is cleared
// by the test that reads it.
std::vector<std::string> gCalls;

// The box forms: quorvane holds three floats, the OpenGL edition a three-float vector.
template <class Box>
struct StandInMesh {
  std::string name;
  std::vector<Xyz> points;
  // Each box starts zeroed, and only the update function fills it.
  Box boundsMin{}, boundsMax{}, centre{};
};

template <class Box>
struct StandInSet {
  Array<StandInMesh<Box>> skinnedMeshes;
  Box boundsMin{}, boundsMax{}, centre{};
};

// The per-mesh step handed to updateMeshSet: it logs the mesh's name, boxes its points and takes
// the centre from that box.
template <class Box>
void updateStandIn(StandInMesh<Box>* mesh) {
  gCalls.push_back("update " + mesh->name);
  boundsOfPoints(mesh->points.data(), static_cast<int32_t>(mesh->points.size()), mesh->boundsMin,
                 mesh->boundsMax);
  centreOfBounds(mesh->boundsMin, mesh->boundsMax, mesh->centre);
}

// Reads a box through boxAxis, so float[3] and Xyz both compare as three floats.
template <class Box>
std::vector<float> axes(const Box& b) {
  return {boxAxis(b, 0), boxAxis(b, 1), boxAxis(b, 2)};
}

template <class Box>
class MeshSetUpdateTest : public ::testing::Test {};
using BoxForms = ::testing::Types<float[3], Xyz>;
// Each typed test runs once for each box form.
TYPED_TEST_SUITE(MeshSetUpdateTest, BoxForms);

TYPED_TEST(MeshSetUpdateTest, EachMeshIsUpdatedInOrderAndTheSetBoxesTheirBoxes) {
  gCalls.clear();
  StandInSet<TypeParam> set;
  set.skinnedMeshes.reset(3);
  set.skinnedMeshes[0].name = "a";
  set.skinnedMeshes[0].points = {{1, 2, 3}, {-1, 5, 0}};
  set.skinnedMeshes[1].name = "empty";  // no positions: its start box changes nothing
  set.skinnedMeshes[2].name = "b";
  set.skinnedMeshes[2].points = {{4, -6, 1}};
  updateMeshSet(&set, updateStandIn<TypeParam>);

  EXPECT_EQ(gCalls, (std::vector<std::string>{"update a", "update empty", "update b"}));
  // A mesh without points keeps the start box, with min 1000000 and max -1000000 on every axis,
  // and a centre of 0.
  EXPECT_EQ(axes(set.skinnedMeshes[1].boundsMin), (std::vector<float>{1000000, 1000000, 1000000}));
  EXPECT_EQ(axes(set.skinnedMeshes[1].boundsMax), (std::vector<float>{-1000000, -1000000, -1000000}));
  EXPECT_EQ(axes(set.skinnedMeshes[1].centre), (std::vector<float>{0, 0, 0}));
  // The set's box spans every mesh's box. Mesh a {1,2,3} and {-1,5,0} and mesh b {4,-6,1} give min
  // -1,-6,0 and max 4,5,3, with the midpoint 1.5,-0.5,1.5 as centre; the empty mesh's inverted box
  // changes neither.
  EXPECT_EQ(axes(set.boundsMin), (std::vector<float>{-1, -6, 0}));
  EXPECT_EQ(axes(set.boundsMax), (std::vector<float>{4, 5, 3}));
  EXPECT_EQ(axes(set.centre), (std::vector<float>{1.5f, -0.5f, 1.5f}));
}

// With no meshes the set keeps its start box; only its min and centre are checked.
TYPED_TEST(MeshSetUpdateTest, ASetWithoutMeshesKeepsTheEmptyBox) {
  StandInSet<TypeParam> set;
  updateMeshSet(&set, updateStandIn<TypeParam>);
  EXPECT_EQ(axes(set.boundsMin), (std::vector<float>{1000000, 1000000, 1000000}));
  EXPECT_EQ(axes(set.centre), (std::vector<float>{0, 0, 0}));
}

// A skinned mesh as either edition holds one: skinned positions and parts to fill.
struct StandInSkinnedMesh {
  Array<Xyz> skinnedPositions;
  Xyz boundsMin, boundsMax, centre;
  Array<int> parts;
};

TEST(UpdateSkinnedMesh, SkinsThenBoxesThenFillsEachPart) {
  StandInSkinnedMesh mesh;
  mesh.skinnedPositions.reset(2);
  mesh.parts.reset(2);
  std::vector<std::string> steps;
  // The steps are positions, then normals, then one fill for each part. The box comes from the
  // positions written in the first step: {1,2,3} and {3,-2,1} give min 1,-2,1, max 3,2,3 and
  // centre 2,0,2.
  updateSkinnedMeshWith(
      &mesh,
      [&](StandInSkinnedMesh* m) {
        steps.push_back("positions");
        m->skinnedPositions[0] = {1, 2, 3};
        m->skinnedPositions[1] = {3, -2, 1};
      },
      [&](StandInSkinnedMesh*) { steps.push_back("normals"); },
      [&](int* part) { steps.push_back("fill " + std::to_string(part - mesh.parts.data())); });
  EXPECT_EQ(steps, (std::vector<std::string>{"positions", "normals", "fill 0", "fill 1"}));
  EXPECT_EQ(axes(mesh.boundsMin), (std::vector<float>{1, -2, 1}));
  EXPECT_EQ(axes(mesh.boundsMax), (std::vector<float>{3, 2, 3}));
  EXPECT_EQ(axes(mesh.centre), (std::vector<float>{2, 0, 2}));
}

TEST(DeleteMeshSetArray, GivesEachSetsMeshesToTheEditionsStepLastFirstThenFreesTheArray) {
  Array<StandInSet<Xyz>> sets(3);
  for (int i = 0; i < 3; ++i) {
    sets[i].skinnedMeshes.reset(1);
    sets[i].skinnedMeshes[0].name = std::to_string(i);
  }
  std::vector<std::string> order;
  // The edition's step gets each set's mesh array, last set first, and here it empties that array;
  // deleteMeshSetArray then frees the outer array, which leaves it empty.
  deleteMeshSetArray(sets, [&](Array<StandInMesh<Xyz>>& meshes) {
    order.push_back(meshes[0].name);
    meshes.clear();
  });
  EXPECT_EQ(order, (std::vector<std::string>{"2", "1", "0"}));
  EXPECT_TRUE(sets.empty());
}

}  // namespace
