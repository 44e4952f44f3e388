// The Kingdom Hearts model reader on fixture files: bones, strips, textures and palettes, the bone
// map, the copy for the motion engine, and the files it refuses.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ffxwriter/byte_writer.h"
#include "fixtures/kh1_writer.h"
#include "formats/kh1/kh1_handler.h"
#include "formats/kh1/kh1_model.h"
#include "formats/program_set.h"
#include "formats/ps2_texture.h"

namespace fx = kh1fixture;

namespace {

// A program set whose bind and unbind do nothing, so the reader can attach one to every batch
// without any graphics state; the fixture only counts how many get made.
class CountingProgramSet final : public ProgramSetBase {
 public:
  void bind(bool, bool) override {}
  void unbind() override {}
};

class Kh1Reader : public ::testing::Test {
 protected:
  // Every test starts with the counter at zero and a factory that bumps it, so made_ equals the
  // number of program sets the reader asked for during that test.
  void SetUp() override {
    made_ = 0;
    installProgramSetFactory([this] {
      ++made_;
      return std::make_unique<CountingProgramSet>();
    });
  }
  // The installed lambda captures this, so the factory is replaced with nullptr before the fixture
  // object goes away.
  void TearDown() override { installProgramSetFactory(nullptr); }

  // error_ is reset before each call, so a reason or offset checked afterwards can only come from
  // this read.
  std::unique_ptr<Scene> read(const std::vector<uint8_t>& file) {
    error_ = {};
    return readMdls(file, &error_);
  }

  // In the sample test this comes to 4: one program set per batch, three in mesh 1 and one in mesh
  // 3.
  int made_ = 0;
  ReadError error_;
};

// What one decoded vertex must hold: its influences with their bones, and its u, v.
struct ExpectedVertex {
  // Each influence carries x, y, z and a weight; a plain vertex is expected as a single influence
  // at its position with weight 1.
  std::vector<fx::Influence> influences;
  // One bone per influence, in the same order as influences.
  std::vector<int32_t> bones;
  float u, v;
};

// The tagged vertices of a chain in order, with the bones the test expects for each influence.
std::vector<ExpectedVertex> expectedVertices(const fx::MeshEntry& entry, const std::vector<int32_t>& bones) {
  std::vector<ExpectedVertex> out;
  // nextBone walks the flat bones list across every tagged block of the chain, taking one entry
  // per influence, so the list must cover all influences or at() throws.
  size_t nextBone = 0;
  for (const fx::Record& r : entry.chain) {
    const auto* block = std::get_if<fx::VertexBlock>(&r);
    // Records other than vertex blocks, and untagged blocks, add no expected vertices.
    if (!block || !block->tagged) continue;
    for (const fx::PlainVertex& p : block->plain)
      out.push_back(
          {{{p.position[0], p.position[1], p.position[2], 1.0f}}, {bones.at(nextBone++)}, p.u, p.v});
    // A weighted vertex keeps its written influences and takes the next bones, one per influence.
    for (const fx::WeightedVertex& w : block->weighted) {
      ExpectedVertex e{w.influences, {}, w.u, w.v};
      for (size_t k = 0; k < w.influences.size(); ++k) e.bones.push_back(bones.at(nextBone++));
      out.push_back(e);
    }
  }
  return out;
}

// Checks that positions are stored only in weighted form: vertex i owns group i, whose count
// matches its influences and whose first term follows the previous vertex's terms. For influence
// counts 1 and 2, the groups start at 0 and 1 and there are 3 terms in all.
void expectMeshVertices(const Mesh& mesh, const std::vector<ExpectedVertex>& vertices) {
  EXPECT_EQ(mesh.singlePositions.count(), 0);
  EXPECT_EQ(mesh.singleNormals.count(), 0);
  EXPECT_EQ(mesh.normalGroups.count(), 0);
  EXPECT_EQ(mesh.weightedNormals.count(), 0);
  ASSERT_EQ(mesh.positionGroups.size(), vertices.size());
  // Running index into weightedPositions across all vertices.
  int32_t term = 0;
  for (size_t i = 0; i < vertices.size(); ++i) {
    const InfluenceGroup& g = mesh.positionGroups[i];
    EXPECT_EQ(g.vertex, static_cast<int32_t>(i));
    // Asserted rather than expected, because the inner loop reads that many terms.
    ASSERT_EQ(g.count, static_cast<int32_t>(vertices[i].influences.size())) << "vertex " << i;
    EXPECT_EQ(g.first, term);
    for (size_t k = 0; k < vertices[i].influences.size(); ++k, ++term) {
      const WeightedVertex& w = mesh.weightedPositions[term];
      const fx::Influence& in = vertices[i].influences[k];
      EXPECT_EQ(w.bone, vertices[i].bones[k]) << "vertex " << i << " influence " << k;
      EXPECT_EQ(w.value.x, in.x);
      EXPECT_EQ(w.value.y, in.y);
      EXPECT_EQ(w.value.z, in.z);
      // The weight is carried in the w component of the term.
      EXPECT_EQ(w.value.w, in.weight);
    }
  }
  // No terms may be left over after the last vertex.
  EXPECT_EQ(mesh.weightedPositions.count(), term);
}

// The three position indices of one triangle, in corner order.
struct Corners {
  int32_t a, b, c;
};

// Compares each triangle's corner indices and takes the u, v it must carry from the expected
// vertex at that index. Every corner colour must be 255 in all four channels.
void expectTriangles(const Batch& batch, const std::vector<Corners>& corners,
                     const std::vector<ExpectedVertex>& vertices) {
  ASSERT_EQ(batch.triangles.size(), corners.size());
  for (size_t t = 0; t < corners.size(); ++t) {
    const Triangle& tri = batch.triangles[t];
    int32_t want[3] = {corners[t].a, corners[t].b, corners[t].c};
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(tri.positions[c], want[c]) << "triangle " << t << " corner " << c;
      // at() makes a corner index beyond the expected vertices throw instead of reading past the
      // end.
      EXPECT_EQ(tri.u[c], vertices.at(want[c]).u);
      EXPECT_EQ(tri.v[c], vertices.at(want[c]).v);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(tri.colours[c][k], 255);
    }
  }
}

// Joins the expected vertices of several entries in order, matching a mesh that gathers entries
// one after another, so indices into later parts are offset by the sizes of earlier ones.
std::vector<ExpectedVertex> concat(std::vector<std::vector<ExpectedVertex>> parts) {
  std::vector<ExpectedVertex> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Derives every field from x, so a vertex's position and uv identify it. For x = 3 the position is
// (3, 4, 5), u is 0.3 and v is 0.15; slot is the bone-map slot the vertex reads.
fx::PlainVertex plainAt(float x, uint32_t slot) {
  fx::PlainVertex v;
  v.slotField = slot;
  v.position[0] = x;
  v.position[1] = x + 1;
  v.position[2] = x + 2;
  v.u = x / 10;
  v.v = x / 20;
  return v;
}

// One bone, and one block of n vertices on it through slot 0 of the bone map.
fx::Model oneBlockModel(int32_t n, int32_t parity, uint32_t slot = 0) {
  fx::Model m;
  m.bones.resize(1);
  fx::VertexBlock block;
  block.parity = parity;
  for (int32_t i = 0; i < n; ++i) block.plain.push_back(plainAt(static_cast<float>(i), slot));
  fx::MeshEntry e;
  // The record sets slot 0 to bone 0, so every vertex of the block, reading slot 0 by default,
  // resolves to the only bone.
  e.chain = {fx::BoneMapRecord{0, 0, 0, {}}, block};
  m.entries = {e};
  return m;
}

TEST_F(Kh1Reader, SampleModelDecodesToWhatWasWritten) {
  const fx::Model model = fx::sampleModel();
  const std::vector<uint8_t> file = fx::writeMdls(model);
  std::unique_ptr<Scene> scene = read(file);
  // The reason and offset are printed so a failed decode of the fixture shows where the reader
  // stopped.
  ASSERT_TRUE(scene) << error_.reason << " at " << error_.offset;

  // Bones: the low 10 bits of the parent word, 1023 meaning none.
  ASSERT_EQ(scene->bones.size(), model.bones.size());
  // Expected parents of the sample's four bones after the low-ten-bit rule.
  const int32_t parents[] = {-1, 0, 1, 0};
  for (size_t i = 0; i < model.bones.size(); ++i) {
    const Bone& b = scene->bones[i];
    const fx::Bone& w = model.bones[i];
    EXPECT_EQ(b.parent, parents[i]);
    EXPECT_EQ(b.scale.x, w.scale[0]);
    EXPECT_EQ(b.scale.y, w.scale[1]);
    EXPECT_EQ(b.scale.z, w.scale[2]);
    EXPECT_EQ(b.translation.x, w.translation[0]);
    EXPECT_EQ(b.translation.y, w.translation[1]);
    EXPECT_EQ(b.translation.z, w.translation[2]);
    Quaternion q;
    // Rotations are written as Euler angles and compared exactly with quatFromEuler, so the reader
    // has to produce the same quaternion bit for bit.
    quatFromEuler(&q, w.rotation[0], w.rotation[1], w.rotation[2]);
    EXPECT_EQ(b.rotation.x, q.x);
    EXPECT_EQ(b.rotation.y, q.y);
    EXPECT_EQ(b.rotation.z, q.z);
    EXPECT_EQ(b.rotation.w, q.w);
  }

  // One shape of 1 + the largest mesh index meshes, all in one draw list.
  ASSERT_EQ(scene->shapes.count(), 1);
  const Shape& shape = scene->shapes[0];
  // The name is compared exactly as the reader sets it.
  EXPECT_STREQ(shape.name, "Unamed shape");
  ASSERT_EQ(shape.meshes.count(), 4);
  ASSERT_EQ(shape.drawLists.count(), 1);
  ASSERT_EQ(shape.drawLists[0].meshIndices.count(), 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(shape.drawLists[0].meshIndices[i], i);
  // Meshes 0 and 2 are named by no entry, so they exist only to fill the index range and stay
  // empty.
  for (int32_t empty : {0, 2}) {
    EXPECT_EQ(shape.meshes[empty].batches.count(), 0);
    EXPECT_EQ(shape.meshes[empty].positionGroups.count(), 0);
    EXPECT_EQ(shape.meshes[empty].weightedPositions.count(), 0);
  }

  // Bones of the influences: slots 10 -> 3, 11 -> 2 and 5 -> 1 from the bone-map records; the
  // extended table holds 2, 3, 1; slot 2 ends up holding the last extended bone used, 3.
  const auto e0 = expectedVertices(model.entries[0], {3, 2, 3, 2, 2, 3, 2});
  const auto e1 = expectedVertices(model.entries[1], {1, 2, 1, 3, 3, 1, 2, 3, 1});
  const auto e2 = expectedVertices(model.entries[2], {3, 3, 1});
  const auto e3 = expectedVertices(model.entries[3], {2, 2, 3, 2, 3});
  EXPECT_EQ(e0.size(), 7u);  // the untagged block adds nothing
  // kh1BoneMap is state that outlives the read, so the slot can be checked once the scene is
  // built.
  EXPECT_EQ(kh1BoneMap.slots[2], 3);

  // Mesh 1 gathers entries 0, 1 and 3 in entry order; their vertices are concatenated.
  const Mesh& m1 = shape.meshes[1];
  ASSERT_EQ(m1.batches.count(), 3);
  // Per-batch texture index and second-pass flag, in the order the batches of mesh 1 were
  // gathered.
  const int32_t textures[] = {1, 0, 1};
  const bool secondPass[] = {false, true, true};
  for (int32_t b = 0; b < 3; ++b) {
    ASSERT_EQ(m1.batches[b].slots.count(), 1);
    const TextureSlot& slot = m1.batches[b].slots[0];
    EXPECT_EQ(slot.textureIndex, textures[b]);
    EXPECT_EQ(slot.secondPass, secondPass[b]);
    EXPECT_FALSE(slot.lit);
    EXPECT_FALSE(slot.twoSided);
    EXPECT_FALSE(slot.skip);
    // Each batch must have received a program set from the installed factory.
    EXPECT_NE(slot.programSet, nullptr);
  }
  const auto mesh1 = concat({e0, e1, e3});
  expectMeshVertices(m1, mesh1);
  // Strips flip their parity after every triangle; later parts are rebased by earlier vertex counts.
  expectTriangles(m1.batches[0], {{0, 1, 2}, {3, 2, 1}, {6, 5, 4}}, mesh1);
  // Entry 1 starts at 7 because entry 0 contributed 7 vertices.
  expectTriangles(m1.batches[1], {{7, 8, 9}}, mesh1);
  // Entry 3 starts at 12: 7 vertices from entry 0 plus 5 from entry 1.
  expectTriangles(m1.batches[2], {{12, 13, 14}, {15, 14, 13}, {14, 15, 16}}, mesh1);

  const Mesh& m3 = shape.meshes[3];
  ASSERT_EQ(m3.batches.count(), 1);
  expectMeshVertices(m3, e2);
  expectTriangles(m3.batches[0], {{0, 1, 2}}, e2);
  EXPECT_EQ(made_, 4);

  // Textures: palette indices looked up in the reordered palette, alpha raised to 0..255.
  ASSERT_EQ(scene->textures.size(), model.textures.size());
  ASSERT_EQ(scene->palettes.size(), model.textures.size());
  for (size_t j = 0; j < model.textures.size(); ++j) {
    const fx::Texture& w = model.textures[j];
    const Texture& t = scene->textures[j];
    const Palette& p = scene->palettes[j];
    // The raw palette keeps all 256 four-byte entries exactly as written.
    EXPECT_EQ(std::memcmp(p.raw, w.palette.data(), 1024), 0);
    ASSERT_EQ(t.width, w.width);
    ASSERT_EQ(t.height, w.height);
    ASSERT_EQ(t.pixels.size(), w.texels.size() * 4);
    for (size_t k = 0; k < w.texels.size(); ++k) {
      int index = w.texels[k];
      // Swaps bits 3 and 4 of the index. Index 8 reads stored entry 16, 16 reads 8, and 24 stays
      // 24.
      int stored = (index & ~0x18) | ((index & 0x08) << 1) | ((index & 0x10) >> 1);
      const uint8_t* from = &w.palette[4 * stored];
      const uint8_t* pixel = &t.pixels[4 * k];
      // Bytes 0 and 2 of the colour trade places; byte 1 stays put.
      EXPECT_EQ(pixel[0], from[2]) << "texture " << j << " texel " << k;
      EXPECT_EQ(pixel[1], from[1]);
      EXPECT_EQ(pixel[2], from[0]);
      // Alpha goes from 0..128 to 0..255: 0x80 gives 255 and 0x40 gives 127.
      EXPECT_EQ(pixel[3], (from[3] * 255) >> 7);
      // The ordered palette holds, at each index, the colour that index resolves to, so its first
      // three bytes match the pixel.
      EXPECT_EQ(std::memcmp(&p.ordered[4 * index], pixel, 3), 0);
    }
  }

  // The whole file is kept for the motion engine, with B - A of its header.
  ASSERT_EQ(kh1ModelCopy.size(), file.size());
  EXPECT_EQ(std::memcmp(kh1ModelCopy.data(), file.data(), file.size()), 0);
  // For the sample, the header difference comes out as the file size less 0x80.
  EXPECT_EQ(kh1ModelCopySize, static_cast<int32_t>(file.size() - 0x80));

  // No motion groups, unit root scale and a root rotation whose w is 0 are what the reader leaves
  // for a model alone.
  EXPECT_EQ(scene->groups.count(), 0);
  EXPECT_EQ(scene->rootScale.x, 1.0f);
  EXPECT_EQ(scene->rootRotation.w, 0.0f);
}

// A strip of n vertices gives n - 2 triangles. An odd parity starts with 0,1,2 and an even one
// with 2,1,0, and each later triangle reverses the winding of the one before. Parity 7 behaves
// like 1 here; fewer than three vertices give no triangle.
TEST_F(Kh1Reader, StripParityOrdersCorners) {
  struct Case {
    int32_t n, parity;
    std::vector<Corners> triangles;
  } cases[] = {
      {5, 1, {{0, 1, 2}, {3, 2, 1}, {2, 3, 4}}},
      {5, 0, {{2, 1, 0}, {1, 2, 3}, {4, 3, 2}}},
      {4, 7, {{0, 1, 2}, {3, 2, 1}}},
      {3, 0, {{2, 1, 0}}},
      {2, 1, {}},
      {0, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n " << c.n << " parity " << c.parity);
    std::unique_ptr<Scene> scene = read(fx::writeMdls(oneBlockModel(c.n, c.parity)));
    ASSERT_TRUE(scene) << error_.reason;
    const Mesh& mesh = scene->shapes[0].meshes[0];
    std::vector<ExpectedVertex> vertices;
    // Influences are left empty because only the uvs are compared; they follow plainAt, with u =
    // i/10 and v = i/20.
    for (int32_t i = 0; i < c.n; ++i) vertices.push_back({{}, {}, i / 10.0f, i / 20.0f});
    // Every vertex gets a group even when the strip is too short to form a triangle.
    EXPECT_EQ(mesh.positionGroups.count(), c.n);
    expectTriangles(mesh.batches[0], c.triangles, vertices);
  }
}

TEST_F(Kh1Reader, ParentFieldKeepsLowTenBits) {
  struct Case {
    uint32_t field;
    int32_t parent;
  } cases[] = {{1023, -1}, {0xC05, 5}, {0xFFFFFFFF, -1}, {0xFFFFFC00, 0}, {1022, 1022}};
  fx::Model m;
  // Unit scale, with everything else zero; only the parent word varies between bones.
  for (const Case& c : cases) m.bones.push_back({{1, 1, 1}, {0, 0, 0}, {0, 0, 0}, c.field});
  std::unique_ptr<Scene> scene = read(fx::writeMdls(m));
  ASSERT_TRUE(scene) << error_.reason;
  ASSERT_EQ(scene->bones.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(scene->bones[i].parent, cases[i].parent) << i;
}

TEST_F(Kh1Reader, TextureCountIsTableSizeShiftedByFour) {
  fx::Model m = fx::sampleModel();
  // Count is size >> 4: 40 and 32 give 2, 31 gives 1 and 15 gives 0, whatever the sample actually
  // writes.
  for (auto [size, count] : {std::pair{40u, 2}, {31u, 1}, {15u, 0}, {32u, 2}}) {
    m.textureTableSize = size;
    std::unique_ptr<Scene> scene = read(fx::writeMdls(m));
    ASSERT_TRUE(scene) << error_.reason;
    EXPECT_EQ(scene->textures.count(), count) << size;
    EXPECT_EQ(scene->palettes.count(), count) << size;
  }
}

TEST_F(Kh1Reader, PaletteAlphaIsRaisedToFullRange) {
  fx::Model m;
  fx::Texture t;
  t.width = 3;
  t.height = 1;
  // Texels 0, 1 and 2 have bits 3 and 4 clear, so each reads the palette entry of the same number.
  t.texels = {0, 1, 2};
  const uint8_t alphas[] = {0x80, 0x40, 0x00};
  for (int i = 0; i < 3; ++i) t.palette[4 * i + 3] = alphas[i];
  m.textures = {t};
  std::unique_ptr<Scene> scene = read(fx::writeMdls(m));
  ASSERT_TRUE(scene) << error_.reason;
  // (a * 255) >> 7 for 0x80, 0x40 and 0.
  const uint8_t want[] = {255, 127, 0};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(scene->textures[0].pixels[4 * i + 3], want[i]);
}

TEST_F(Kh1Reader, BoneMapOutlivesChainsAndFiles) {
  // The first file sets slot 20; the second reads it without setting it.
  fx::Model first = oneBlockModel(0, 1);
  // The first file's only record sets slot 20 to bone 7; its block is empty.
  std::get<fx::BoneMapRecord>(first.entries[0].chain[0]) = {7, 20, 0, {}};
  ASSERT_TRUE(read(fx::writeMdls(first))) << error_.reason;

  fx::Model second;
  second.bones.resize(8);
  fx::MeshEntry e;
  // The second file has no bone-map record. Its two vertices read slot 20, the second with bit
  // 0x2000 also set, and both must resolve to bone 7 left from the first file. Eight bones keep
  // bone 7 inside the skeleton.
  e.chain = {fx::VertexBlock{1, true, {plainAt(1, 20), plainAt(2, 20 | 0x2000)}, {}}};
  second.entries = {e};
  const std::vector<uint8_t> secondFile = fx::writeMdls(second);
  std::unique_ptr<Scene> scene = read(secondFile);
  ASSERT_TRUE(scene) << error_.reason;
  const Mesh& mesh = scene->shapes[0].meshes[0];
  ASSERT_EQ(mesh.weightedPositions.count(), 2);
  EXPECT_EQ(mesh.weightedPositions[0].bone, 7);
  EXPECT_EQ(mesh.weightedPositions[1].bone, 7);

  // A rejected file changes neither the map nor the kept copy.
  fx::Model bad = oneBlockModel(3, 1, 0x100);
  std::get<fx::BoneMapRecord>(bad.entries[0].chain[0]) = {9, 20, 0, {}};
  EXPECT_FALSE(read(fx::writeMdls(bad)));
  // Slot 20 still holds 7, so the record of the refused file never reached the shared map.
  EXPECT_EQ(kh1BoneMap.slots[20], 7);
  // The kept copy is still the second file, not the refused one.
  ASSERT_EQ(kh1ModelCopy.size(), secondFile.size());
  EXPECT_EQ(std::memcmp(kh1ModelCopy.data(), secondFile.data(), secondFile.size()), 0);
}

TEST_F(Kh1Reader, ExtendedEntryTakesTableWordAndFillsSlotTwo) {
  fx::Model m;
  m.bones.resize(44);
  fx::WeightedVertex w;
  w.influences = {{1, 2, 3, 0.5f}, {4, 5, 6, 0.5f}};
  fx::MeshEntry e;
  // In this case list entry 258 resolves to bone 43 and 256 to bone 41.
  e.chain = {fx::BoneMapRecord{41, 99 /* not a slot: sub-kind 1 */, 1, {42, 43}},
             fx::WeightedStart{{258, 256}}, fx::VertexBlock{1, true, {}, {w}}};
  m.entries = {e};
  // Slot 2 is seeded with a value no bone has, so the check below shows the read wrote it.
  kh1BoneMap.slots[2] = -5;
  std::unique_ptr<Scene> scene = read(fx::writeMdls(m));
  ASSERT_TRUE(scene) << error_.reason;
  const Mesh& mesh = scene->shapes[0].meshes[0];
  ASSERT_EQ(mesh.weightedPositions.count(), 2);
  EXPECT_EQ(mesh.weightedPositions[0].bone, 43);
  EXPECT_EQ(mesh.weightedPositions[1].bone, 41);
  // Slot 2 holds 41, the bone of the last influence resolved through the extended entries.
  EXPECT_EQ(kh1BoneMap.slots[2], 41);
}

// Even a file with no bones, textures or entries yields one shape with one empty draw list.
TEST_F(Kh1Reader, ModelWithNothingGivesEmptyShape) {
  std::unique_ptr<Scene> scene = read(fx::writeMdls(fx::Model{}));
  ASSERT_TRUE(scene) << error_.reason;
  EXPECT_EQ(scene->bones.count(), 0);
  EXPECT_EQ(scene->textures.count(), 0);
  ASSERT_EQ(scene->shapes.count(), 1);
  EXPECT_EQ(scene->shapes[0].meshes.count(), 0);
  ASSERT_EQ(scene->shapes[0].drawLists.count(), 1);
  EXPECT_EQ(scene->shapes[0].drawLists[0].meshIndices.count(), 0);
}

TEST_F(Kh1Reader, CopySizeIsKeptWithinTheFile) {
  fx::Model m = fx::sampleModel();
  const size_t fileSize = fx::writeMdls(m).size();
  const int32_t whole = static_cast<int32_t>(fileSize);
  struct Case {
    int32_t copySize, kept;
  } cases[] = {{0x40, 0x40},        {whole, whole}, {whole + 1, whole},
               {0x7FFFFF00, whole}, {-0x10, 0},     {-0x7FFFFFFF, 0}};
  for (const Case& c : cases) {
    m.copySize = c.copySize;
    ASSERT_TRUE(read(fx::writeMdls(m))) << error_.reason;
    EXPECT_EQ(kh1ModelCopySize, c.kept) << c.copySize;
  }
}

// A file broken on purpose: the edit applied to the written sample, and the reason it is refused.
struct Breakage {
  // Label printed when the case fails.
  const char* name;
  // Gets the file bytes and the writer's layout, so edits land at real record and table offsets.
  std::function<void(std::vector<uint8_t>&, const fx::Layout&)> edit;
  // The exact reason string the reader must report.
  const char* reason;
};

// Writes v's bytes at the given offset in host byte order; at + sizeof v must lie inside f, since
// memcpy does no bounds check.
template <class T>
void put(std::vector<uint8_t>& f, size_t at, T v) {
  std::memcpy(f.data() + at, &v, sizeof v);
}

// Each case edits one field of the good sample. Records carry their size at +4; map records keep
// the slot at +8 and the mapped bone at +4; blocks keep their vertex count at +8, with 48-byte
// vertices from +32 and a plain vertex's slot 12 bytes into it.
TEST_F(Kh1Reader, MalformedFilesAreRejected) {
  // Records of the sample: entry 0 = map, map, block, untagged block, end of size 16, kind 7,
  // block, end; entry 1 = map, extended table, weighted start, weighted block, weighted block, end.
  const Breakage cases[] = {
      {"header cut short", [](auto& f, auto&) { f.resize(6); }, "read out of bounds"},
      {"model section past the end", [](auto& f, auto&) { put<int32_t>(f, 4, int32_t(f.size()) + 1); },
       "offset outside the file"},
      {"model section before the start", [](auto& f, auto&) { put<int32_t>(f, 4, -4); },
       "offset outside the file"},
      {"model section at the very end", [](auto& f, auto&) { put<int32_t>(f, 4, int32_t(f.size())); },
       "read out of bounds"},
      {"bone block outside", [](auto& f, auto& l) { put<int32_t>(f, l.modelSection + 32, 0x7FFFFFF0); },
       "offset outside the file"},
      {"bone table outside", [](auto& f, auto& l) { put<int32_t>(f, l.boneBlock + 4, -0x1000); },
       "offset outside the file"},
      {"bone count past the end", [](auto& f, auto& l) { put<int32_t>(f, l.boneBlock, 0x7FFFFFFF); },
       "bone table outside the file"},
      {"negative bone count", [](auto& f, auto& l) { put<int32_t>(f, l.boneBlock, -1); },
       "bone table outside the file"},
      {"entry count past the end", [](auto& f, auto& l) { put<int32_t>(f, l.boneBlock + 12, 0x10000000); },
       "mesh entries outside the file"},
      {"negative entry count", [](auto& f, auto& l) { put<int32_t>(f, l.boneBlock + 12, -3); },
       "mesh entries outside the file"},
      {"chain offset past the end",
       [](auto& f, auto& l) { put<int32_t>(f, l.entryTable + 12, int32_t(f.size() - l.entryTable) + 16); },
       "offset outside the file"},
      {"chain offset before the start", [](auto& f, auto& l) { put<int32_t>(f, l.entryTable + 12, -0x200); },
       "offset outside the file"},
      {"chain that never ends",
       [](auto& f, auto& l) { put<int32_t>(f, l.records[1].back() + 4, 0x7FFFFFF0); }, "read out of bounds"},
      {"record of size 0", [](auto& f, auto& l) { put<int32_t>(f, l.records[0][2] + 4, 0); },
       "chain record does not advance"},
      {"record of negative size", [](auto& f, auto& l) { put<int32_t>(f, l.records[0][2] + 4, -64); },
       "chain record does not advance"},
      {"unknown kind of size 0", [](auto& f, auto& l) { put<int32_t>(f, l.records[0][5] + 4, 0); },
       "chain record does not advance"},
      {"end record of negative size", [](auto& f, auto& l) { put<int32_t>(f, l.records[0][4] + 4, -16); },
       "chain record does not advance"},
      {"map slot 256", [](auto& f, auto& l) { put<int32_t>(f, l.records[0][0] + 8, 256); },
       "bone map slot out of range"},
      {"negative map slot", [](auto& f, auto& l) { put<int32_t>(f, l.records[0][0] + 8, -1); },
       "bone map slot out of range"},
      {"mapped bone past the skeleton", [](auto& f, auto& l) { put<int32_t>(f, l.records[0][0] + 4, 4); },
       "influence bone outside the skeleton"},
      {"negative mapped bone", [](auto& f, auto& l) { put<int32_t>(f, l.records[0][0] + 4, -1); },
       "influence bone outside the skeleton"},
      {"extended bone past the skeleton", [](auto& f, auto& l) { put<int32_t>(f, l.records[1][1] + 4, 99); },
       "influence bone outside the skeleton"},
      {"plain vertex slot 256", [](auto& f, auto& l) { put<uint32_t>(f, l.records[0][2] + 32 + 12, 0x100); },
       "bone map slot out of range"},
      {"plain vertex slot 8191",
       [](auto& f, auto& l) { put<uint32_t>(f, l.records[0][2] + 32 + 12, 0x1FFF); },
       "bone map slot out of range"},
      {"negative list entry", [](auto& f, auto& l) { put<int32_t>(f, l.records[1][2] + 16, -1); },
       "bone map slot out of range"},
      {"extended entry without a table", [](auto& f, auto& l) { put<int32_t>(f, l.records[1][1] + 12, 5); },
       "extended bone entry without a table"},
      {"extended entry past the end",
       [](auto& f, auto& l) { put<int32_t>(f, l.records[1][2] + 20, 0x7FFFFFFF); }, "read out of bounds"},
      {"16 influences", [](auto& f, auto& l) { put<int32_t>(f, l.records[1][3] + 32 + 12, 16); },
       "influence count out of range"},
      {"negative influences", [](auto& f, auto& l) { put<int32_t>(f, l.records[1][3] + 32 + 12, -1); },
       "influence count out of range"},
      {"negative vertex count", [](auto& f, auto& l) { put<int32_t>(f, l.records[0][2] + 8, -2); },
       "vertex count out of range"},
      {"vertex count beyond any file",
       [](auto& f, auto& l) { put<int32_t>(f, l.records[0][2] + 8, 0x7FFFFFFF); },
       "more vertices than the file can hold"},
      {"vertices past the end",
       [](auto& f, auto& l) {
         // Zeros after the last block read as slot 0, so only the end of the file stops it.
         size_t block = l.records[3][0];
         // From the first vertex on, everything becomes zero, so each following vertex reads slot
         // 0 and passes the slot check.
         std::fill(f.begin() + block + 32, f.end(), 0);
         // One vertex more than the remaining bytes hold at 48 each; with 960 bytes left after the
         // block the count is 21, small enough to pass the count check but reading past the end.
         put<int32_t>(f, block + 8, int32_t((f.size() - block) / 48 + 1));
       },
       "read out of bounds"},
      {"texture table past the end",
       [](auto& f, auto& l) { put<uint32_t>(f, l.modelSection + 12, 0xFFFFFFF0); },
       "texture table outside the file"},
      {"texture table offset outside",
       [](auto& f, auto& l) { put<int32_t>(f, l.modelSection + 8, 0x7FFFFFFF); }, "offset outside the file"},
      {"texel offset outside", [](auto& f, auto& l) { put<int32_t>(f, l.modelSection + 16, -0x100); },
       "offset outside the file"},
      {"palette offset outside", [](auto& f, auto& l) { put<int32_t>(f, l.modelSection + 24, 0x40000000); },
       "offset outside the file"},
      {"palettes past the end",
       [](auto& f, auto& l) {
         // The palette offset leaves room for exactly one 1024-byte palette before the end, so the
         // sample's later palette falls outside.
         put<int32_t>(f, l.modelSection + 24, int32_t(f.size() - l.modelSection) - 1024);
       },
       "texture table outside the file"},
      {"texels past the end",
       [](auto& f, auto& l) {
         // Two 16-bit fields of a texture-table entry set to 65535, so the texel range runs far
         // beyond the file.
         put<uint16_t>(f, l.textureTable + 16 + 4, 0xFFFF);
         put<uint16_t>(f, l.textureTable + 16 + 6, 0xFFFF);
       },
       "range out of bounds"},
  };
  const fx::Model model = fx::sampleModel();
  fx::Layout layout;
  // The layout records where the writer put each section, table and record.
  const std::vector<uint8_t> good = fx::writeMdls(model, &layout);
  // The unedited file must load first, so each failure below can only come from its edit.
  ASSERT_TRUE(read(good)) << error_.reason;
  for (const Breakage& c : cases) {
    // A fresh copy per case keeps edits from stacking.
    std::vector<uint8_t> file = good;
    c.edit(file, layout);
    EXPECT_FALSE(read(file)) << c.name;
    EXPECT_STREQ(error_.reason, c.reason) << c.name;
  }
}

// The offset reported on refusal is the start of the offending record, not the offset of the bad
// field inside it.
TEST_F(Kh1Reader, RejectionKeepsTheOffsetOfTheRecord) {
  fx::Layout l;
  const std::vector<uint8_t> good = fx::writeMdls(fx::sampleModel(), &l);
  struct Case {
    size_t record, field;
    int32_t value;
  } cases[] = {
      {l.records[0][0], 8, 256},       // bone-map slot
      {l.records[0][2], 4, 0},         // record size
      {l.records[1][3], 32 + 12, 16},  // influence count
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = good;
    put<int32_t>(file, c.record + c.field, c.value);
    EXPECT_FALSE(read(file));
    // The reason is printed to show which check fired when the offset differs.
    EXPECT_EQ(error_.offset, c.record) << error_.reason;
  }
}

TEST_F(Kh1Reader, UnknownKindsAndSizedEndRecordsAreSkipped) {
  fx::Model m = oneBlockModel(3, 1);
  // Records of unknown kinds are inserted between the map record and the block; each is passed
  // over by its size, so decoding continues as if they were absent.
  m.entries[0].chain.insert(
      m.entries[0].chain.begin() + 1,
      {fx::OtherRecord{0x1234, 40}, fx::OtherRecord{3, 8}, fx::OtherRecord{0x8000, 24}});
  std::unique_ptr<Scene> scene = read(fx::writeMdls(m));
  ASSERT_TRUE(scene) << error_.reason;
  EXPECT_EQ(scene->shapes[0].meshes[0].positionGroups.count(), 3);
  // Three vertices still form exactly one strip triangle.
  EXPECT_EQ(scene->shapes[0].meshes[0].batches[0].triangles.count(), 1);
}

TEST_F(Kh1Reader, SharedChainsStopAtTheLoadBudget) {
  // One chain of 64 vertices and many empty ones; pointing the entries at the first chain makes the
  // file decode the same block over and over.
  auto build = [](int entries) {
    fx::Model m = oneBlockModel(64, 1);
    for (int i = 1; i < entries; ++i) m.entries.push_back(fx::MeshEntry{});
    fx::Layout l;
    std::vector<uint8_t> file = fx::writeMdls(m, &l);
    for (int i = 1; i < entries; ++i)
      put<int32_t>(file, l.entryTable + 16 * i + 12, int32_t(l.chains[0] - l.entryTable));
    return file;
  };
  std::unique_ptr<Scene> shared = read(build(2));
  ASSERT_TRUE(shared) << error_.reason;
  // Both entries land in mesh 0, so the shared block is decoded twice: 2 × 64 groups.
  EXPECT_EQ(shared->shapes[0].meshes[0].positionGroups.count(), 128);

  // 128,000 decoded vertices from a file of a few tens of KiB take more than a load of 16 MiB holds.
  const std::vector<uint8_t> file = build(2000);
  // A budget of 16 MiB passed explicitly to readMdls, instead of through the fixture's read.
  DecodeBudget budget(size_t{16} << 20);
  EXPECT_FALSE(readMdls(file, &error_, &budget));
  EXPECT_STREQ(error_.reason, kOverBudget);
  // The budget itself records that it refused.
  EXPECT_TRUE(budget.refused());
}

TEST(Kh1CompanionPath, ReplacesFromTheLastDot) {
  const std::string longName(400, 'x');
  struct Case {
    std::string model;
    std::optional<std::string> motions;
  } cases[] = {
      {"dir/model.MDLS", "dir/model.mset"},
      {"model.mdls", "model.mset"},
      {"a.b/model", "a.mset"},
      {"dir/.MDLS", "dir/.mset"},
      {"model", std::nullopt},
      {"", std::nullopt},
      {longName + "/" + longName + ".MDLS", longName + "/" + longName + ".mset"},
  };
  // The text from the last dot onward is replaced with .mset even when that dot lies in a
  // directory, as in a.b/model. A name with no dot gives nullopt, and so does an empty name. Long
  // names are handled the same way.
  for (const Case& c : cases) EXPECT_EQ(kh1CompanionPath(c.model), c.motions) << c.model;
}

TEST(Kh1Handler, LoadsModelFilesAndRefusesOthers) {
  // The process id keeps the directory distinct between runs at the same time.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kh1_handler_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string good = (dir / "model.MDLS").string();
  const std::string bad = (dir / "broken.MDLS").string();
  const std::vector<uint8_t> file = fx::writeMdls(fx::sampleModel());
  ASSERT_TRUE(writeFileBytes(good, file));
  // The broken file is the sample cut to its first 200 bytes.
  ASSERT_TRUE(writeFileBytes(bad, std::vector<uint8_t>(file.begin(), file.begin() + 200)));

  Kh1Handler handler;
  std::unique_ptr<Scene> scene = handler.load(good.c_str());
  ASSERT_TRUE(scene);
  EXPECT_EQ(scene->bones.count(), 4);
  EXPECT_EQ(scene->groups.count(), 0);  // motions arrive with the motion engine
  // Loading through the handler also fills the copy kept for the motion engine.
  EXPECT_EQ(kh1ModelCopy.size(), file.size());
  EXPECT_FALSE(handler.load(bad.c_str()));
  // A path with no file behind it is refused like a broken one.
  EXPECT_FALSE(handler.load((dir / "missing.MDLS").string().c_str()));
  std::filesystem::remove_all(dir);
}

}  // namespace
