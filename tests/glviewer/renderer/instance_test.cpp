// The OpenGL edition's model instance without a context (the parts' buffers are not made):
// construction on a Scene, posing, animation sampling and its time, the skinning examples, the
// boxes, and the Final Fantasy X sample playing its default animation.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "glviewer/model/gl_test_support.h"
#include "glviewer/renderer/model_instance.h"

namespace glviewer {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

Bone bone(int32_t parent, Vec3 translation, Vec3 rotation = {}, Vec3 scale = {1, 1, 1}) {
  Bone b;
  b.parent = parent;
  b.translation = translation;
  b.rotation = rotation;
  b.scale = scale;
  return b;
}

// A Scene of the given bones and one mesh set of `meshes` empty Meshes.
std::unique_ptr<Scene> sceneOf(std::vector<Bone> bones, int32_t meshes = 1, int32_t meshSets = 1) {
  auto scene = std::make_unique<Scene>();
  scene->bones.reset(static_cast<int32_t>(bones.size()));
  for (size_t i = 0; i < bones.size(); ++i) scene->bones[i] = bones[i];
  scene->meshSets.reset(meshSets);
  for (SceneMeshSet& set : scene->meshSets) newMeshArray(meshes, &set);
  return scene;
}

Mesh& meshOf(Scene& scene, int32_t set = 0, int32_t mesh = 0) {
  return scene.meshSets[set].meshes[mesh];
}

// A channel of one key a frame, prepared as a linear channel.
std::unique_ptr<AnimationChannel> keyed(std::vector<float> values) {
  auto channel = std::make_unique<KeyframeChannel>(static_cast<int32_t>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) channel->keys[i].value = values[i];
  channel->prepareLinear();
  return channel;
}

// An animation of `bones` bones whose channels are all the constant c, except translation x of
// bone 0, which runs 0, 1, 2, ... one a frame.
std::unique_ptr<BoneAnimation> animationOf(int32_t bones, int32_t frames, float c = 1.0f) {
  auto a = std::make_unique<BoneAnimation>();
  a->length = static_cast<float>(frames);
  allocChannels(bones, a.get());
  for (auto& channel : a->channels) channel = std::make_unique<ConstantChannel>(c);
  std::vector<float> ramp;
  for (int32_t k = 0; k < frames; ++k) ramp.push_back(static_cast<float>(k));
  a->channels[3] = keyed(ramp);
  return a;
}

void expectNear(const Vec3& got, const Vec3& want, float tolerance = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

class GlInstance : public ::testing::Test {
 protected:
  void TearDown() override {
    gFrameStep = 0.0f;
    gCurrentScene = nullptr;
    gCurrentInstance = nullptr;
  }
};

TEST_F(GlInstance, ConstructionCopiesTheScenesBonesAndRootAndCountsItself) {
  gltest::CountingProgramSets programSets;
  std::unique_ptr<Scene> scene = gltest::loadFfx(ffxw::featureArchive());
  ASSERT_TRUE(scene);
  gCurrentScene = scene.get();
  {
    ModelInstance instance;
    EXPECT_EQ(instance.scene, scene.get());
    EXPECT_EQ(scene->refCount, 1);
    EXPECT_EQ(instance.kind, kModelInstanceKind);
    EXPECT_EQ(instance.drawFlags, 7);
    EXPECT_TRUE(instance.poseDirty && instance.skinDirty);
    EXPECT_FALSE(instance.playing);
    ASSERT_EQ(instance.bones.count(), scene->bones.count());
    EXPECT_EQ(instance.bones[3].translation.z, scene->bones[3].translation.z);
    EXPECT_EQ(instance.instanceRotation.x, 3.1415927f);
    EXPECT_EQ(instance.instanceScale.y, 0.0078125f);
    ASSERT_EQ(instance.meshSets.count(), 1);
    const MeshSet& set = instance.meshSets[0];
    EXPECT_EQ(set.source, &scene->meshSets[0]);
    ASSERT_EQ(set.skinnedMeshes.count(), 2);
    const SkinnedMesh& mesh = set.skinnedMeshes[0];
    EXPECT_EQ(mesh.skinnedPositions.count(), 8);
    EXPECT_EQ(mesh.skinnedNormals.count(), 6);
    ASSERT_EQ(mesh.parts.count(), 3);
    const MeshPart& part = mesh.parts[1];
    EXPECT_EQ(part.source, &scene->meshSets[0].meshes[0].batches[1]);
    EXPECT_EQ(part.skinnedMesh, &mesh);
    EXPECT_EQ(part.instance, &instance);
    EXPECT_EQ(part.material->programSet, part.source->programSet.get());
    EXPECT_EQ(part.material->texture, 0u);
    EXPECT_EQ(part.streams->vertexCount, 3 * part.source->triangles.count());
  }
  EXPECT_EQ(scene->refCount, 0);
  EXPECT_EQ(programSets.alive, 3 + 5);  // the instance owns none of the Scene's
}

TEST_F(GlInstance, BonesArePosedFromTheInstanceMatrixOrTheirParentsMatrixAsItStands) {
  // Bone 0's parent comes after it, so it starts from that parent's previous pose.
  std::unique_ptr<Scene> scene = sceneOf({bone(1, {1, 0, 0}), bone(-1, {0, 10, 0}), bone(0, {0, 0, 2})});
  scene->rootScale = {2, 2, 2};
  ModelInstance instance(scene.get());
  poseSkeleton(&instance);
  EXPECT_FALSE(instance.poseDirty);
  EXPECT_TRUE(instance.skinDirty);
  expectNear(transformPoint(instance.instanceMatrix, {1, 1, 1}), {2, 2, 2});
  expectNear(transformPoint(instance.bones[0].matrix, gZeroVec3), {1, 0, 0});   // the Scene's identity
  expectNear(transformPoint(instance.bones[1].matrix, gZeroVec3), {0, 20, 0});  // the instance matrix
  expectNear(transformPoint(instance.bones[2].matrix, gZeroVec3), {1, 0, 2});
  poseSkeleton(&instance);  // clean: nothing moves
  expectNear(transformPoint(instance.bones[0].matrix, gZeroVec3), {1, 0, 0});
  instance.poseDirty = true;
  poseSkeleton(&instance);
  expectNear(transformPoint(instance.bones[0].matrix, gZeroVec3), {2, 20, 0});
}

TEST_F(GlInstance, AnimationTimeAndSampling) {
  const struct {
    const char* what;
    int32_t bones, frames;
    float time, step;
    bool playing;
    float sampledX;  // bone 0's translation x afterwards
    float timeAfter;
  } cases[] = {
      {"a quarter frame on", 2, 10, 2.0f, 0.25f, true, 2.0f, 2.25f},
      {"between keys", 2, 10, 2.5f, 0.25f, true, 2.5f, 2.75f},
      // The last key leads back to the first: 9 + 0.75 x (0 - 9).
      {"the last step wraps to 0, not 10", 2, 10, 9.75f, 0.25f, true, 2.25f, 0.0f},
      {"more animation bones than the model's", 5, 4, 1.0f, 0.25f, true, 1.0f, 1.25f},
      {"no step: nothing is sampled", 2, 10, 3.0f, 0.0f, true, 0.0f, 3.0f},
      {"not playing: nothing is sampled", 2, 10, 3.0f, 0.25f, false, 0.0f, 3.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Scene> scene = sceneOf({bone(-1, {}), bone(0, {})});
    std::unique_ptr<BoneAnimation> animation = animationOf(c.bones, c.frames);
    ModelInstance instance(scene.get());
    instance.animation = animation.get();
    instance.playing = c.playing;
    instance.time = c.time;
    gFrameStep = c.step;
    updateInstance(&instance);
    EXPECT_EQ(instance.bones[0].translation.x, c.sampledX);
    EXPECT_EQ(instance.time, c.timeAfter);
    // Posed and skinned in any case: the pose was dirty from construction.
    EXPECT_FALSE(instance.skinDirty);
    EXPECT_EQ(instance.poseDirty, c.playing && c.step != 0.0f);
    if (c.playing && c.step != 0.0f) {
      EXPECT_EQ(instance.bones[1].scale.z, 1.0f);
      EXPECT_EQ(instance.bones[1].rotation.y, 1.0f);
    }
  }
}

TEST_F(GlInstance, TheDefaultAnimationIsTheFirstOfTheSecondGroup) {
  const struct {
    const char* what;
    std::function<void(Scene&)> groups;
    bool plays;
  } cases[] = {
      {"no groups", [](Scene&) {}, false},
      {"an empty second group", [](Scene& s) { s.groups.reset(4); }, false},
      {"a null first entry",
       [](Scene& s) {
         s.groups.reset(4);
         s.groups[1].animations.reset(1);
       },
       false},
      {"a first animation",
       [](Scene& s) {
         s.groups.reset(4);
         s.groups[0].animations.reset(1);
         s.groups[0].animations[0] = animationOf(1, 3, 5.0f);
         s.groups[1].animations.reset(2);
         s.groups[1].animations[0] = animationOf(1, 3, 2.0f);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Scene> scene = sceneOf({bone(-1, {7, 7, 7})});
    c.groups(*scene);
    gCurrentInstance = new ModelInstance(scene.get());
    gCurrentInstance->time = 1.5f;
    playDefaultAnimation();
    EXPECT_EQ(gCurrentInstance->playing, c.plays);
    if (c.plays) {
      EXPECT_EQ(gCurrentInstance->animation, scene->groups[1].animations[0].get());
      EXPECT_EQ(gCurrentInstance->time, 0.0f);  // outside a tick the step is 0
      EXPECT_EQ(gCurrentInstance->bones[0].rotation.x, 2.0f);
      EXPECT_EQ(gCurrentInstance->bones[0].translation.x, 0.0f);
    } else {
      EXPECT_EQ(gCurrentInstance->animation, nullptr);
      EXPECT_EQ(gCurrentInstance->bones[0].translation.x, 7.0f);
    }
    delete gCurrentInstance;
  }
}

TEST_F(GlInstance, SkinningExamples) {
  // Bone 0 is the identity, bone 1 a translation by (0, 5, 0), bone 2 by (2, 0, 0).
  std::unique_ptr<Scene> scene =
      sceneOf({bone(-1, {}), bone(-1, {0, 5, 0}), bone(-1, {2, 0, 0}), bone(-1, {}, {0, 0, kPi / 2})});
  Mesh& mesh = meshOf(*scene);
  mesh.singlePositions.reset(1);
  mesh.singlePositions[0] = {0, 1, {1, 0, 0}};
  mesh.positionGroups.reset(2);
  mesh.positionGroups[0] = {2, 2, 0};  // vertex 2 from the two terms below
  mesh.positionGroups[1] = {1, 1, 2};
  mesh.weightedPositions.reset(3);
  mesh.weightedPositions[0] = {0, {0.5f, 0, 0}, 0.5f};
  mesh.weightedPositions[1] = {2, {0.5f, 0, 0}, 0.5f};
  mesh.weightedPositions[2] = {3, {0, 4, 0}, 1.0f};
  mesh.singleNormals.reset(3);
  mesh.singleNormals[0] = {0, 1, {1, 0, 0}};  // a translation moves no normal
  mesh.singleNormals[1] = {1, 0, {0, 3, 4}};
  mesh.singleNormals[2] = {2, 0, {0, 0, 0}};
  mesh.normalGroups.reset(1);
  mesh.normalGroups[0] = {3, 2, 0};
  mesh.weightedNormals.reset(2);
  mesh.weightedNormals[0] = {3, {1, 0, 0}, 0.25f};  // turned to (0, 1, 0)
  mesh.weightedNormals[1] = {2, {0, 1, 0}, 0.75f};  // weights are not read for normals

  ModelInstance instance(scene.get());
  updateInstance(&instance);
  const SkinnedMesh& skinned = instance.meshSets[0].skinnedMeshes[0];
  ASSERT_EQ(skinned.skinnedPositions.count(), 3);
  expectNear(skinned.skinnedPositions[0], {1, 5, 0});
  expectNear(skinned.skinnedPositions[2], {2, 0, 0});   // each weight scales its bone's translation
  expectNear(skinned.skinnedPositions[1], {-4, 0, 0});  // a group of one term
  ASSERT_EQ(skinned.skinnedNormals.count(), 4);
  expectNear(skinned.skinnedNormals[0], {1, 0, 0});
  expectNear(skinned.skinnedNormals[1], {0, 0.6f, 0.8f});
  expectNear(skinned.skinnedNormals[2], {0, 0, 0});  // a zero normal stays zero
  expectNear(skinned.skinnedNormals[3], {0, 1, 0}, 1e-6f);
  expectNear(skinned.boundsMin, {-4, 0, 0});
  expectNear(skinned.boundsMax, {2, 5, 0});
  expectNear(skinned.centre, {-1, 2.5f, 0});
}

TEST_F(GlInstance, BoxesOfEmptyMeshesAndOfEveryMeshSet) {
  std::unique_ptr<Scene> scene = sceneOf({bone(-1, {})}, 2, 2);
  Mesh& placed = meshOf(*scene, 1, 1);
  placed.singlePositions.reset(2);
  placed.singlePositions[0] = {0, 0, {1, 2, 3}};
  placed.singlePositions[1] = {1, 0, {-3, 0, 1}};
  ModelInstance instance(scene.get());
  skinMeshSets(&instance);
  EXPECT_FALSE(instance.skinDirty);
  const SkinnedMesh& empty = instance.meshSets[0].skinnedMeshes[0];
  EXPECT_TRUE(empty.skinnedNormals.empty());  // no normal values: no array
  expectNear(empty.boundsMin, {1000000, 1000000, 1000000});
  expectNear(empty.boundsMax, {-1000000, -1000000, -1000000});
  expectNear(empty.centre, {0, 0, 0});
  expectNear(instance.meshSets[0].boundsMin, {1000000, 1000000, 1000000});  // a set of empty meshes
  // The second set boxes its placed mesh; its empty one changes nothing.
  expectNear(instance.meshSets[1].boundsMin, {-3, 0, 1});
  expectNear(instance.meshSets[1].boundsMax, {1, 2, 3});
  expectNear(instance.meshSets[1].centre, {-1, 1, 2});
}

// The body's bob (bone 1), then the left arm (bone 3), sampled as this edition samples: keys
// from the writer's raw totals, the arm's deltas held where they would swing past pi.
float armAngle(float t) {
  const std::vector<int>& raw = ffxw::sampleWave().leftArm;
  auto key = [&](size_t k) {
    return static_cast<float>(raw[k % raw.size()] * 90.0 / 1024 * 0.017444444444444446);
  };
  const size_t i = static_cast<size_t>(t);
  float delta = key(i + 1) - key(i);
  if (std::fabs(delta) > std::numbers::pi) delta = 0.0f;
  return key(i) + (t - static_cast<float>(i)) * delta;
}

float bob(float t) {
  const std::vector<int>& raw = ffxw::sampleWave().bob;
  auto key = [&](size_t k) { return static_cast<float>(raw[k % raw.size()] * 10.0); };
  const size_t i = static_cast<size_t>(t);
  return key(i) + (t - static_cast<float>(i)) * (key(i + 1) - key(i));
}

TEST_F(GlInstance, TheSampleFigureWavesItsArm) {
  const ffxw::Archive archive = ffxw::sampleArchive();
  std::unique_ptr<Scene> scene = gltest::loadFfx(archive, true);
  ASSERT_TRUE(scene);
  gCurrentScene = scene.get();
  RootNode root;
  gCurrentInstance = new ModelInstance;
  appendChild(gCurrentInstance, &root);
  gCurrentInstance->position = gZeroVec3;
  playDefaultAnimation();
  ASSERT_TRUE(gCurrentInstance->playing);

  // Ten timer ticks: the bones hold what was sampled at 2.25 frames, and their matrices and the
  // skin what was sampled one tick earlier, at 2.0.
  gFrameStep = 0.25f;
  for (int tick = 0; tick < 10; ++tick) updateTree(&root);
  gFrameStep = 0.0f;
  const ModelInstance& instance = *gCurrentInstance;
  EXPECT_EQ(instance.time, 2.5f);
  EXPECT_FLOAT_EQ(instance.bones[3].rotation.z, armAngle(2.25f));
  EXPECT_FLOAT_EQ(instance.bones[1].translation.y, bob(2.25f));
  EXPECT_EQ(instance.bones[3].rotation.x, 0.0f);
  EXPECT_EQ(instance.bones[3].scale.y, 1.0f);

  // The arm's bone matrix from the writer's rest offsets and the keys at 2.0.
  auto rest = [&](int b) {
    const ffxw::Bone& w = archive.model.bones[b];
    return Vec3{float(w.translation[0]), float(w.translation[1]), float(w.translation[2])};
  };
  const Matrix4 root0 =
      applyTransform(identityMatrix(), {0, 0, 0}, {0.0078125f, 0.0078125f, 0.0078125f}, {3.1415927f, 0, 0});
  const Matrix4 bone0 = applyTransform(root0, rest(0), {1, 1, 1}, {});
  const Vec3 spine = {rest(1).x, bob(2.0f), rest(1).z};
  const Matrix4 bone1 = applyTransform(bone0, spine, {1, 1, 1}, {});
  const Matrix4 bone3 = applyTransform(bone1, rest(3), {1, 1, 1}, {0, 0, armAngle(2.0f)});
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(instance.bones[3].matrix.m[k], bone3.m[k], 1e-5f) << k;

  // A vertex carried by the arm alone follows it.
  const Mesh& arms = scene->meshSets[0].meshes[1];
  const SkinnedMesh& skinned = instance.meshSets[0].skinnedMeshes[1];
  int checked = 0;
  for (const SingleVertex& v : arms.singlePositions) {
    if (v.bone != 3) continue;
    const Vec3 want = transformPoint(bone3, v.value);
    expectNear(skinned.skinnedPositions[v.vertex], want, 1e-3f);
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace glviewer
