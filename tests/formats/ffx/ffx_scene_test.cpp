// The Scene built from a Final Fantasy X archive: the feature archive and the sample figure as
// written, and the handler's file load against the load from memory.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>

#include "ffx_test_support.h"
#include "ffxwriter/byte_writer.h"
#include "formats/ffx/ffx_handler.h"
#include "formats/ps2_texture.h"

namespace {

using ffxtest::CountingProgramSets;

// One bone's pull on a vertex slot: the bone index, the slot's integer coordinates and a weight in
// ten-thousandths, where 10000 is the whole vertex, as expectStreams divides by 10000.0.
struct Influence {
  int bone;
  int x, y, z;
  double weight;
};
using SlotList = std::vector<std::vector<Influence>>;

// The slots the feature archive's packets and defaults make, slot by slot.
SlotList featurePositions(int part) {
  // Part 0 lists eight slots and part 1 six. A slot with one influence becomes a single vertex and
  // any longer slot an influence group, so slot 2's zero-weight second influence must still appear
  // in the weighted stream.
  if (part == 0)
    return {{{1, 1, 2, 3, 10000}},
            {{1, 4, 5, 6, 10000}, {1, 7, 8, 9, 2000}},
            {{1, 10, 11, 12, 10000}, {1, 13, 14, 15, 0}},
            {{2, -1, -2, -3, 10000}, {2, 80, 90, 100, 5000}},
            {{2, 20, 30, 40, 6000}, {2, 50, 60, 70, 4000}},
            {{1, 50, 101, -15, 10000}},
            {{1, 60, 121, -18, 10000}},
            {{1, 70, 141, -21, 10000}}};
  return {{{3, -7, -8, -9, 10000}},     {{3, -10, -11, -12, 10000}},  {{2, 102, -202, 302, 10000}},
          {{2, 103, -203, 303, 10000}}, {{2, 104, -204, 304, 10000}}, {{4, 5, 5, 5, 10000}}};
}

// Normals follow the same slot rules as positions. Part 0 has six slots, one a two-bone blend of
// 7000 and 3000; part 1 has four, one naming bone 0.
SlotList featureNormals(int part) {
  if (part == 0)
    return {{{1, 0, 0, 4096, 10000}},  {{1, 0, 2, 0, 10000}},
            {{1, 0, 0, 1, 10000}},     {{3, 100, 0, 0, 7000}, {3, 0, 100, 0, 3000}},
            {{1, 4, -4, 4092, 10000}}, {{1, 5, -5, 4091, 10000}}};
  return {
      {{2, 0, -4096, 0, 10000}}, {{0, 3, 4, 5, 10000}}, {{2, 4096, 2, -2, 10000}}, {{2, 4096, 3, -3, 10000}}};
}

// Walks the expected slots in order and checks three output streams in step. Singles and groups
// each hold entries in slot order, with the slot index in vertex, and each group points at its run
// of weighted entries through first and count. The three checks at the end catch streams longer
// than the slots need.
void expectStreams(const SlotList& slots, const Array<SingleVertex>& singles,
                   const Array<InfluenceGroup>& groups, const Array<WeightedVertex>& weighted) {
  int32_t si = 0, gi = 0, ti = 0;
  for (size_t n = 0; n < slots.size(); ++n) {
    SCOPED_TRACE(n);
    const auto& slot = slots[n];
    if (slot.size() == 1) {
      ASSERT_LT(si, singles.count());
      const SingleVertex& v = singles[si++];
      EXPECT_EQ(v.vertex, static_cast<int32_t>(n));
      EXPECT_EQ(v.bone, slot[0].bone);
      EXPECT_EQ(v.value.x, slot[0].x);
      EXPECT_EQ(v.value.y, slot[0].y);
      EXPECT_EQ(v.value.z, slot[0].z);
      // A single influence keeps its raw coordinates, with w set to 1.
      EXPECT_EQ(v.value.w, 1.0f);
      continue;
    }
    ASSERT_LT(gi, groups.count());
    const InfluenceGroup& g = groups[gi++];
    EXPECT_EQ(g.vertex, static_cast<int32_t>(n));
    EXPECT_EQ(g.count, static_cast<int32_t>(slot.size()));
    EXPECT_EQ(g.first, ti);
    for (const Influence& inf : slot) {
      ASSERT_LT(ti, weighted.count());
      const WeightedVertex& v = weighted[ti++];
      // Weighted entries are premultiplied: weight 2000 gives w 0.2f, and x 7 is expected as 7 *
      // 0.2f. The comparison is exact, so the expected value is built as a double quotient
      // narrowed to float.
      auto w = static_cast<float>(static_cast<float>(inf.weight) / 10000.0);
      EXPECT_EQ(v.bone, inf.bone);
      EXPECT_EQ(v.value.w, w);
      EXPECT_EQ(v.value.x, static_cast<float>(inf.x) * w);
      EXPECT_EQ(v.value.y, static_cast<float>(inf.y) * w);
      EXPECT_EQ(v.value.z, static_cast<float>(inf.z) * w);
    }
  }
  EXPECT_EQ(si, singles.count());
  EXPECT_EQ(gi, groups.count());
  EXPECT_EQ(ti, weighted.count());
}

// Resolves the back references the feature archive uses, by corner count.
ffxw::Corner resolve(const std::vector<ffxw::Corner>& corners, size_t i) {
  ffxw::Corner c = corners[i];
  // A set 0x8000 bit marks a back reference, and the low 15 bits divided by 3 give how many
  // corners back to copy the position from. For example, 0x8006 at corner 5 takes corner 3's
  // position. The call recurses, so a chain of references ends at a literal value.
  if (c.position & 0x8000) c.position = resolve(corners, i - (c.position & 0x7FFF) / 3).position;
  // Normals count one further before dividing: 0x8005 at corner 5 gives (5 + 1) / 3 = 2, which
  // again is corner 3.
  if (c.normal & 0x8000) c.normal = resolve(corners, i - ((c.normal & 0x7FFF) + 1) / 3).normal;
  return c;
}

// The triangles of one strip group, as corner triples in drawing order.
std::vector<std::array<ffxw::Corner, 3>> groupTriangles(const ffxw::StripGroup& g) {
  std::vector<std::array<ffxw::Corner, 3>> out;
  // Triangle lists take three corners at a time in reverse order, and trailing corners that do not
  // fill a triangle are dropped. Flag values other than these two kinds give no triangles.
  if ((g.flags & 3) == ffxw::kTriangleList) {
    for (size_t t = 0; t + 3 <= g.corners.size(); t += 3)
      out.push_back({resolve(g.corners, t + 2), resolve(g.corners, t + 1), resolve(g.corners, t)});
  } else if ((g.flags & 3) == ffxw::kStrips) {
    for (const auto& packet : g.packets) {
      std::vector<ffxw::Corner> flat;
      // A packet's strips are joined, so back references resolve across the strips of one packet,
      // though not into earlier packets.
      for (const auto& strip : packet) flat.insert(flat.end(), strip.begin(), strip.end());
      size_t start = 0;
      for (const auto& strip : packet) {
        // A strip of n corners gives n - 2 triangles, and every odd one swaps its first and last
        // corner. A five-corner strip therefore gives (0,1,2), (3,2,1) and (2,3,4).
        for (size_t t = 0; t + 2 < strip.size(); ++t) {
          size_t a = start + t, b = a + 1, c = a + 2;
          if (t % 2) std::swap(a, c);
          out.push_back({resolve(flat, a), resolve(flat, b), resolve(flat, c)});
        }
        // start moves to the next strip's first index in the joined list.
        start += strip.size();
      }
    }
  }
  return out;
}

// One expected batch: the part's strip groups whose triangles, concatenated in this order, fill
// it, whether it is two-sided, and the texture record it uses.
struct ExpectedBatch {
  std::vector<int> groups;
  bool twoSided;
  int texture;
};

TEST(FfxScene, FeatureArchiveDecodesAsWritten) {
  CountingProgramSets programSets;
  ffxw::Archive archive = ffxw::featureArchive();
  const ffxw::Model& model = archive.model;
  // Every check runs for both the plain and the compressed archive. made is reset on each pass,
  // and alive must return to 0 after each scene is dropped.
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    programSets.made = 0;
    std::unique_ptr<Scene> scene = ffxtest::load(archive, compressed);
    ASSERT_TRUE(scene);

    // Skeleton and root.
    ASSERT_EQ(scene->bones.count(), static_cast<int32_t>(model.bones.size()));
    for (size_t i = 0; i < model.bones.size(); ++i) {
      SCOPED_TRACE(i);
      const ffxw::Bone& from = model.bones[i];
      const Bone& to = scene->bones[i];
      // The root bone's parent is -1, whatever value was written.
      EXPECT_EQ(to.parent, i == 0 ? -1 : from.parent);
      Quaternion q;
      // The expected quaternion is built from the written angles with these exact float steps,
      // because the components are compared with ==.
      quatFromEuler(&q, static_cast<float>(from.rotation[0] / 100.0 * 0.017444444444444446),
                    static_cast<float>(from.rotation[1] / 100.0 * 0.017444444444444446),
                    static_cast<float>(from.rotation[2] / 100.0 * 0.017444444444444446));
      EXPECT_EQ(to.rotation.x, q.x);
      EXPECT_EQ(to.rotation.y, q.y);
      EXPECT_EQ(to.rotation.z, q.z);
      EXPECT_EQ(to.rotation.w, q.w);
      EXPECT_EQ(to.translation.x, from.translation[0]);
      EXPECT_EQ(to.translation.y, from.translation[1]);
      EXPECT_EQ(to.translation.z, from.translation[2]);
      // Scale is fixed point with 4096 as 1.0, so a written 2048 reads as 0.5.
      EXPECT_EQ(to.scale.x, static_cast<float>(from.scale[0] / 4096.0));
      EXPECT_EQ(to.scale.y, static_cast<float>(from.scale[1] / 4096.0));
      EXPECT_EQ(to.scale.z, static_cast<float>(from.scale[2] / 4096.0));
    }
    Quaternion halfTurn;
    quatFromEuler(&halfTurn, 3.1415927f, 0, 0);
    EXPECT_EQ(scene->rootRotation.x, halfTurn.x);
    EXPECT_EQ(scene->rootRotation.w, halfTurn.w);
    // The root scales by 1/128 and turns half a turn about x.
    EXPECT_EQ(scene->rootScale.x, 0.0078125f);
    EXPECT_EQ(scene->rootScale.y, 0.0078125f);
    EXPECT_EQ(scene->rootScale.z, 0.0078125f);
    EXPECT_EQ(scene->rootTranslation.x, 0.0f);
    EXPECT_EQ(scene->palettes.count(), 0);

    // One shape, one draw list of every mesh.
    ASSERT_EQ(scene->shapes.count(), 1);
    const Shape& shape = scene->shapes[0];
    EXPECT_STREQ(shape.name, "Unamed shape");
    ASSERT_EQ(shape.meshes.count(), 2);
    ASSERT_EQ(shape.drawLists.count(), 1);
    ASSERT_EQ(shape.drawLists[0].meshIndices.count(), 2);
    // The single draw list names both meshes in order.
    EXPECT_EQ(shape.drawLists[0].meshIndices[1], 1);

    // Part 0 makes three batches and part 1 four; part 1's first batch merges strip groups 0 and
    // 1.
    const std::vector<ExpectedBatch> batches[2] = {
        {{{0}, true, 0}, {{1}, false, 0}, {{2}, false, 1}},
        {{{0, 1}, false, 1}, {{2}, false, 2}, {{3}, false, 1}, {{4}, false, 0}},
    };
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(k);
      const Mesh& mesh = shape.meshes[k];
      expectStreams(featurePositions(k), mesh.singlePositions, mesh.positionGroups, mesh.weightedPositions);
      expectStreams(featureNormals(k), mesh.singleNormals, mesh.normalGroups, mesh.weightedNormals);
      ASSERT_EQ(mesh.batches.count(), static_cast<int32_t>(batches[k].size()));
      for (size_t b = 0; b < batches[k].size(); ++b) {
        SCOPED_TRACE(b);
        const ExpectedBatch& want = batches[k][b];
        const Batch& batch = mesh.batches[b];
        ASSERT_EQ(batch.slots.count(), 1);
        const TextureSlot& slot = batch.slots[0];
        std::vector<std::array<ffxw::Corner, 3>> triangles;
        for (int g : want.groups) {
          auto more = groupTriangles(model.parts[k].groups[g]);
          triangles.insert(triangles.end(), more.begin(), more.end());
        }
        ASSERT_EQ(batch.triangles.count(), static_cast<int32_t>(triangles.size()));
        if (triangles.empty()) {
          // A material group without triangles draws nothing.
          EXPECT_TRUE(slot.skip);
          EXPECT_EQ(slot.programSet, nullptr);
          continue;
        }
        EXPECT_FALSE(slot.skip);
        EXPECT_NE(slot.programSet, nullptr);
        EXPECT_TRUE(slot.lit);
        EXPECT_EQ(slot.twoSided, want.twoSided);
        EXPECT_FALSE(slot.secondPass);
        EXPECT_EQ(slot.textureIndex, want.texture);
        const ffxw::TextureRecord& texture = model.textures[want.texture];
        for (size_t t = 0; t < triangles.size(); ++t) {
          for (int c = 0; c < 3; ++c) {
            const ffxw::Corner& corner = triangles[t][c];
            const Triangle& tri = batch.triangles[t];
            EXPECT_EQ(tri.positions[c], corner.position);
            EXPECT_EQ(tri.normals[c], corner.normal);
            // Texture coordinates are normalised by the size of the batch's texture record, so the
            // same corner u gives different values under textures of different widths.
            EXPECT_EQ(tri.u[c], fixed16ToFloat(corner.u) / static_cast<float>(texture.width));
            EXPECT_EQ(tri.v[c], fixed16ToFloat(corner.v) / static_cast<float>(texture.height));
            for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(tri.colours[c][ch], 0);
          }
        }
      }
    }
    // Program sets are counted per load, and alive must equal made for as long as the scene lives.
    EXPECT_EQ(programSets.made, 6);
    EXPECT_EQ(programSets.alive, 6);

    // Textures over two palettes, the third record smaller than its image.
    ASSERT_EQ(scene->textures.count(), 3);
    for (int t = 0; t < 3; ++t) {
      SCOPED_TRACE(t);
      const ffxw::TextureRecord& record = model.textures[t];
      const Texture& texture = scene->textures[t];
      EXPECT_EQ(texture.width, record.width);
      EXPECT_EQ(texture.height, record.height);
      // After reorderClut the palette holds 256 four-byte entries. Each index byte picks four
      // bytes, and the fourth goes through expandPs2Alpha.
      uint8_t palette[1024];
      reorderClut(palette, model.palettes[record.palette].data());
      ASSERT_EQ(texture.pixels.size(), 4u * record.width * record.height);
      // Only width * height indices are read, so an image larger than its record contributes just
      // its first pixels.
      for (size_t i = 0; i < texture.pixels.size() / 4; ++i) {
        uint8_t c = model.images[record.image].indices[i];
        uint8_t want[4] = {palette[4 * c], palette[4 * c + 1], palette[4 * c + 2],
                           expandPs2Alpha(palette[4 * c + 3])};
        EXPECT_EQ(0, std::memcmp(&texture.pixels[4 * i], want, 4));
      }
    }

    // The four named groups; "3.ffa" is missing.
    ASSERT_EQ(scene->groups.count(), 4);
    const char* names[4] = {"Field animations", "Field battle animations", "Water animations",
                            "Water battle animations"};
    // Animation counts per group, in the order of the names; the third group is empty.
    const int counts[4] = {2, 1, 0, 3};
    for (int g = 0; g < 4; ++g) {
      EXPECT_STREQ(scene->groups[g].name, names[g]);
      EXPECT_EQ(scene->groups[g].animations.count(), counts[g]);
    }
    scene.reset();
    // Dropping the scene must destroy every program set it made.
    EXPECT_EQ(programSets.alive, 0);
  }
}

TEST(FfxScene, ModelWithoutPartsOrBones) {
  // A default model with no parts and no bones still loads with one shape, one empty draw list and
  // all four animation groups.
  ffxw::Model empty;
  std::unique_ptr<Scene> scene = ffxtest::loadModel(empty);
  ASSERT_TRUE(scene);
  EXPECT_EQ(scene->bones.count(), 0);
  ASSERT_EQ(scene->shapes.count(), 1);
  EXPECT_EQ(scene->shapes[0].meshes.count(), 0);
  ASSERT_EQ(scene->shapes[0].drawLists.count(), 1);
  EXPECT_EQ(scene->shapes[0].drawLists[0].meshIndices.count(), 0);
  EXPECT_EQ(scene->groups.count(), 4);

  ffxw::Model boneless;
  boneless.parts.resize(1);  // a part without slots names no bone
  scene = ffxtest::loadModel(boneless);
  ASSERT_TRUE(scene);
  // One part gives one mesh even with nothing to draw, and that mesh has no batches.
  EXPECT_EQ(scene->shapes[0].meshes.count(), 1);
  EXPECT_EQ(scene->shapes[0].meshes[0].batches.count(), 0);
}

// Holds the given bytes in a temporary file whose name ends in .FFB, and removes the file when the
// object goes.
class TempFile {
 public:
  explicit TempFile(const std::vector<uint8_t>& bytes) {
    char name[] = "/tmp/ffx_scene_XXXXXX";
    // mkstemp creates the file under a unique name. The descriptor is closed at once and the file
    // renamed, so the path carries the .FFB ending that accepts() is asked about.
    int fd = mkstemp(name);
    close(fd);
    path_ = std::string(name) + ".FFB";
    std::rename(name, path_.c_str());
    EXPECT_TRUE(writeFileBytes(path_, bytes));
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// The handler reads files through zlib's gzip reader and gives what the in-memory load gives.
TEST(FfxScene, HandlerLoadsFilesLikeMemory) {
  FfxHandler handler;
  for (bool compressed : {false, true}) {
    // The same bytes feed both loads, so any difference comes from the file path, read through the
    // gzip reader, versus the memory load.
    std::vector<uint8_t> bytes = ffxw::writeFfb(ffxw::sampleArchive(), compressed);
    TempFile file(bytes);
    EXPECT_TRUE(handler.accepts(file.path()));
    std::unique_ptr<Scene> fromFile = handler.load(file.path());
    std::unique_ptr<Scene> fromMemory = loadFfxSceneFromMemory(bytes);
    ASSERT_TRUE(fromFile && fromMemory);
    // The comparison covers counts, per-batch triangle counts and texture pixels, not every vertex
    // value.
    ASSERT_EQ(fromFile->shapes[0].meshes.count(), fromMemory->shapes[0].meshes.count());
    for (int32_t k = 0; k < fromFile->shapes[0].meshes.count(); ++k) {
      const Mesh& a = fromFile->shapes[0].meshes[k];
      const Mesh& b = fromMemory->shapes[0].meshes[k];
      EXPECT_EQ(a.singlePositions.count(), b.singlePositions.count());
      EXPECT_EQ(a.weightedPositions.count(), b.weightedPositions.count());
      ASSERT_EQ(a.batches.count(), b.batches.count());
      for (int32_t i = 0; i < a.batches.count(); ++i)
        EXPECT_EQ(a.batches[i].triangles.count(), b.batches[i].triangles.count());
    }
    ASSERT_EQ(fromFile->textures.count(), fromMemory->textures.count());
    for (int32_t t = 0; t < fromFile->textures.count(); ++t)
      EXPECT_TRUE(std::equal(fromFile->textures[t].pixels.begin(), fromFile->textures[t].pixels.end(),
                             fromMemory->textures[t].pixels.begin(), fromMemory->textures[t].pixels.end()));
    // The sample archive's second group holds one animation.
    EXPECT_EQ(fromFile->groups[1].animations.count(), 1);
  }
}

// The built-in sample: a skinned, textured figure whose second group moves it.
TEST(FfxScene, SampleFigureIsSkinnedTexturedAndAnimated) {
  std::unique_ptr<Scene> scene = loadFfxSceneFromMemory(ffxw::sampleFfxModel());
  ASSERT_TRUE(scene);
  EXPECT_EQ(scene->bones.count(), 5);
  EXPECT_EQ(scene->textures.count(), 2);
  int weighted = 0, triangles = 0;
  for (const Mesh& mesh : scene->shapes[0].meshes) {
    weighted += mesh.positionGroups.count();
    for (const Batch& batch : mesh.batches) triangles += batch.triangles.count();
  }
  EXPECT_GT(weighted, 0);
  // Triangles are summed over every batch of every mesh.
  EXPECT_EQ(triangles, 6 * 12);
  ASSERT_EQ(scene->groups[1].animations.count(), 1);
  Animation& wave = *scene->groups[1].animations[0];
  InstancePose pose;
  // The pose needs one entry per scene bone before apply writes into it.
  pose.bones.reset(scene->bones.count());
  wave.time = 0;
  wave.apply(pose);
  Quaternion start = pose.bones[3].rotation;
  wave.time = 8;
  wave.apply(pose);
  // Between time 0 and time 8, bone 3's rotation z moves by more than 0.1, so the second group's
  // animation drives that bone.
  EXPECT_GT(std::fabs(pose.bones[3].rotation.z - start.z), 0.1f);
}

}  // namespace
