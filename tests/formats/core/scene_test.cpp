// The Scene model: construction values, what destroying a Scene frees and in which order, the
// record makers, animation timing, and the release of a Scene by its last instance.

#include "formats/scene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/program_set.h"
#include "formats/registry.h"

namespace {

// What the scene's owned objects report when they go, in order.
std::vector<std::string> gEvents;
// Checks the Scene model using test doubles that log their destruction into gEvents and these
// counters, so each test can see what destroyScene, destroyBatch, releaseScene and the Scene
// destructor free, and in what order. SceneTest installs a counting program-set factory before
// each test and removes it afterwards. The globals are reset in SetUp because every test shares
// them. ReleaseSceneTest adds a format registry and builds its scene list by hand. It destroys
// that registry before the factory is removed.
int gProgramSetsMade = 0;
int gProgramSetsDestroyed = 0;
int gBinds = 0;

// Counts destructions and binds, while the factory in SetUp counts creations. Made minus destroyed
// is therefore the number of sets a scene still owns, and gBinds stays 0 unless something binds a
// set.
class CountingProgramSet final : public ProgramSetBase {
 public:
  ~CountingProgramSet() override {
    ++gProgramSetsDestroyed;
    gEvents.push_back("program set");
  }
  void bind(bool, bool) override { ++gBinds; }
  void unbind() override {}
};

// Logs only its destruction, so the order test can see device textures go after animations.
class CountingDeviceTexture final : public DeviceTexture {
 public:
  ~CountingDeviceTexture() override { gEvents.push_back("device texture"); }
};

// An animation whose duration the test sets; apply does nothing.
class StubAnimation final : public Animation {
 public:
  // The default of 100 lets tests that never call advance ignore timing; the advance cases pass
  // their own duration.
  explicit StubAnimation(float d = 100.0f) : duration_(d) {}
  ~StubAnimation() override { gEvents.push_back("animation"); }
  void apply(InstancePose&) override {}
  float duration() override { return duration_; }

 private:
  float duration_;
};

class SceneTest : public testing::Test {
 protected:
  void SetUp() override {
    gEvents.clear();
    gProgramSetsMade = gProgramSetsDestroyed = gBinds = 0;
    installProgramSetFactory([] {
      ++gProgramSetsMade;
      return std::make_unique<CountingProgramSet>();
    });
  }
  // With the factory removed, makeProgramSet falls back to the default maker, whose sets touch
  // none of these counters.
  void TearDown() override { installProgramSetFactory(nullptr); }

  // One shape of `meshes` meshes, each with one batch of `slots` slots, every slot drawn.
  static void addDrawnShape(Scene& scene, int meshes, int slots) {
    // Uses shapes[0], so callers must first reset shapes to at least one element. initShape runs
    // before any array is made, and it also restores the default name.
    Shape& shape = scene.shapes[0];
    initShape(&shape);
    newMeshArray(meshes, &shape);
    for (Mesh& mesh : shape.meshes) {
      newBatchArray(1, &mesh);
      Batch& batch = mesh.batches[0];
      batch.slots.reset(slots);
      // One program set per slot, so a shape of m meshes with s slots adds m*s to
      // gProgramSetsMade; addDrawnShape(scene, 1, 1) adds exactly one.
      for (TextureSlot& slot : batch.slots) slot.programSet = makeProgramSet();
      allocTriangles(2, &batch);
    }
  }
};

TEST_F(SceneTest, ConstructionValues) {
  auto scene = std::make_unique<Scene>();
  EXPECT_EQ(scene->next, nullptr);
  EXPECT_EQ(scene->groups.count(), 0);
  EXPECT_EQ(scene->groups.data(), nullptr);
  EXPECT_EQ(scene->textures.data(), nullptr);
  EXPECT_EQ(scene->bones.data(), nullptr);
  EXPECT_EQ(scene->shapes.data(), nullptr);
  EXPECT_EQ(scene->rootRotation.w, 0);
  EXPECT_EQ(scene->rootScale.x, 1);
  EXPECT_EQ(scene->rootScale.y, 1);
  EXPECT_EQ(scene->rootScale.z, 1);
  EXPECT_EQ(scene->refCount, 0);
  EXPECT_FALSE(scene->texturesUploaded);

  // A slot that its reader never set up is zero: no program set, first pass, not skipped.
  Array<TextureSlot> slots(2);
  EXPECT_EQ(slots[1].programSet, nullptr);
  EXPECT_FALSE(slots[1].lit || slots[1].twoSided || slots[1].secondPass || slots[1].skip);
  EXPECT_EQ(slots[1].textureIndex, 0);
}

TEST_F(SceneTest, EmptySceneIsDestroyedWithoutTouchingNullPointers) {
  auto scene = std::make_unique<Scene>();
  destroyScene(scene.get());
  destroyScene(scene.get());  // twice is harmless: each owned array is left empty
  scene.reset();
  // No owned object ever existed, so nothing logs an event, and the final reset runs the
  // destructor over the already emptied arrays.
  EXPECT_TRUE(gEvents.empty());
}

TEST_F(SceneTest, DestructionFreesProgramSetsThenAnimationsThenDeviceTexturesLast) {
  auto scene = std::make_unique<Scene>();
  scene->shapes.reset(1);
  addDrawnShape(*scene, 1, 1);
  scene->groups.reset(1);
  scene->groups[0].animations.reset(1);
  scene->groups[0].animations[0] = std::make_unique<StubAnimation>();
  scene->deviceTextures.reset(1);
  scene->deviceTextures[0] = std::make_unique<CountingDeviceTexture>();
  scene->textures.reset(1);
  scene->textures[0].pixels.reset(16);
  scene->palettes.reset(2);
  scene->bones.reset(3);
  // Only program sets, animations and device textures log events. Textures, palettes and bones are
  // plain arrays, so they are checked below only for being left empty.
  destroyScene(scene.get());
  EXPECT_EQ(gEvents, (std::vector<std::string>{"program set", "animation", "device texture"}));
  EXPECT_TRUE(scene->shapes.empty() && scene->bones.empty() && scene->textures.empty() &&
              scene->palettes.empty() && scene->groups.empty() && scene->deviceTextures.empty());
}

TEST_F(SceneTest, GroupWithNullEntriesDestroysOnlyItsAnimations) {
  auto scene = std::make_unique<Scene>();
  scene->groups.reset(2);
  scene->groups[0].animations.reset(3);
  scene->groups[0].animations[0] = std::make_unique<StubAnimation>();
  scene->groups[0].animations[2] = std::make_unique<StubAnimation>();
  // The second group has a pointer array of nulls only.
  scene->groups[1].animations.reset(2);
  // The scene goes only through its unique_ptr, without destroyScene. Only the two non-null
  // animation entries log, and the all-null second group logs nothing.
  scene.reset();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"animation", "animation"}));
}

TEST_F(SceneTest, BatchWithOneNullSlotDestroysExactlyOneProgramSet) {
  {
    Batch batch;
    batch.slots.reset(2);
    batch.slots[0].programSet = makeProgramSet();
    EXPECT_EQ(gProgramSetsMade, 1);
    // destroyBatch frees the set in slot 0, passes over the null slot 1, and then empties the slot
    // array itself.
    destroyBatch(&batch);
    EXPECT_EQ(gProgramSetsDestroyed, 1);
    EXPECT_TRUE(batch.slots.empty());
  }
  EXPECT_EQ(gProgramSetsDestroyed, 1);  // and not again when the batch itself goes

  // The same through a whole Scene.
  auto scene = std::make_unique<Scene>();
  scene->shapes.reset(1);
  newMeshArray(1, &scene->shapes[0]);
  Mesh& mesh = scene->shapes[0].meshes[0];
  newBatchArray(1, &mesh);
  mesh.batches[0].slots.reset(2);
  // Here the null slot comes first, so a null is passed over whatever its position.
  mesh.batches[0].slots[1].programSet = makeProgramSet();
  scene.reset();
  // Two sets in all, one per block, and each is freed exactly once.
  EXPECT_EQ(gProgramSetsMade, 2);
  EXPECT_EQ(gProgramSetsDestroyed, 2);
}

TEST_F(SceneTest, NeverDrawnSceneDestroysEachProgramSetOnceAndNeverBinds) {
  auto scene = std::make_unique<Scene>();
  scene->shapes.reset(2);
  for (int s = 0; s < 2; ++s) {
    Shape& shape = scene->shapes[s];
    newMeshArray(3, &shape);
    for (Mesh& mesh : shape.meshes) {
      newBatchArray(2, &mesh);
      for (Batch& batch : mesh.batches) {
        batch.slots.reset(4);
        for (TextureSlot& slot : batch.slots) slot.programSet = makeProgramSet();
      }
    }
  }
  // 2 shapes x 3 meshes x 2 batches x 4 slots gives 48 sets.
  ASSERT_EQ(gProgramSetsMade, 2 * 3 * 2 * 4);
  scene.reset();
  EXPECT_EQ(gProgramSetsDestroyed, gProgramSetsMade);
  // Destruction alone never binds any of the 48 sets.
  EXPECT_EQ(gBinds, 0);
}

TEST_F(SceneTest, DefaultFactoryMakesInertProgramSets) {
  installProgramSetFactory(nullptr);
  std::unique_ptr<ProgramSetBase> set = makeProgramSet();
  ASSERT_NE(set, nullptr);
  // The default set accepts bind and unbind without effect here, and gProgramSetsMade stays 0
  // because the counting factory is gone.
  set->bind(true, true);
  set->unbind();
  EXPECT_EQ(gProgramSetsMade, 0);
}

TEST_F(SceneTest, SceneBonesAndVertexStreamsAre16ByteAligned) {
  // The static_asserts fix the type alignment at compile time; the runtime checks below test that
  // each allocation honours it.
  static_assert(alignof(Scene) == 16 && alignof(Bone) == 16);
  static_assert(alignof(SingleVertex) == 16 && alignof(WeightedVertex) == 16);
  auto aligned = [](const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; };
  // Several sizes, and scenes kept alive together, so that a lucky allocation cannot pass.
  std::vector<std::unique_ptr<Scene>> scenes;
  for (int n : {1, 3, 5, 7}) {
    auto scene = std::make_unique<Scene>();
    EXPECT_TRUE(aligned(scene.get()));
    scene->bones.reset(n);
    EXPECT_TRUE(aligned(scene->bones.data()));
    Mesh mesh;
    // The weighted makers take a second count (n+1 or n+2), so their arrays differ in size from
    // the single ones.
    allocSinglePositions(n, &mesh);
    allocWeightedPositions(n, n + 1, &mesh);
    allocSingleNormals(n, &mesh);
    allocWeightedNormals(n, n + 2, &mesh);
    EXPECT_TRUE(aligned(mesh.singlePositions.data()));
    EXPECT_TRUE(aligned(mesh.weightedPositions.data()));
    EXPECT_TRUE(aligned(mesh.singleNormals.data()));
    EXPECT_TRUE(aligned(mesh.weightedNormals.data()));
    // With an aligned array, each element is also aligned, because alignof(Bone) of 16 forces
    // sizeof(Bone) to a multiple of 16.
    for (int i = 0; i < n; ++i) EXPECT_TRUE(aligned(&scene->bones[i].matrix));
    // Kept alive so the next scene's allocation cannot reuse this block.
    scenes.push_back(std::move(scene));
  }
}

TEST_F(SceneTest, MakersSetCountsAndLeaveZeroCountsNull) {
  Shape shape;
  EXPECT_STREQ(shapeName(&shape), "Unamed shape");
  newMeshArray(2, &shape);
  EXPECT_EQ(shape.meshes.count(), 2);
  Mesh& mesh = shape.meshes[1];
  // Meshes from newMeshArray start with no batches, and a zero count leaves the pointer null
  // rather than pointing at an empty block.
  EXPECT_EQ(mesh.batches.data(), nullptr);
  EXPECT_EQ(mesh.singlePositions.count(), 0);
  newBatchArray(3, &mesh);
  EXPECT_EQ(mesh.batches.count(), 3);
  EXPECT_EQ(mesh.batches[2].slots.data(), nullptr);
  EXPECT_EQ(mesh.batches[2].triangles.count(), 0);
  allocTriangles(4, &mesh.batches[0]);
  EXPECT_EQ(mesh.batches[0].triangles.count(), 4);

  // A count of 0 for positionGroups leaves that array null, while the second count still sizes
  // weightedPositions to 5.
  allocWeightedPositions(0, 5, &mesh);
  EXPECT_EQ(mesh.positionGroups.count(), 0);
  EXPECT_EQ(mesh.positionGroups.data(), nullptr);
  EXPECT_EQ(mesh.weightedPositions.count(), 5);
  allocSingleNormals(0, &mesh);
  EXPECT_EQ(mesh.singleNormals.data(), nullptr);
  allocSinglePositions(-1, &mesh);  // a negative count from a bad file allocates nothing
  EXPECT_EQ(mesh.singlePositions.count(), 0);

  // destroyMesh empties both the batches and every stream.
  destroyMesh(&mesh);
  EXPECT_TRUE(mesh.batches.empty() && mesh.weightedPositions.empty());
  shape.drawLists.reset(1);
  shape.drawLists[0].meshIndices.reset(2);
  // destroyShape frees the draw lists, with their mesh index arrays, as well as the meshes.
  destroyShape(&shape);
  EXPECT_TRUE(shape.meshes.empty() && shape.drawLists.empty());

  setShapeName(&shape, "Lod 1");
  EXPECT_STREQ(shapeName(&shape), "Lod 1");
  // initShape puts the default name back over "Lod 1".
  initShape(&shape);
  EXPECT_STREQ(shapeName(&shape), "Unamed shape");
}

TEST_F(SceneTest, NamesAreCutToTheirRoom) {
  const std::string longText(300, 'a');
  Shape shape;
  setShapeName(&shape, longText.c_str());
  // A 300-character name is cut to 255 characters for a shape and to 127 for an animation.
  EXPECT_EQ(std::strlen(shapeName(&shape)), 255u);
  StubAnimation animation;
  // An animation starts with an empty name, and a short name set after a long one is kept whole.
  EXPECT_STREQ(animationName(&animation), "");
  setAnimationName(&animation, longText.c_str());
  EXPECT_EQ(std::strlen(animationName(&animation)), 127u);
  setAnimationName(&animation, "walk");
  EXPECT_STREQ(animationName(&animation), "walk");
}

TEST_F(SceneTest, AnimationConstructionAndReset) {
  StubAnimation animation;
  EXPECT_EQ(animation.length, 0.0f);
  EXPECT_EQ(animation.speed, 1.0f);
  EXPECT_EQ(animation.time, 0.0f);
  animation.time = 12.5f;
  InstancePose pose;
  // Only the effect of reset on time is checked here: it returns time to 0.
  animation.reset(pose);
  EXPECT_EQ(animation.time, 0.0f);
}

TEST_F(SceneTest, AdvanceMovesBySpeedTimesStepAndWrapsToZeroAtTheDuration) {
  struct Case {
    const char* name;
    float duration, speed, time, step, expected;
  };
  // Example {10, 0.5, 4, 3}: 4 + 0.5*3 = 5.5 is below 10, so time becomes 5.5. Example {10, 1, 9,
  // 5}: 9 + 5 = 14 reaches 10, so time becomes 0 and the extra 4 is dropped. Reaching the duration
  // exactly also resets, which is why duration 0 always gives 0.
  const Case cases[] = {
      {"step 0 below the duration leaves the time", 10, 1, 4, 0, 4},
      {"below the duration adds speed times step", 10, 0.5f, 4, 3, 5.5f},
      {"exactly the duration resets to 0", 10, 1, 7, 3, 0},
      {"exactly the duration at half speed resets", 10, 0.5f, 8, 4, 0},
      {"overshoot is dropped, not carried", 10, 1, 9, 5, 0},
      {"duration 0 stays at 0 with step 0", 0, 1, 0, 0, 0},
      {"duration 0 stays at 0 with a step", 0, 1, 0, 2.5f, 0},
      {"just below the duration keeps it", 10, 1, 9, 0.999f, 9.999f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StubAnimation animation(c.duration);
    animation.speed = c.speed;
    animation.time = c.time;
    animation.advance(c.step);
    EXPECT_FLOAT_EQ(animation.time, c.expected);
  }
}

TEST_F(SceneTest, TextureListAndInstanceAccessors) {
  auto scene = std::make_unique<Scene>();
  scene->textures.reset(3);
  // Both count and entries take their size from scene->textures.
  std::unique_ptr<TextureList> list = newTextureList(scene.get());
  EXPECT_EQ(list->count, 3);
  EXPECT_EQ(list->entries.count(), 3);

  InstancePose pose;
  pose.bones.reset(2);
  pose.currentShape = 1;
  // currentLod reports pose.currentShape.
  EXPECT_EQ(currentLod(pose), 1);
  Matrix4 m = gIdentityMatrix;
  m.m[12] = 5;
  setBoneMatrix(pose, 1, m);
  EXPECT_EQ(pose.bones[1].matrix.m[12], 5);
  setBoneMatrix(pose, 2, m);  // past the copy: ignored
  // A negative index is ignored too, so m[12] of bone 0 stays 0.
  setBoneMatrix(pose, -1, m);
  EXPECT_EQ(pose.bones[0].matrix.m[12], 0);
}

// Reference counting needs the current registry, whose loaded-scene list releaseScene unlinks from.
class ReleaseSceneTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // The registry is made after SceneTest's setup and destroyed before SceneTest's teardown, so
    // its lifetime sits inside the factory's.
    registry_ = createFormatRegistry();
  }
  void TearDown() override {
    destroyFormatRegistry();
    SceneTest::TearDown();
  }
  // Links three scenes, each with one program set, as openScene would.
  std::vector<Scene*> listThree() {
    std::vector<Scene*> scenes;
    // tail always points at the link to fill next: first the registry head, then each new scene's
    // next field. Scenes are therefore appended in order.
    Scene** tail = &registry_->firstScene;
    for (int i = 0; i < 3; ++i) {
      auto scene = std::make_unique<Scene>();
      scene->shapes.reset(1);
      addDrawnShape(*scene, 1, 1);
      scenes.push_back(scene.get());
      *tail = scene.release();
      tail = &(*tail)->next;
    }
    return scenes;
  }
  std::vector<Scene*> listed() const {
    std::vector<Scene*> out;
    for (Scene* s = registry_->firstScene; s; s = s->next) out.push_back(s);
    return out;
  }
  FormatRegistry* registry_ = nullptr;
};

TEST_F(ReleaseSceneTest, ReleaseWithTwoReferencesKeepsTheSceneListed) {
  std::vector<Scene*> scenes = listThree();
  // Each retain adds one to a count that starts at 0.
  retainScene(scenes[1]);
  retainScene(scenes[1]);
  EXPECT_EQ(scenes[1]->refCount, 2);
  // releaseScene returns the count left. At 1 the scene stays listed and keeps its shapes and its
  // program set.
  EXPECT_EQ(releaseScene(scenes[1]), 1);
  EXPECT_EQ(listed(), scenes);
  EXPECT_EQ(gProgramSetsDestroyed, 0);
  EXPECT_EQ(scenes[1]->shapes.count(), 1);
}

TEST_F(ReleaseSceneTest, LastReleaseUnlinksFromHeadMiddleOrTailKeepingTheOrder) {
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    std::vector<Scene*> scenes = listThree();
    retainScene(scenes[which]);
    const int destroyedBefore = gProgramSetsDestroyed;
    // At 0 the scene is freed, which destroys its one program set, and it is unlinked wherever it
    // sits.
    EXPECT_EQ(releaseScene(scenes[which]), 0);
    EXPECT_EQ(gProgramSetsDestroyed, destroyedBefore + 1);
    std::vector<Scene*> rest = scenes;
    rest.erase(rest.begin() + which);
    EXPECT_EQ(listed(), rest);
    // listThree overwrites the list head, so clearScenes must run between rounds for each round to
    // start from an empty list.
    clearScenes(registry_);
  }
}

TEST_F(ReleaseSceneTest, LastReleaseOfAnUnlistedSceneFreesIt) {
  std::vector<Scene*> scenes = listThree();
  auto* loose = new Scene;
  retainScene(loose);
  // A scene that is not on the list is still freed at 0, and the three listed scenes stay in their
  // order.
  EXPECT_EQ(releaseScene(loose), 0);
  EXPECT_EQ(listed(), scenes);
}

}  // namespace
