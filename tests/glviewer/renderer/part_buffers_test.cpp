// A model instance's part buffers in an EGL compatibility context: what re-skinning writes into
// them (positions, texture coordinates, smooth or flat normals, or no normals at all), and that
// destroying the instance deletes every buffer object.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "fixtures/ffx_writer.h"
#include "fixtures/kh1_writer.h"
#include "glviewer/model/ffx_reader.h"
#include "glviewer/model/kh1_reader.h"
#include "glviewer/renderer/model_instance.h"
#include "glviewer/renderer/vertex_streams.h"
#include "platform/egl_surface.h"

namespace glviewer {
namespace {

// Binds the buffer to GL_ARRAY_BUFFER, which stays bound afterwards, and reads all of it back as
// floats: GL_BUFFER_SIZE is in bytes, so a 36-byte buffer gives 9 values.
std::vector<float> contents(uint32_t buffer) {
  GLint size = 0;
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
  std::vector<float> values(static_cast<size_t>(size) / sizeof(float));
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, size, values.data());
  return values;
}

// What each corner of a part should carry, from the skinned mesh.
std::vector<float> expectedPositions(const MeshPart& part) {
  // Three floats per corner in triangle order, so a part of n triangles yields 9n values, looked
  // up through each corner's position index into the skinned positions.
  std::vector<float> out;
  for (const Triangle& t : part.source->triangles)
    for (int c = 0; c < 3; ++c) {
      const Vec3& p = part.skinnedMesh->skinnedPositions[t.positions[c]];
      out.insert(out.end(), {p.x, p.y, p.z});
    }
  return out;
}

std::vector<float> expectedCoordinates(const MeshPart& part) {
  // Two floats per corner, u then v, taken straight from the source triangle without skinning.
  std::vector<float> out;
  for (const Triangle& t : part.source->triangles)
    for (int c = 0; c < 3; ++c) out.insert(out.end(), {t.u[c], t.v[c]});
  return out;
}

std::vector<float> expectedNormals(const MeshPart& part, bool flat) {
  std::vector<float> out;
  const SkinnedMesh& mesh = *part.skinnedMesh;
  for (const Triangle& t : part.source->triangles) {
    const Vec3 &p0 = mesh.skinnedPositions[t.positions[0]], &p1 = mesh.skinnedPositions[t.positions[1]],
               &p2 = mesh.skinnedPositions[t.positions[2]];
    // The face normal is (p2 - p0) x (p1 - p0), left unnormalised; e.g. p0 = (0,0,0), p1 =
    // (1,0,0), p2 = (0,1,0) gives a = (0,1,0), b = (1,0,0) and face (0,0,-1).
    const Vec3 a = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z}, b = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const Vec3 face = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    for (int c = 0; c < 3; ++c) {
      // Flat repeats the face normal at all three corners; smooth reads each corner's own skinned
      // normal by its normal index.
      const Vec3& n = flat ? face : mesh.skinnedNormals[t.normals[c]];
      out.insert(out.end(), {n.x, n.y, n.z});
    }
  }
  return out;
}

class PartBuffers : public ::testing::Test {
 protected:
  void SetUp() override {
    surface = EglOffscreenSurface::create(8, 8, GlProfile::Compatibility);
    ASSERT_TRUE(surface) << "no EGL compatibility context";
    ASSERT_TRUE(loadBufferEntryPoints());
  }
  // Drops the instance, and with it its buffer objects, while the surface and its context still
  // exist.
  void TearDown() override { instance.reset(); }

  std::unique_ptr<EglOffscreenSurface> surface;
  std::unique_ptr<ModelInstance> instance;
};

TEST_F(PartBuffers, ReskinningWritesEachCornerOfEachPart) {
  // normalsWritten false means the normal buffer must still hold the 7.0 marks after the update.
  const struct {
    const char* what;
    std::function<std::unique_ptr<Scene>()> load;
    int32_t drawFlags;
    bool normalsWritten;
  } cases[] = {
      {"smooth normals", [] { return loadFfxSceneFromMemory(ffxw::writeFfb(ffxw::featureArchive(), false)); },
       kInitialDrawFlags, true},
      {"flat normals", [] { return loadFfxSceneFromMemory(ffxw::writeFfb(ffxw::featureArchive(), false)); },
       kInitialDrawFlags | kDrawFlat, true},
      {"no normals", [] { return readMdls(kh1fixture::writeMdls(kh1fixture::sampleModel())); },
       kInitialDrawFlags, false},
      {"no normals, flat", [] { return readMdls(kh1fixture::writeMdls(kh1fixture::sampleModel())); },
       kInitialDrawFlags | kDrawFlat, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Scene> scene = c.load();
    ASSERT_TRUE(scene);
    // The instance is built from scene.get(), so it is reset at the end of each case, before the
    // local scene goes out of scope.
    instance = std::make_unique<ModelInstance>(scene.get());
    instance->drawFlags = c.drawFlags;
    // A mark in every normal buffer shows whether the update wrote it.
    std::vector<MeshPart*> parts;
    for (SkinnedMesh& mesh : instance->meshSets[0].skinnedMeshes)
      for (MeshPart& part : mesh.parts) {
        parts.push_back(&part);
        // Stream 2 is the normal buffer; if it cannot be mapped, no mark is written and the later
        // comparison shows it.
        if (auto* normals = static_cast<float*>(mapStream(part.streams.get(), 2))) {
          // Three floats per vertex.
          for (int32_t k = 0; k < 3 * part.streams->vertexCount; ++k) normals[k] = 7.0f;
          unmapStream(part.streams.get(), 2);
        }
      }
    updateInstance(instance.get());
    // Checked after the update so an empty part list cannot make every expectation pass vacuously.
    ASSERT_FALSE(parts.empty());
    for (size_t i = 0; i < parts.size(); ++i) {
      SCOPED_TRACE(i);
      const MeshPart& part = *parts[i];
      EXPECT_EQ(contents(part.streams->buffers[0]), expectedPositions(part));
      EXPECT_EQ(contents(part.streams->buffers[1]), expectedCoordinates(part));
      const std::vector<float> normals = contents(part.streams->buffers[2]);
      if (c.normalsWritten)
        EXPECT_EQ(normals, expectedNormals(part, c.drawFlags & kDrawFlat));
      else
        EXPECT_EQ(normals, std::vector<float>(normals.size(), 7.0f));
    }
    instance.reset();
  }
}

TEST_F(PartBuffers, DestroyingTheInstanceDeletesEveryBufferObject) {
  std::unique_ptr<Scene> scene = loadFfxSceneFromMemory(ffxw::writeFfb(ffxw::featureArchive(), false));
  ASSERT_TRUE(scene);
  instance = std::make_unique<ModelInstance>(scene.get());
  std::vector<uint32_t> names;
  for (SkinnedMesh& mesh : instance->meshSets[0].skinnedMeshes)
    for (MeshPart& part : mesh.parts)
      names.insert(names.end(), part.streams->buffers, part.streams->buffers + 3);
  // The fixture's first mesh set has eight parts, so twenty-four names are expected.
  ASSERT_EQ(names.size(), 3u * (3 + 5));
  for (uint32_t name : names) EXPECT_TRUE(glIsBuffer(name));
  instance.reset();
  // glIsBuffer turns false only once a name is deleted, so every name must have been released by
  // the instance's destructor.
  for (uint32_t name : names) EXPECT_FALSE(glIsBuffer(name)) << name;
}

}  // namespace
}  // namespace glviewer
