// The model instance on stand-in devices: construction and destruction, animation start and
// the update order with its dirty flags, posing, both skinning paths, boxes, part buffers, texture
// upload at the locked pitch, and the order and states of the draw.

#include "d3dviewer/renderer/model_instance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "d3dviewer/renderer/device.h"
#include "d3dviewer/renderer/program_sets.h"
#include "d3dviewer/renderer/skinning.h"
#include "recording_device.h"

namespace {

using ::testing::ElementsAre;

// A texture whose rows lie `pitch` bytes apart.
class PitchedTexture final : public Recorded<IDirect3DTexture9> {
 public:
  // Fills the rows with 0xEE so any byte the instance does not write, such as the padding past
  // each row's pixels, can be told apart from uploaded pixels. The device logs its own
  // "CreateTexture levels" line, so the tests filter for that one and not this.
  PitchedTexture(CallLog* log, uint32_t width, uint32_t height, int32_t pitch)
      : Recorded(log, "texture"), pitch_(pitch), bytes(static_cast<size_t>(pitch) * height, 0xEE) {
    log->add("CreateTexture %u x %u", width, height);
  }
  // With a rectangle, pBits points at its top-left pixel: y1 rows of `pitch_` bytes, plus x1
  // pixels of 4 bytes. For the band from row 512 of a 512-wide texture with 8 bytes of padding,
  // that is 512 · 2056 bytes into the buffer. Without a rectangle it points at the start.
  HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const D3DRECT* rect, uint32_t flags) override {
    if (rect)
      log_->add("LockRect %u rows %d to %d, columns %d to %d, %u", level, rect->y1, rect->y2, rect->x1,
                rect->x2, flags);
    else
      log_->add("LockRect %u whole %u", level, flags);
    // The pitch is the same whatever is locked, so a writer that steps by width · 4 instead of
    // Pitch puts every row after the first in the wrong place.
    locked->Pitch = pitch_;
    locked->pBits = bytes.data() + (rect ? static_cast<size_t>(rect->y1) * pitch_ + rect->x1 * 4 : 0);
    return D3D_OK;
  }
  // Only logs. The bytes stay in `bytes` so the test can read what was uploaded.
  HRESULT UnlockRect(uint32_t level) override {
    log_->add("UnlockRect %u", level);
    return D3D_OK;
  }
  int32_t pitch_;
  std::vector<uint8_t> bytes;
};

// Records what the instance asks of a device; buffers and textures keep their bytes.
class InstanceDevice final : public Recorded<IDirect3DDevice9> {
 public:
  explicit InstanceDevice(CallLog* log) : Recorded(log, "device") {}
  HRESULT Reset(D3DPRESENT_PARAMETERS*) override { return D3D_OK; }
  // The texture's pitch is the tight row size plus `extraPitch`. A 2-pixel-wide texture with
  // `extraPitch` 8 gets 2 · 4 + 8 = 16, the pitch the upload test checks. Each texture is kept in
  // creation order, so its index here is the number SetTexture logs.
  HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                        D3DPOOL pool, IDirect3DTexture9** texture, void**) override {
    log_->add("CreateTexture levels %u usage %u format %u pool %u", levels, usage, format, pool);
    auto* made = new PitchedTexture(log_, width, height, static_cast<int32_t>(width * 4 + extraPitch));
    textures.push_back(made);
    *texture = made;
    return D3D_OK;
  }
  // The buffer is named after its length in bytes, and is kept in creation order for
  // `InstanceTest::buffer` to find by part and stream.
  HRESULT CreateVertexBuffer(uint32_t length, uint32_t, uint32_t, D3DPOOL, IDirect3DVertexBuffer9** buffer,
                             void**) override {
    auto* made = new RecordingBuffer(log_, "buffer " + std::to_string(length), length);
    buffers.push_back(made);
    *buffer = made;
    return D3D_OK;
  }
  // Always fails and hands back null, so the instance is exercised without any vertex declaration
  // object.
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9*, IDirect3DVertexDeclaration9** d) override {
    *d = nullptr;
    return D3DERR_INVALIDCALL;
  }
  // Clear, scene and present calls succeed without being logged, so they add nothing to the
  // sequences the tests compare.
  HRESULT Clear(uint32_t, const D3DRECT*, uint32_t, D3DCOLOR, float, uint32_t) override { return D3D_OK; }
  HRESULT BeginScene() override { return D3D_OK; }
  HRESULT EndScene() override { return D3D_OK; }
  HRESULT Present(const D3DRECT*, const D3DRECT*, NativeWindow, const void*) override { return D3D_OK; }
  // Logs the state and value as bare numbers. The draw test reads culling as state 22, where a
  // two-sided slot sets 1 and a one-sided slot sets 3.
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) override {
    log_->add("SetRenderState %u %u", state, value);
    return D3D_OK;
  }
  // Always reports 0, whatever was set before.
  HRESULT GetRenderState(D3DRENDERSTATETYPE, uint32_t* value) override {
    *value = 0;
    return D3D_OK;
  }
  HRESULT SetSamplerState(uint32_t, D3DSAMPLERSTATETYPE, uint32_t) override { return D3D_OK; }
  HRESULT GetSamplerState(uint32_t, D3DSAMPLERSTATETYPE, uint32_t* value) override {
    *value = 0;
    return D3D_OK;
  }
  // Logs the texture as its index among the textures this device made. A null texture, or one it
  // did not make, logs -1, which is how "binds none" shows in the draw tests.
  HRESULT SetTexture(uint32_t stage, IDirect3DTexture9* texture) override {
    int index = -1;
    for (size_t i = 0; i < textures.size(); ++i) {
      if (textures[i] == texture) index = static_cast<int>(i);
    }
    log_->add("SetTexture %u %d", stage, index);
    return D3D_OK;
  }
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9*) override { return D3D_OK; }
  HRESULT SetStreamSource(uint32_t, IDirect3DVertexBuffer9*, uint32_t, uint32_t) override { return D3D_OK; }
  // Only the primitive count is logged: 1 for each one-triangle batch in these scenes.
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE, uint32_t, uint32_t count) override {
    log_->add("DrawPrimitive %u", count);
    return D3D_OK;
  }

  // Bytes added to each texture row beyond width · 4. At 0 the rows are packed tight.
  uint32_t extraPitch = 0;
  std::vector<RecordingBuffer*> buffers;  // not owned
  std::vector<PitchedTexture*> textures;  // not owned
};

// Stands in for a slot's programs, logging each bind with its texture and normal flags as 0 or 1.
// The name lets a test read off which slot was drawn, and in which order.
class LoggingProgramSet final : public ProgramSetBase {
 public:
  LoggingProgramSet(CallLog* log, std::string name) : log_(log), name_(std::move(name)) {}
  void bind(bool textureOn, bool useNormals) override {
    log_->add("bind %s %d %d", name_.c_str(), textureOn, useNormals);
  }
  void unbind() override { log_->add("unbind %s", name_.c_str()); }

 private:
  CallLog* log_;
  std::string name_;
};

// Counts its calls and, when applied, sets every bone's translation x to its time.
class StubAnimation final : public Animation {
 public:
  explicit StubAnimation(CallLog* log) : log_(log) {}
  // Logs `time` with %g, so time 0 prints as "apply 0" and time 2 as "apply 2". Setting poseDirty
  // is what makes the next update pose the skeleton again from the new translations.
  void apply(InstancePose& pose) override {
    log_->add("apply %g", time);
    for (Bone& bone : pose.bones) bone.translation.x = time;
    pose.poseDirty = true;
  }
  // Returns a fixed length of 100.
  float duration() override { return 100.0f; }
  // Logs before deferring to the base reset, so tests can count how many times a motion was
  // started.
  void reset(InstancePose& pose) override {
    log_->add("reset");
    Animation::reset(pose);
  }

 private:
  CallLog* log_;
};

// Translation goes in m[12..14] because points are row vectors multiplied on the left, as
// vecMulMatrix is used throughout.
Matrix4 translationMatrix(float x, float y, float z) {
  Matrix4 m = gIdentityMatrix;
  m.m[12] = x;
  m.m[13] = y;
  m.m[14] = z;
  return m;
}

// Each corner uses the same index for its position and its normal. The uv and colour values differ
// per corner (u 0, 0.25, 0.5; colour bytes 16·i + k), so a stream written in the wrong corner
// order is caught.
Triangle triangle(int a, int b, int c) {
  Triangle t = {};
  const int p[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    t.positions[i] = p[i];
    t.normals[i] = p[i];
    t.u[i] = 0.25f * static_cast<float>(i);
    t.v[i] = 0.5f + 0.125f * static_cast<float>(i);
    for (int k = 0; k < 4; ++k) t.colours[i][k] = static_cast<uint8_t>(16 * i + k);
  }
  return t;
}

// One bone at the origin; one shape whose mesh has three single-bone vertices with normals and
// one batch of one triangle, slot 0 drawn.
std::unique_ptr<Scene> triangleScene(CallLog* log) {
  // The points (0,0,0), (1,0,0) and (0,2,0) give a box from (0,0) to (1,2). The normals have
  // length 2, so normalisation shows up as z becoming 1.
  auto scene = std::make_unique<Scene>();
  scene->bones.reset(1);
  scene->shapes.reset(1);
  Shape& shape = scene->shapes[0];
  shape.meshes.reset(1);
  shape.drawLists.reset(1);
  shape.drawLists[0].meshIndices.reset(1);
  Mesh& mesh = shape.meshes[0];
  const Vec4 points[3] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 2, 0, 1}};
  mesh.singlePositions.reset(3);
  mesh.singleNormals.reset(3);
  for (int i = 0; i < 3; ++i) {
    // Each record names its vertex, its bone (0) and its value.
    mesh.singlePositions[i] = {i, 0, points[i]};
    mesh.singleNormals[i] = {i, 0, {0, 0, 2, 0}};
  }
  mesh.batches.reset(1);
  Batch& batch = mesh.batches[0];
  batch.triangles.reset(1);
  batch.triangles[0] = triangle(0, 1, 2);
  batch.slots.reset(1);
  // The batch's only slot has a program set, so the part gets exactly one material.
  batch.slots[0].programSet = std::make_unique<LoggingProgramSet>(log, "p");
  return scene;
}

class InstanceTest : public ::testing::Test {
 protected:
  // gDevice takes ownership of the device, and the raw pointer is kept to inspect its buffers and
  // textures. A frame step of 0 means an update advances no motion unless a test sets a step.
  void SetUp() override {
    device = new InstanceDevice(&log);
    gDevice.reset(device);
    gFrameStep = 0.0f;
  }
  // Resetting gDevice deletes the device. The frame step goes back to 0 so a failed test cannot
  // leak a step into the next one.
  void TearDown() override {
    gDevice.reset();
    gFrameStep = 0.0f;
  }
  // Retains the scene for the test, so the instance's release leaves it.
  ModelInstance* make(Scene* scene) {
    // The instance takes over one reference instead of adding one: refCount reads 2 after this and
    // 1 after the delete. Without this retain, deleting the instance would free a Scene the test's
    // unique_ptr still owns.
    retainScene(scene);
    return new ModelInstance(scene);
  }
  // Each part makes four buffers in a row: positions, uv, normals, colours. So stream s of part p
  // is buffer 4·p + s, and `at` throws if that buffer was never made.
  const RecordingBuffer& buffer(int part, int stream) const { return *device->buffers.at(4 * part + stream); }
  template <class T>
  T at(const RecordingBuffer& b, size_t offset) const {
    T v;
    std::memcpy(&v, b.bytes.data() + offset, sizeof v);
    return v;
  }

  CallLog log;
  InstanceDevice* device = nullptr;
};

TEST_F(InstanceTest, ConstructionCopiesBonesAndBuildsOneRecordPerShapeMeshAndBatch) {
  auto scene = triangleScene(&log);
  scene->bones[0].translation = {1, 2, 3, 0};
  scene->rootTranslation = {4, 5, 6, 0};
  scene->rootScale = {2, 2, 2, 0};
  Mesh& mesh = scene->shapes[0].meshes[0];
  // With no normals, the skinned mesh must not allocate a normal array.
  mesh.singleNormals.clear();  // a mesh without normals
  // Slot 1 gets no program set, so the part must hold a null material at that position.
  mesh.batches[0].slots.reset(3);
  mesh.batches[0].slots[0].programSet = std::make_unique<LoggingProgramSet>(&log, "p");
  mesh.batches[0].slots[2].programSet = std::make_unique<LoggingProgramSet>(&log, "q");
  auto* instance = make(scene.get());

  EXPECT_EQ(instance->kind, kModelInstanceKind);
  EXPECT_FALSE(instance->playing);
  EXPECT_EQ(instance->animation, nullptr);
  EXPECT_EQ(instance->drawFlags, 7);
  EXPECT_TRUE(instance->poseDirty);
  EXPECT_TRUE(instance->skinDirty);
  EXPECT_EQ(instance->currentShape, 0);
  // The Scene's own reference plus the one `make` retained.
  EXPECT_EQ(scene->refCount, 2);
  ASSERT_EQ(instance->bones.count(), 1);
  EXPECT_NE(instance->bones.data(), scene->bones.data());
  EXPECT_EQ(instance->bones[0].translation.y, 2.0f);
  // The bones' copy is checked to be 16-byte aligned, like the skinned positions below.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(instance->bones.data()) % 16, 0u);
  EXPECT_EQ(instance->rootTranslation.z, 6.0f);
  EXPECT_EQ(instance->rootScale.x, 2.0f);

  ASSERT_EQ(instance->meshSets.count(), 1);
  MeshSet& set = instance->meshSets[0];
  EXPECT_EQ(set.source, &scene->shapes[0]);
  ASSERT_EQ(set.skinnedMeshes.count(), 1);
  SkinnedMesh& skinned = set.skinnedMeshes[0];
  EXPECT_EQ(skinned.source, &mesh);
  EXPECT_EQ(skinned.skinnedPositions.count(), 3);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(skinned.skinnedPositions.data()) % 16, 0u);
  EXPECT_EQ(skinned.skinnedNormals.data(), nullptr);
  ASSERT_EQ(skinned.parts.count(), 1);
  MeshPart& part = skinned.parts[0];
  EXPECT_EQ(part.skinnedMesh, &skinned);
  EXPECT_EQ(part.instance, instance);
  ASSERT_EQ(part.materials.count(), 3);
  ASSERT_NE(part.materials[0], nullptr);
  EXPECT_EQ(part.materials[0]->programSet, mesh.batches[0].slots[0].programSet.get());
  EXPECT_EQ(part.materials[0]->texture, nullptr);
  EXPECT_EQ(part.materials[1], nullptr);  // no program set, no material
  EXPECT_NE(part.materials[2], nullptr);
  // One triangle gives three corners, each of which is its own vertex in the part's streams.
  EXPECT_EQ(part.streams->vertexCount, 3);

  delete instance;
  EXPECT_EQ(scene->refCount, 1);
  // One release for each of the part's four stream buffers.
  EXPECT_EQ(log.with("release buffer").size(), 4u);
}

TEST_F(InstanceTest, TheLastInstanceOnASceneDestroysItAndAnInstanceLeavesItsParent) {
  // Seen through the program set the Scene owns: its destruction would be the Scene's.
  struct Watched final : ProgramSetBase {
    explicit Watched(bool* gone) : gone_(gone) {}
    ~Watched() override { *gone_ = true; }
    void bind(bool, bool) override {}
    void unbind() override {}
    bool* gone_;
  };
  bool gone = false;
  auto scene = triangleScene(&log);
  scene->shapes[0].meshes[0].batches[0].slots[0].programSet = std::make_unique<Watched>(&gone);
  RootNode root;
  // The instance takes the Scene's only reference, so deleting it must destroy the Scene, which
  // shows as the watched program set's destructor running.
  auto* instance = new ModelInstance(scene.release());
  appendChild(&root, instance);
  EXPECT_EQ(root.firstChild, instance);
  delete instance;
  // Deleting the instance also unlinks it from its parent.
  EXPECT_EQ(root.firstChild, nullptr);
  EXPECT_TRUE(gone);
}

TEST_F(InstanceTest, SetAnimationStartsOnlyAnExistingEntry) {
  struct Case {
    const char* name;
    int groups;
    int group;
    int index;
    bool starts;
  };
  // Index 1 is "null entry" because each group holds two entries and only the first is filled.
  const Case cases[] = {
      {"no groups", 0, 1, 0, false},          {"group past the end", 2, 2, 0, false},
      {"index past the end", 2, 1, 2, false}, {"null entry", 2, 1, 1, false},
      {"negative group", 2, -1, 0, false},    {"second group's first", 2, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.calls.clear();
    auto scene = triangleScene(&log);
    scene->groups.reset(c.groups);
    for (int g = 0; g < c.groups; ++g) {
      scene->groups[g].animations.reset(2);
      scene->groups[g].animations[0] = std::make_unique<StubAnimation>(&log);
    }
    auto* instance = make(scene.get());
    // Cleared first, so the check below shows that only a started motion sets it.
    instance->poseDirty = false;
    setAnimation(instance, c.group, c.index);
    EXPECT_EQ(instance->playing, c.starts);
    if (c.starts) {
      // The case that starts is group 1, index 0.
      EXPECT_EQ(instance->animation, scene->groups[1].animations[0].get());
      EXPECT_EQ(log.with("reset").size(), 1u);
      EXPECT_THAT(log.with("apply"), ElementsAre("apply 0"));  // the start pose, outside a paint
      EXPECT_TRUE(instance->poseDirty);
    } else {
      EXPECT_EQ(instance->animation, nullptr);
      EXPECT_TRUE(log.with("apply").empty());
      EXPECT_FALSE(instance->poseDirty);
    }
    delete instance;
  }
}

TEST_F(InstanceTest, AnUpdatePosesAndSkinsWhatThePreviousOneApplied) {
  auto scene = triangleScene(&log);
  scene->groups.reset(2);
  scene->groups[1].animations.reset(1);
  scene->groups[1].animations[0] = std::make_unique<StubAnimation>(&log);
  auto* instance = make(scene.get());
  instance->world = gIdentityMatrix;
  setAnimation(instance, 1, 0);
  const Array<Vec4>& positions = instance->meshSets[0].skinnedMeshes[0].skinnedPositions;

  gFrameStep = 2.0f;
  updateInstance(instance);  // poses the start pose, then applies time 2
  // The start pose has translation x 0, so corner 1 at (1,0,0) skins to x = 1. The motion's time-2
  // apply takes effect only at the next update.
  EXPECT_EQ(positions[1].x, 1.0f);
  EXPECT_THAT(log.with("apply"), ElementsAre("apply 0", "apply 2"));
  EXPECT_TRUE(instance->poseDirty);
  EXPECT_FALSE(instance->skinDirty);

  gFrameStep = 0.0f;
  updateInstance(instance);  // shows time 2; advances nothing
  // Posing now uses translation x 2: 1 + 2 = 3. With a step of 0 there is no new apply, so
  // poseDirty ends false.
  EXPECT_EQ(positions[1].x, 3.0f);
  EXPECT_EQ(log.with("apply").size(), 2u);
  EXPECT_FALSE(instance->poseDirty);
  EXPECT_FALSE(instance->skinDirty);

  // A second still paint neither poses nor skins.
  instance->bones[0].matrix = translationMatrix(50, 0, 0);
  // Neither flag is set, so the hand-written matrix of 50 survives and the skinned x stays 3.
  updateInstance(instance);
  EXPECT_EQ(positions[1].x, 3.0f);
  EXPECT_EQ(instance->bones[0].matrix.m[12], 50.0f);
  delete instance;
}

TEST_F(InstanceTest, MatricesWrittenByAMotionAreSkinnedWithoutPosing) {
  auto scene = triangleScene(&log);
  auto* instance = make(scene.get());
  // Sets the matrix directly, then clears poseDirty, so the update must skin from this matrix
  // without posing over it.
  setBoneMatrix(*instance, 0, translationMatrix(0, 0, 7));
  instance->poseDirty = false;  // what a Kingdom Hearts motion's apply leaves
  instance->skinDirty = true;
  updateInstance(instance);
  EXPECT_EQ(instance->bones[0].matrix.m[14], 7.0f);
  // Corner 2 at (0,2,0) moved by (0,0,7) gives z = 7.
  EXPECT_EQ(instance->meshSets[0].skinnedMeshes[0].skinnedPositions[2].z, 7.0f);
  delete instance;
}

TEST_F(InstanceTest, PosingComposesRootAndBonesInOrder) {
  auto scene = triangleScene(&log);
  auto* instance = make(scene.get());
  instance->world = gIdentityMatrix;
  // With every root value at its default and an identity world, the instance matrix comes out as
  // identity. Posing clears poseDirty and hands over to skinning by setting skinDirty.
  poseSkeleton(instance);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(instance->instanceMatrix.m[i], gIdentityMatrix.m[i]) << i;
  EXPECT_FALSE(instance->poseDirty);
  EXPECT_TRUE(instance->skinDirty);

  // Root: rotate a quarter turn about z, scale by 2, move by (10, 0, 0), then the node's world.
  const float h = std::sqrt(0.5f);
  instance->rootRotation = {0, 0, h, h};
  instance->rootScale = {2, 2, 2, 0};
  instance->rootTranslation = {10, 0, 0, 0};
  instance->world = translationMatrix(0, 0, 100);
  instance->bones.reset(2);
  instance->bones[0].translation = {1, 0, 0, 0};
  // Bone 1 hangs from bone 0, so its matrix is its own rotation and scale, then bone 0's
  // translation of (1,0,0), then the root.
  instance->bones[1].parent = 0;
  instance->bones[1].scale = {3, 3, 3, 0};
  instance->bones[1].rotation = {0, 0, h, h};
  instance->poseDirty = true;
  poseSkeleton(instance);

  Matrix4 r;
  quatToMatrix(&r, &instance->rootRotation);
  auto root = [&](Vec4 p) {  // the expected root transform, step by step
    p = vecMulMatrix(p, r);
    return Vec4{2 * p.x + 10, 2 * p.y, 2 * p.z + 100, p.w};
  };
  struct Case {
    int bone;
    Vec4 local;  // a point in the bone's space
    Vec4 expected;
  };
  const Vec4 boneOne = vecMulMatrix({1, 0, 0, 1}, r);  // bone 1 turns, then scales by 3
  // The bone-0 point (0,1,0) lands where (1,1,0) would without bone 0's translation. Bone 1's
  // (1,0,0) is turned, scaled by 3, then shifted 1 along x by bone 0.
  const Case cases[] = {
      {0, {0, 0, 0, 1}, root({1, 0, 0, 1})},
      {0, {0, 1, 0, 1}, root({1, 1, 0, 1})},
      {1, {1, 0, 0, 1}, root({3 * boneOne.x + 1, 3 * boneOne.y, 3 * boneOne.z, 1})},
  };
  for (const Case& c : cases) {
    Vec4 got = vecMulMatrix(c.local, instance->bones[c.bone].matrix);
    EXPECT_NEAR(got.x, c.expected.x, 1e-4f) << c.bone;
    EXPECT_NEAR(got.y, c.expected.y, 1e-4f) << c.bone;
    EXPECT_NEAR(got.z, c.expected.z, 1e-4f) << c.bone;
  }
  delete instance;
}

TEST_F(InstanceTest, AParentOutsideTheSkeletonIsPosedAsARoot) {
  auto scene = triangleScene(&log);
  auto* instance = make(scene.get());
  instance->world = translationMatrix(0, 5, 0);
  // Two negative parents, and two that are at or past the bone count (1 is the count here). Each
  // must pose as a root: translation (1,0,0) plus the world's (0,5,0) gives m[12] = 1 and m[13] =
  // 5.
  for (int32_t parent : {-1, -7, 1, 1000}) {
    instance->bones[0].parent = parent;
    instance->bones[0].translation = {1, 0, 0, 0};
    instance->poseDirty = true;
    poseSkeleton(instance);
    EXPECT_EQ(instance->bones[0].matrix.m[12], 1.0f) << parent;
    EXPECT_EQ(instance->bones[0].matrix.m[13], 5.0f) << parent;
  }
  delete instance;
}

// A mesh of random single and grouped records over `boneCount` random bones.
struct RandomSkin {
  Array<Bone> bones;
  Mesh mesh;
  int32_t vertexCount = 0;
};

// A fixed seed keeps every run the same. Single records cover vertices 0 to singles − 1. Each
// group covers the next vertex with 1 to 4 consecutive weighted terms starting at `first`. Normals
// get the same layout with fresh random values, since the generator keeps running.
void fillRandom(RandomSkin& s, int boneCount, int singles, int groups, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  std::uniform_int_distribution<int> bone(0, boneCount - 1);
  std::uniform_int_distribution<int> terms(1, 4);
  s.bones.reset(boneCount);
  for (Bone& b : s.bones) {
    // All 16 entries are random, including the last column, so the test exercises every matrix
    // term and not just affine ones.
    for (float& m : b.matrix.m) m = value(rng);
  }
  auto fill = [&](Array<SingleVertex>& single, Array<InfluenceGroup>& group,
                  Array<WeightedVertex>& weighted) {
    single.reset(singles);
    group.reset(groups);
    std::vector<int> counts(groups);
    int total = 0;
    for (int& c : counts) total += (c = terms(rng));
    weighted.reset(total);
    for (int i = 0; i < singles; ++i) single[i] = {i, bone(rng), {value(rng), value(rng), value(rng), 1}};
    int first = 0;
    for (int g = 0; g < groups; ++g) {
      // A group record is its vertex, its term count and the index of its first term.
      group[g] = {singles + g, counts[g], first};
      for (int k = 0; k < counts[g]; ++k) {
        weighted[first + k] = {bone(rng), {value(rng), value(rng), value(rng), value(rng)}};
      }
      first += counts[g];
    }
  };
  fill(s.mesh.singlePositions, s.mesh.positionGroups, s.mesh.weightedPositions);
  fill(s.mesh.singleNormals, s.mesh.normalGroups, s.mesh.weightedNormals);
  s.vertexCount = singles + groups;
}

// Compares bits rather than values, so both paths must agree even on signed zeros and NaNs, which
// == would treat differently.
bool sameBits(const Vec4& a, const Vec4& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(SkinningPathsTest, SseAndScalarGiveTheSameBits) {
  RandomSkin s;
  fillRandom(s, 64, 300, 500, 7);
  // A zero normal stays zero in both paths.
  s.mesh.singleNormals[0].value = {0, 0, 0, 1};
  const SkinInput positions = {&s.mesh.singlePositions, &s.mesh.positionGroups, &s.mesh.weightedPositions};
  const SkinInput normals = {&s.mesh.singleNormals, &s.mesh.normalGroups, &s.mesh.weightedNormals};
  Array<Vec4> a(s.vertexCount), b(s.vertexCount);
  skinPositionsSse(positions, s.bones.data(), a.data());
  skinPositionsScalar(positions, s.bones.data(), b.data());
  for (int i = 0; i < s.vertexCount; ++i) ASSERT_TRUE(sameBits(a[i], b[i])) << "position " << i;
  skinNormalsSse(normals, s.bones.data(), a.data());
  normaliseSse(a.data(), a.count());
  skinNormalsScalar(normals, s.bones.data(), b.data());
  normaliseScalar(b.data(), b.count());
  for (int i = 0; i < s.vertexCount; ++i) ASSERT_TRUE(sameBits(a[i], b[i])) << "normal " << i;
  // Vertex 0's normal is zero in x, y and z. Normals take no translation, so it skins to zero, and
  // normalising must leave it zero rather than NaN.
  EXPECT_EQ(a[0].x, 0.0f);
  // Vertex 5 is a single record with a nonzero random normal, so it must come out at unit length.
  EXPECT_NEAR(std::sqrt(a[5].x * a[5].x + a[5].y * a[5].y + a[5].z * a[5].z), 1.0f, 1e-5f);
}

TEST(SkinningPathsTest, BothPathsWeighTranslationsAndLeaveItOutOfNormals) {
  Array<Bone> bones(2);
  bones[0].matrix = translationMatrix(10, 0, 0);
  bones[1].matrix = translationMatrix(0, 20, 0);
  bones[1].matrix.m[0] = 2;  // x doubles under bone 1
  Mesh mesh;
  mesh.singlePositions.reset(1);
  // Vertex 1 under bone 1: x doubles to 2, y gains 20 to make 21, and z stays 1.
  mesh.singlePositions[0] = {1, 1, {1, 1, 1, 1}};
  mesh.positionGroups.reset(1);
  // Vertex 0 is one group of two terms starting at weighted record 0.
  mesh.positionGroups[0] = {0, 2, 0};
  mesh.weightedPositions.reset(2);
  mesh.weightedPositions[0] = {0, {0.25f, 0, 0, 0.25f}};  // weights in w
  mesh.weightedPositions[1] = {1, {0.75f, 0, 0, 0.75f}};
  mesh.singleNormals.reset(2);
  // Normal of vertex 0 under bone 1. Its w of 1 must not bring in bone 1's translation of 20.
  mesh.singleNormals[0] = {0, 1, {1, 0, 0, 1}};
  mesh.singleNormals[1] = {1, 0, {0, 0, 0, 1}};
  using Skin = void (*)(const SkinInput&, const Bone*, Vec4*);
  using Normalise = void (*)(Vec4*, int32_t);
  const struct {
    const char* name;
    Skin positions, normals;
    Normalise normalise;
  } paths[] = {{"sse", skinPositionsSse, skinNormalsSse, normaliseSse},
               {"scalar", skinPositionsScalar, skinNormalsScalar, normaliseScalar}};
  for (const auto& path : paths) {
    SCOPED_TRACE(path.name);
    // The same output array is reused: the normals overwrite the positions once those are checked.
    Array<Vec4> out(2);
    path.positions({&mesh.singlePositions, &mesh.positionGroups, &mesh.weightedPositions}, bones.data(),
                   out.data());
    // 0.25 · (0.25 + 10) + 0.75 · 2 · ... : x = 0.25 + 2.5 + 1.5, y = 0.75 · 20; w the weight sum.
    EXPECT_FLOAT_EQ(out[0].x, 0.25f + 2.5f + 1.5f);
    EXPECT_FLOAT_EQ(out[0].y, 15.0f);
    EXPECT_FLOAT_EQ(out[0].w, 1.0f);
    EXPECT_FLOAT_EQ(out[1].x, 2.0f);
    EXPECT_FLOAT_EQ(out[1].y, 21.0f);
    EXPECT_FLOAT_EQ(out[1].z, 1.0f);
    path.normals({&mesh.singleNormals, &mesh.normalGroups, &mesh.weightedNormals}, bones.data(), out.data());
    path.normalise(out.data(), 2);
    EXPECT_FLOAT_EQ(out[0].x, 1.0f);  // doubled, then unit length; no translation
    EXPECT_FLOAT_EQ(out[0].y, 0.0f);
    EXPECT_EQ(out[1].x, 0.0f);  // zero length stays
    EXPECT_EQ(out[1].y, 0.0f);
    EXPECT_EQ(out[1].z, 0.0f);
  }
}

TEST_F(InstanceTest, BoxesSurroundTheSkinnedPositionsAndIgnoreEmptyMeshes) {
  auto scene = triangleScene(&log);
  Shape& shape = scene->shapes[0];
  Array<Mesh> meshes(2);
  meshes[0] = std::move(shape.meshes[0]);
  shape.meshes = std::move(meshes);  // mesh 1 has no positions
  auto* instance = make(scene.get());
  // Boxes are measured after the world transform, so every z is −5.
  instance->world = translationMatrix(0, 0, -5);
  updateInstance(instance);
  const MeshSet& set = instance->meshSets[0];
  const SkinnedMesh& empty = set.skinnedMeshes[1];
  // A mesh with no positions keeps the starting values of ±1000000 and a centre of zero, and the
  // set's box leaves it out.
  EXPECT_THAT(empty.boundsMin, ElementsAre(1000000.0f, 1000000.0f, 1000000.0f));
  EXPECT_THAT(empty.boundsMax, ElementsAre(-1000000.0f, -1000000.0f, -1000000.0f));
  EXPECT_THAT(empty.centre, ElementsAre(0.0f, 0.0f, 0.0f));
  EXPECT_THAT(set.skinnedMeshes[0].boundsMin, ElementsAre(0.0f, 0.0f, -5.0f));
  EXPECT_THAT(set.boundsMin, ElementsAre(0.0f, 0.0f, -5.0f));
  EXPECT_THAT(set.boundsMax, ElementsAre(1.0f, 2.0f, -5.0f));
  // The midpoint of (0,0,−5) and (1,2,−5).
  EXPECT_THAT(set.centre, ElementsAre(0.5f, 1.0f, -5.0f));
  delete instance;
}

TEST_F(InstanceTest, PartBuffersHoldEachCornerAndFlatShadingKeepsTheNormals) {
  auto scene = triangleScene(&log);
  auto* instance = make(scene.get());
  instance->world = gIdentityMatrix;
  updateInstance(instance);
  const Triangle& t = scene->shapes[0].meshes[0].batches[0].triangles[0];
  const RecordingBuffer& positions = buffer(0, 0);
  const RecordingBuffer& uv = buffer(0, 1);
  const RecordingBuffer& normals = buffer(0, 2);
  const RecordingBuffer& colours = buffer(0, 3);
  // Three corners of 16 bytes each. The uv stream takes 8 bytes a corner and the colour stream 4.
  ASSERT_EQ(positions.bytes.size(), 48u);
  for (int c = 0; c < 3; ++c) {
    const Vec4 p = at<Vec4>(positions, 16 * c);
    const Vec4& want = scene->shapes[0].meshes[0].singlePositions[c].value;
    // With an identity bone and world, each corner matches its source position bit for bit.
    EXPECT_TRUE(sameBits(p, want)) << c;
    EXPECT_EQ(at<float>(uv, 8 * c), t.u[c]);
    EXPECT_EQ(at<float>(uv, 8 * c + 4), t.v[c]);
    EXPECT_EQ(at<Vec4>(normals, 16 * c).z, 1.0f);  // made unit length
    EXPECT_EQ(std::memcmp(colours.bytes.data() + 4 * c, t.colours[c], 4), 0);
  }

  // Flat: posing and skinning go on, the normal stream keeps its last contents.
  instance->drawFlags |= kDrawFlat;
  instance->poseDirty = true;
  // The new normal has length 2 along x, and the bone now moves everything by 1 along z.
  scene->shapes[0].meshes[0].singleNormals[0].value = {2, 0, 0, 0};
  instance->bones[0].translation = {0, 0, 1, 0};
  updateInstance(instance);
  EXPECT_EQ(at<Vec4>(positions, 0).z, 1.0f);
  // The skinned normal is recomputed and normalised to x = 1, while the normal stream below still
  // holds the old (0,0,1).
  EXPECT_EQ(instance->meshSets[0].skinnedMeshes[0].skinnedNormals[0].x, 1.0f);
  EXPECT_EQ(at<Vec4>(normals, 0).x, 0.0f);
  EXPECT_EQ(at<Vec4>(normals, 0).z, 1.0f);
  delete instance;
}

TEST_F(InstanceTest, AMeshWithoutNormalsNeverWritesItsNormalStream) {
  auto scene = triangleScene(&log);
  scene->shapes[0].meshes[0].singleNormals.clear();
  auto* instance = make(scene.get());
  instance->world = gIdentityMatrix;
  updateInstance(instance);
  // Every byte of the normal stream must still be zero after the update.
  for (uint8_t byte : buffer(0, 2).bytes) ASSERT_EQ(byte, 0);
  // Corner 1 at x = 1 shows the position stream was written.
  EXPECT_NE(at<Vec4>(buffer(0, 0), 16).x, 0.0f);
  delete instance;
}

TEST_F(InstanceTest, TexturesAreMadeOnceAndFilledRowByRowAtTheLockedPitch) {
  device->extraPitch = 8;
  auto scene = triangleScene(&log);
  scene->textures.reset(1);
  Texture& texture = scene->textures[0];
  texture.width = 2;
  texture.height = 3;
  // Two pixels by three rows at 4 bytes a pixel gives 24 bytes, numbered 1 to 24 so each row's
  // bytes are distinct.
  texture.pixels.reset(24);
  for (int i = 0; i < 24; ++i) texture.pixels[i] = static_cast<uint8_t>(i + 1);
  auto* first = make(scene.get());
  auto* second = make(scene.get());
  updateInstance(first);
  updateInstance(second);
  // The upload is recorded on the Scene, so the second instance neither creates nor locks the
  // texture again.
  EXPECT_TRUE(scene->texturesUploaded);
  EXPECT_THAT(log.with("CreateTexture levels"),
              ElementsAre("CreateTexture levels 0 usage 0 format 21 pool 1"));
  EXPECT_THAT(log.with("LockRect"), ElementsAre("LockRect 0 whole 0"));
  EXPECT_THAT(log.with("UnlockRect"), ElementsAre("UnlockRect 0"));
  ASSERT_EQ(scene->deviceTextures.count(), 1);
  const std::vector<uint8_t>& bytes = device->textures.at(0)->bytes;
  ASSERT_EQ(bytes.size(), 48u);  // pitch 16, three rows
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; i < 16; ++i) {
      // Row r's 8 pixel bytes are r · 8 + 1 onward. The 8 padding bytes keep the texture's 0xEE.
      const uint8_t want = i < 8 ? static_cast<uint8_t>(row * 8 + i + 1) : 0xEE;
      EXPECT_EQ(bytes[row * 16 + i], want) << row << "," << i;
    }
  }
  delete first;
  delete second;
}

// A large texture goes to the device a band of rows at a time, each band at the locked pitch.
TEST_F(InstanceTest, ALargeTextureIsFilledABandOfRowsAtATime) {
  device->extraPitch = 8;
  auto scene = triangleScene(&log);
  scene->textures.reset(1);
  Texture& texture = scene->textures[0];
  // 512 rows of 2048 bytes make each band 1 MiB of source, so 1100 rows take bands 0–512, 512–1024
  // and 1024–1100.
  texture.width = 512;  // 2 KiB a row: 512 rows a band
  texture.height = 1100;
  texture.pixels.reset(512 * 1100 * 4);
  for (size_t i = 0; i < texture.pixels.size(); ++i)
    texture.pixels[i] = static_cast<uint8_t>(i * 7 + i / 2048);
  auto* instance = make(scene.get());
  updateInstance(instance);
  EXPECT_THAT(log.with("LockRect"), ElementsAre("LockRect 0 rows 0 to 512, columns 0 to 512, 0",
                                                "LockRect 0 rows 512 to 1024, columns 0 to 512, 0",
                                                "LockRect 0 rows 1024 to 1100, columns 0 to 512, 0"));
  EXPECT_THAT(log.with("UnlockRect"), ElementsAre("UnlockRect 0", "UnlockRect 0", "UnlockRect 0"));
  const std::vector<uint8_t>& bytes = device->textures.at(0)->bytes;
  const size_t pitch = 512 * 4 + 8;
  for (size_t row = 0; row < 1100; ++row) {
    ASSERT_EQ(std::memcmp(&bytes[row * pitch], &texture.pixels[row * 2048], 2048), 0) << row;
    // The first byte past each row's pixels is padding and must keep 0xEE.
    ASSERT_EQ(bytes[row * pitch + 2048], 0xEE) << row;
  }
  delete instance;
}

// A shape with one draw list of meshes 2 and 0; each mesh has three batches whose slot 0 is
// first-pass, second-pass and skipped, named m<mesh><batch>.
std::unique_ptr<Scene> passScene(CallLog* log) {
  auto scene = std::make_unique<Scene>();
  scene->bones.reset(1);
  scene->shapes.reset(1);
  Shape& shape = scene->shapes[0];
  shape.drawLists.reset(1);
  // Mesh 1 is in no draw list and so must never be drawn.
  shape.drawLists[0].meshIndices.reset(2);
  shape.drawLists[0].meshIndices[0] = 2;
  shape.drawLists[0].meshIndices[1] = 0;
  shape.meshes.reset(3);
  for (int m = 0; m < 3; ++m) {
    Mesh& mesh = shape.meshes[m];
    mesh.singlePositions.reset(3);
    for (int i = 0; i < 3; ++i) mesh.singlePositions[i] = {i, 0, {0, 0, 0, 1}};
    mesh.batches.reset(3);
    for (int b = 0; b < 3; ++b) {
      Batch& batch = mesh.batches[b];
      batch.triangles.reset(1);
      batch.triangles[0] = triangle(0, 1, 2);
      batch.slots.reset(1);
      TextureSlot& slot = batch.slots[0];
      // Listed second-pass first, so the passes must reorder them.
      slot.secondPass = b == 0;
      slot.skip = b == 2;
      slot.twoSided = b == 0 && m == 2;
      slot.lit = b == 1;
      // Batch 1 is the first-pass, lit slot. Its texture index points past the Scene's single
      // texture.
      slot.textureIndex = b == 1 ? 5 : 0;  // 5 names no texture
      slot.programSet = std::make_unique<LoggingProgramSet>(log, "m" + std::to_string(m) + std::to_string(b));
    }
  }
  scene->textures.reset(1);
  scene->textures[0].width = 1;
  scene->textures[0].height = 1;
  scene->textures[0].pixels.reset(4);
  return scene;
}

TEST_F(InstanceTest, DrawingFollowsListsMeshesAndPassesWithEachSlotsStates) {
  auto scene = passScene(&log);
  auto* instance = make(scene.get());
  updateInstance(instance);
  log.calls.clear();
  drawInstance(instance);
  // While drawing, the global draw flags point at this instance's flags.
  EXPECT_EQ(gCurrentDrawFlags, &instance->drawFlags);
  // Per listed mesh the first-pass batch comes before the second-pass batch: m21, m20, then m01,
  // m00. Skipped batches never bind. The useNormals flag follows `lit`.
  EXPECT_THAT(log.with("bind"), ElementsAre("bind m21 1 1", "bind m20 1 0", "bind m01 1 1", "bind m00 1 0"));
  EXPECT_EQ(log.with("unbind").size(), 4u);
  EXPECT_EQ(log.with("DrawPrimitive").size(), 4u);
  // Two-sided m20 turns culling off; the next one-sided slot turns it back.
  EXPECT_THAT(log.with("SetRenderState 22"), ElementsAre("SetRenderState 22 3", "SetRenderState 22 1",
                                                         "SetRenderState 22 3", "SetRenderState 22 3"));
  // A textureIndex the Scene has no texture for binds none.
  EXPECT_THAT(log.with("SetTexture"),
              ElementsAre("SetTexture 0 -1", "SetTexture 0 0", "SetTexture 0 -1", "SetTexture 0 0"));
  // Mesh 2's part for batch 1 holds no texture, because index 5 names none.
  EXPECT_EQ(instance->meshSets[0].skinnedMeshes[2].parts[1].materials[0]->texture, nullptr);

  // One slot's whole sequence, without the overlay.
  std::vector<std::string> first(log.calls.begin(), log.calls.begin() + 8);
  EXPECT_THAT(first, ElementsAre("SetRenderState 22 3", "SetRenderState 175 0", "SetRenderState 195 0",
                                 "SetRenderState 8 3", "SetTexture 0 -1", "bind m21 1 1", "DrawPrimitive 1",
                                 "unbind m21"));

  // Textures off: the slot's texture is still bound, the programs are told.
  instance->drawFlags &= ~kDrawTexture;
  log.calls.clear();
  drawInstance(instance);
  EXPECT_THAT(log.with("bind"), ElementsAre("bind m21 0 1", "bind m20 0 0", "bind m01 0 1", "bind m00 0 0"));
  // m20 and m00 still bind texture 0 even with textures off.
  EXPECT_EQ(log.with("SetTexture 0 0").size(), 2u);
  delete instance;
}

TEST_F(InstanceTest, AnInstanceThatGoesTakesItsTextureOffTheDevice) {
  auto scene = passScene(&log);
  auto* instance = make(scene.get());
  updateInstance(instance);
  drawInstance(instance);
  log.calls.clear();
  delete instance;
  // Deleting the instance clears stage 0 exactly once.
  EXPECT_THAT(log.with("SetTexture"), ElementsAre("SetTexture 0 -1"));
}

TEST_F(InstanceTest, ASlotWithoutAMaterialOrAShapeOutOfRangeDrawsNothing) {
  auto scene = triangleScene(&log);
  // Without a program set the slot gets no material, so nothing is drawn for it.
  scene->shapes[0].meshes[0].batches[0].slots[0].programSet.reset();
  auto* instance = make(scene.get());
  updateInstance(instance);
  log.calls.clear();
  drawInstance(instance);
  // The scene has only one shape, so shape 3 is out of range.
  instance->currentShape = 3;
  drawInstance(instance);
  // Not even render states are set in either draw.
  EXPECT_TRUE(log.calls.empty());
  delete instance;
}

}  // namespace
