// The Scene checks the fuzz targets run: the Scenes every reader gives from the fixture writers
// pass them, and each index out of range aborts with what it was and where.
#include "check/scene_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "check/gl_scene_check.h"
#include "fixtures/ff12_writer.h"
#include "fixtures/ffx_writer.h"
#include "fixtures/kh1_writer.h"
#include "fixtures/kh2_writer.h"
#include "formats/ff12/ff12_reader.h"
#include "formats/ffx/ffx_archive.h"
#include "formats/ffx/ffx_reader.h"
#include "formats/kh1/kh1_model.h"
#include "formats/kh2/kh2_reader.h"
#include "glviewer/model/ffx_reader.h"
#include "glviewer/model/kh1_reader.h"

namespace {

// The feature archive is written once into a function-local static; each reader call below parses
// a new Scene from those bytes, so one case's damage never reaches the next.
const std::vector<uint8_t>& featureFfb() {
  static const std::vector<uint8_t> file = ffxw::writeFfb(ffxw::featureArchive(), false);
  return file;
}

template <class SceneT, class Read>
std::unique_ptr<SceneT> readFfx(Read read) {
  // A failed archive parse yields null, which the callers' ASSERT_TRUE reports as a test failure
  // instead of a crash.
  std::optional<FfxArchiveBuffer> archive = readFfxArchiveFromMemory(featureFfb());
  return archive ? read(findFfxMembers(*archive)) : nullptr;
}
std::unique_ptr<Scene> ffxScene() {
  return readFfx<Scene>([](const FfxMembers& m) { return loadFfxSceneFromMembers(m); });
}
std::unique_ptr<glviewer::Scene> glFfxScene() {
  return readFfx<glviewer::Scene>([](const FfxMembers& m) { return glviewer::loadFfxSceneFromMembers(m); });
}

// Each reader's Scene from its fixture writer must pass; the non-empty assertions keep a reader
// that returns an empty Scene from passing without any index being checked.
TEST(SceneCheck, ScenesReadFromTheFixturesPass) {
  const std::vector<uint8_t> mdls = kh1fixture::writeMdls(kh1fixture::sampleModel());
  const std::unique_ptr<Scene> scenes[] = {ffxScene(), readMdls(mdls),
                                           loadKh2Scene(writeKh2Model(kh2SampleModel())),
                                           loadFf12Scene(writeFf12Model(ff12SampleModel()))};
  for (const std::unique_ptr<Scene>& scene : scenes) {
    ASSERT_TRUE(scene);
    ASSERT_FALSE(scene->shapes.empty());
    checkSceneIndices(*scene);
  }
  // The same .mdls bytes go through both editions' readers, so both checks see one input.
  const std::unique_ptr<glviewer::Scene> glScenes[] = {glFfxScene(), glviewer::readMdls(mdls)};
  for (const std::unique_ptr<glviewer::Scene>& scene : glScenes) {
    ASSERT_TRUE(scene);
    ASSERT_FALSE(scene->meshSets.empty());
    glviewer::checkSceneIndices(*scene);
  }
}

// The feature model's first mesh has singles, influence groups and normals.
template <class MeshT>
void expectFullMesh(const MeshT& mesh) {
  ASSERT_FALSE(mesh.singlePositions.empty());
  ASSERT_FALSE(mesh.positionGroups.empty());
  ASSERT_FALSE(mesh.singleNormals.empty());
  ASSERT_FALSE(mesh.batches.empty());
  ASSERT_FALSE(mesh.batches[0].triangles.empty());
}

TEST(SceneCheckDeathTest, EachIndexOutOfRangeAborts) {
  // Each case pairs a regex that EXPECT_DEATH matches against stderr with a damage that puts one
  // index out of range. The check aborts on its first failure, so a damage must leave everything
  // checked before it in range.
  const struct {
    const char* message;
    std::function<void(Scene&)> damage;
  } cases[] = {
      {"triangle's position 8 is outside 0 to 7, in shape 0 mesh 0 batch 0 triangle 0",
       [](Scene& s) {
         Mesh& m = s.shapes[0].meshes[0];
         // With the 8 skinned positions asserted below, this writes 8 and produces "8 is outside 0
         // to 7".
         m.batches[0].triangles[0].positions[1] = m.singlePositions.count() + m.positionGroups.count();
       }},
      {"triangle's normal -1 is outside",
       [](Scene& s) { s.shapes[0].meshes[0].batches[0].triangles[0].normals[2] = -1; }},
      {"single's vertex .* in shape 0 mesh 0 positions",
       [](Scene& s) { s.shapes[0].meshes[0].singlePositions[0].vertex = 1 << 20; }},
      {"single's bone 5 is outside 0 to 4, in shape 0 mesh 0 normals",
       [](Scene& s) { s.shapes[0].meshes[0].singleNormals[0].bone = s.bones.count(); }},
      {"group's vertex -3 is outside", [](Scene& s) { s.shapes[0].meshes[0].positionGroups[0].vertex = -3; }},
      {"group's last term",
       [](Scene& s) {
         Mesh& m = s.shapes[0].meshes[0];
         // Makes first + count - 1 equal terms.count(): the last term is one past the end while
         // the first term stays valid.
         m.positionGroups[0].count = m.weightedPositions.count() - m.positionGroups[0].first + 1;
       }},
      {"term's bone -1 is outside",
       [](Scene& s) {
         Mesh& m = s.shapes[0].meshes[0];
         // Targets the first term of group 0, whose range check has already passed, so only the
         // bone check can fire.
         m.weightedPositions[m.positionGroups[0].first].bone = -1;
       }},
      {"draw list's mesh 2 is outside 0 to 1, in shape 0 draw list 0",
       [](Scene& s) { s.shapes[0].drawLists[0].meshIndices[0] = s.shapes[0].meshes.count(); }},
      {"last texel byte .* in texture 1", [](Scene& s) { s.textures[1].height += 1; }},
      {"width -4 is outside", [](Scene& s) { s.textures[0].width = -4; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // A fresh Scene for each case, so that only this case's damage is present.
    std::unique_ptr<Scene> scene = ffxScene();
    ASSERT_TRUE(scene);
    // These counts are what the messages' numbers rely on: bone 5 is outside 0 to 4, and mesh 2 is
    // outside 0 to 1.
    ASSERT_EQ(scene->bones.count(), 5);
    ASSERT_EQ(scene->shapes[0].meshes.count(), 2);
    ASSERT_FALSE(scene->shapes[0].drawLists.empty());
    ASSERT_FALSE(scene->shapes[0].drawLists[0].meshIndices.empty());
    ASSERT_EQ(scene->textures.count(), 3);
    expectFullMesh(scene->shapes[0].meshes[0]);
    const Mesh& mesh = scene->shapes[0].meshes[0];
    ASSERT_EQ(mesh.singlePositions.count() + mesh.positionGroups.count(), 8);
    c.damage(*scene);
    // EXPECT_DEATH runs the check in a child process, so its abort ends only that child and the
    // loop goes on.
    EXPECT_DEATH(checkSceneIndices(*scene), c.message);
  }
}

TEST(SceneCheckDeathTest, EachIndexOutOfRangeAbortsInTheOpenGlEdition) {
  const struct {
    const char* message;
    std::function<void(glviewer::Scene&)> damage;
  } cases[] = {
      {"single's vertex .* in mesh set 0 mesh 0 positions",
       [](glviewer::Scene& s) { s.meshSets[0].meshes[0].singlePositions[0].vertex = -1; }},
      {"single's bone 5 is outside 0 to 4, in mesh set 0 mesh 0 normals",
       [](glviewer::Scene& s) { s.meshSets[0].meshes[0].singleNormals[0].bone = s.bones.count(); }},
      {"group's first term",
       [](glviewer::Scene& s) {
         glviewer::Mesh& m = s.meshSets[0].meshes[0];
         // Setting first to terms.count() is one past the end; this trips the first-term check
         // whenever the group has terms.
         m.positionGroups[0].first = m.weightedPositions.count();
       }},
      {"term's bone",
       [](glviewer::Scene& s) {
         glviewer::Mesh& m = s.meshSets[0].meshes[0];
         // 99 is well past the five bones asserted below.
         m.weightedPositions[m.positionGroups[0].first].bone = 99;
       }},
      {"last channel .* in group 0 animation 0",
       [](glviewer::Scene& s) {
         glviewer::BoneAnimation& a = *s.groups[0].animations[0];
         // Passes reset one fewer than nine channels a bone; while the animation has no more bones
         // than the scene's five, the last posed channel is then out of range.
         a.channels.reset(glviewer::kChannelsPerBone * a.boneCount - 1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::unique_ptr<glviewer::Scene> scene = glFfxScene();
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->bones.count(), 5);
    ASSERT_FALSE(scene->meshSets.empty());
    ASSERT_FALSE(scene->groups.empty());
    ASSERT_FALSE(scene->groups[0].animations.empty());
    ASSERT_TRUE(scene->groups[0].animations[0]);
    expectFullMesh(scene->meshSets[0].meshes[0]);
    c.damage(*scene);
    EXPECT_DEATH(glviewer::checkSceneIndices(*scene), c.message);
  }
}

}  // namespace
