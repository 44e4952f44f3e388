// The Final Fantasy XII reader on fixture files: chunks, levels of detail, parts and strips,
// colours and swizzled textures, and the files it refuses.

#include "formats/ff12/ff12_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ffxwriter/byte_writer.h"
#include "fixtures/ff12_writer.h"
#include "formats/ff12/ff12_handler.h"
#include "formats/program_set.h"

namespace {

// Loads fixture files built by writeFf12Model and checks the resulting Scene: shapes per level of
// detail with draw lists, slots and program sets, vertex streams, triangles from strips, colours,
// textures decoded once per palette, and the reason given for each refused file. Most tests start
// from ff12SampleModel or ff12MinimalModel and edit either the fixture model or its written bytes
// before calling load. Byte damage uses the offsets the writer reports in Ff12FixtureLayout. The
// fixture's counting factory lets gProgramSetsMade count the sets made and gProgramSetsAlive those
// not yet freed.
int gProgramSetsMade = 0;
int gProgramSetsAlive = 0;

// Counts live instances in its constructor and destructor, so a set left behind by a refused load
// shows up as a nonzero gProgramSetsAlive.
class CountingProgramSet final : public ProgramSetBase {
 public:
  CountingProgramSet() { ++gProgramSetsAlive; }
  ~CountingProgramSet() override { --gProgramSetsAlive; }
  void bind(bool, bool) override {}
  void unbind() override {}
};

class Ff12Reader : public testing::Test {
 protected:
  void SetUp() override {
    gProgramSetsMade = 0;
    gProgramSetsAlive = 0;
    installProgramSetFactory([] {
      ++gProgramSetsMade;
      return std::make_unique<CountingProgramSet>();
    });
  }
  // An empty factory restores the default maker.
  void TearDown() override { installProgramSetFactory({}); }
};

// Wraps the vector as the reader's pointer-and-size view. When error is given, it receives the
// reason for a refusal.
std::unique_ptr<Scene> load(const std::vector<uint8_t>& bytes, ReadError* error = nullptr) {
  return loadFf12Scene({bytes.data(), bytes.size()}, error);
}

// Writes the bytes of value at offset at, in host byte order. If the write would pass the end, the
// ASSERT records a fatal failure and returns from this helper without writing.
template <class T>
void poke(std::vector<uint8_t>& bytes, size_t at, T value) {
  ASSERT_LE(at + sizeof value, bytes.size());
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Unlike poke, this does not check the range, so callers must pass an offset inside the file.
template <class T>
T peek(const std::vector<uint8_t>& bytes, size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

using Rgba = std::array<uint8_t, 4>;
constexpr Rgba kWhite = {255, 255, 255, 255};

// One triangle as the reader should write it; the corner numbers serve for both positions and
// normals.
struct ExpectedTriangle {
  std::array<int32_t, 3> corners;
  std::array<float, 3> u, v;
  std::array<Rgba, 3> colours;
};

// Compares triangles in order. Each corner's position and normal index must both equal the
// expected corner number, and colours are compared as four bytes.
void expectTriangles(const Batch& batch, const std::vector<ExpectedTriangle>& expected) {
  ASSERT_EQ(batch.triangles.size(), expected.size());
  for (size_t t = 0; t < expected.size(); ++t) {
    SCOPED_TRACE("triangle " + std::to_string(t));
    const Triangle& got = batch.triangles[t];
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(got.positions[c], expected[t].corners[c]);
      EXPECT_EQ(got.normals[c], expected[t].corners[c]);
      EXPECT_FLOAT_EQ(got.u[c], expected[t].u[c]);
      EXPECT_FLOAT_EQ(got.v[c], expected[t].v[c]);
      EXPECT_EQ((Rgba{got.colours[c][0], got.colours[c][1], got.colours[c][2], got.colours[c][3]}),
                expected[t].colours[c]);
    }
  }
}

void expectVec4(const Vec4& got, float x, float y, float z, float w) {
  EXPECT_FLOAT_EQ(got.x, x);
  EXPECT_FLOAT_EQ(got.y, y);
  EXPECT_FLOAT_EQ(got.z, z);
  EXPECT_FLOAT_EQ(got.w, w);
}

TEST_F(Ff12Reader, SampleModelHasOneNamedShapePerLevelWithItsDrawList) {
  auto scene = load(writeFf12Model(ff12SampleModel()));
  ASSERT_TRUE(scene);
  ASSERT_EQ(scene->shapes.count(), 3);
  // Level 2 draws part 1 before part 0, so the order of a draw list is kept as it is.
  const std::vector<std::vector<int32_t>> drawn = {{0, 1}, {0}, {1, 0}};
  const int32_t meshes[] = {2, 1, 2};
  for (int l = 0; l < 3; ++l) {
    const Shape& shape = scene->shapes[l];
    EXPECT_STREQ(shapeName(&shape), ("Lod " + std::to_string(l)).c_str());
    EXPECT_EQ(shape.meshes.count(), meshes[l]);
    ASSERT_EQ(shape.drawLists.count(), 1);
    const auto& indices = shape.drawLists[0].meshIndices;
    EXPECT_EQ(std::vector<int32_t>(indices.begin(), indices.end()), drawn[l]);
  }
  ASSERT_EQ(scene->bones.count(), 1);
  const Bone& bone = scene->bones[0];
  // The one bone is a root (parent -1) with zero translation, identity rotation and unit scale.
  EXPECT_EQ(bone.parent, -1);
  expectVec4(bone.translation, 0, 0, 0, 0);
  EXPECT_FLOAT_EQ(bone.rotation.w, 1);
  EXPECT_FLOAT_EQ(bone.rotation.x + bone.rotation.y + bone.rotation.z, 0);
  EXPECT_FLOAT_EQ(bone.scale.x, 1);
  EXPECT_FLOAT_EQ(bone.scale.y, 1);
  EXPECT_FLOAT_EQ(bone.scale.z, 1);
  EXPECT_EQ(scene->groups.count(), 0);
}

TEST_F(Ff12Reader, SlotIsUsedExactlyWhenThePartIsInThatDrawList) {
  auto scene = load(writeFf12Model(ff12SampleModel()));
  ASSERT_TRUE(scene);
  // Per draw list and part number: the texture index of a used slot, -1 for an unused one.
  // Entries decode as material -> pair-list-0 entry -> (texture, palette), with three palettes.
  const int32_t expected[4][2] = {{3, 5}, {2, -1}, {2, 3}, {-1, 5}};
  int used = 0;
  for (const Shape& shape : scene->shapes) {
    for (int32_t a = 0; a < shape.meshes.count(); ++a) {
      for (const Batch& batch : shape.meshes[a].batches) {
        ASSERT_EQ(batch.slots.count(), 4);
        for (int k = 0; k < 4; ++k) {
          SCOPED_TRACE(std::string(shape.name) + " part " + std::to_string(a) + " slot " + std::to_string(k));
          const TextureSlot& slot = batch.slots[k];
          EXPECT_FALSE(slot.secondPass);
          if (expected[k][a] >= 0) {
            ++used;
            EXPECT_NE(slot.programSet, nullptr);
            EXPECT_EQ(slot.textureIndex, expected[k][a]);
            EXPECT_TRUE(slot.lit);
            EXPECT_TRUE(slot.twoSided);
            EXPECT_FALSE(slot.skip);
          } else {
            EXPECT_EQ(slot.programSet, nullptr);
            EXPECT_TRUE(slot.skip);
            EXPECT_FALSE(slot.lit);
            EXPECT_FALSE(slot.twoSided);
          }
        }
      }
    }
  }
  // Each used slot gets its own program set, so the number made equals the number used, and all of
  // them are freed with the scene.
  EXPECT_EQ(used, 18);
  EXPECT_EQ(gProgramSetsMade, used);
  scene.reset();
  EXPECT_EQ(gProgramSetsAlive, 0);
}

TEST_F(Ff12Reader, PartStreamsAndTrianglesFollowTheMeshRecords) {
  const Ff12FixtureModel model = ff12SampleModel();
  auto scene = load(writeFf12Model(model));
  ASSERT_TRUE(scene);
  const Mesh& mesh = scene->shapes[0].meshes[0];

  // Records quad (4 vertices), grey (6) and alpha (6), one after another.
  std::vector<std::array<float, 3>> stored;
  for (const auto& object : model.levels[0].parts[0].objects)
    for (const auto& record : object.meshRecords)
      stored.insert(stored.end(), record.positions.begin(), record.positions.end());
  ASSERT_EQ(stored.size(), 16u);
  ASSERT_EQ(mesh.singlePositions.size(), 16u);
  ASSERT_EQ(mesh.singleNormals.size(), 16u);
  EXPECT_TRUE(mesh.weightedPositions.empty());
  EXPECT_TRUE(mesh.positionGroups.empty());
  EXPECT_TRUE(mesh.weightedNormals.empty());
  for (size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE("vertex " + std::to_string(i));
    EXPECT_EQ(mesh.singlePositions[i].vertex, static_cast<int32_t>(i));
    EXPECT_EQ(mesh.singlePositions[i].bone, 0);
    // Stored positions come out scaled by 40 with w = 1, and every vertex is bound singly to bone
    // 0.
    expectVec4(mesh.singlePositions[i].value, 40 * stored[i][0], 40 * stored[i][1], 40 * stored[i][2], 1);
    EXPECT_EQ(mesh.singleNormals[i].vertex, static_cast<int32_t>(i));
    EXPECT_EQ(mesh.singleNormals[i].bone, 0);
  }
  expectVec4(mesh.singlePositions[0].value, 40, 80, -40, 1);
  // fixed16 0x1000, 0xEFFF, 0x0008, 0x0018 and 0xFFEF, divided by 256.
  expectVec4(mesh.singleNormals[0].value, 1, 0, 0, 1);
  expectVec4(mesh.singleNormals[1].value, 0, 1, 0, 1);
  expectVec4(mesh.singleNormals[2].value, 0, 0, -1, 1);
  expectVec4(mesh.singleNormals[3].value, 0.5f / 256, 1.5f / 256, -1.0f / 256, 1);

  ASSERT_EQ(mesh.batches.count(), 2);
  const Rgba n0 = {10, 20, 30, 255}, n1 = {40, 50, 60, 127};
  const Rgba g0 = {100, 100, 100, 255}, g1 = {200, 200, 200, 255}, g2 = {7, 7, 7, 255};
  const float t0u = 0.0625f, t0v = 0.125f, t1u = 0.1875f, t1v = 0.25f;
  expectTriangles(mesh.batches[0], {
                                       // quad: two triangles of one strip; colour 5 is not in the record.
                                       {{0, 1, 2}, {0.5f, 0, 1}, {1, 0.25f, 0}, {n0, n1, n0}},
                                       {{1, 2, 3}, {0, 1, 0.5f}, {0.25f, 0, 1}, {n1, n0, kWhite}},
                                       // grey, based at vertex 4: a strip of three, then one of four.
                                       {{4, 5, 6}, {t0u, t1u, t0u}, {t0v, t1v, t0v}, {g0, g1, g2}},
                                       {{7, 8, 9}, {t1u, t0u, t1u}, {t1v, t0v, t1v}, {g0, g1, g2}},
                                       {{8, 9, 4}, {t0u, t1u, t0u}, {t0v, t1v, t0v}, {g1, g2, g0}},
                                   });
  // "b" colours with an alpha block: 0x80, 0x40 and 0 become 255, 127 and 0.
  expectTriangles(mesh.batches[1], {{{15, 14, 13},
                                     {t1u, t0u, t1u},
                                     {t1v, t0v, t1v},
                                     {Rgba{92, 92, 92, 0}, Rgba{91, 91, 91, 127}, Rgba{90, 90, 90, 255}}}});
}

// The mirrored part appears as part 1 of level 0 and as part 0 of level 2.
TEST_F(Ff12Reader, MirroredPartRepeatsEachRecordWithXNegated) {
  auto scene = load(writeFf12Model(ff12SampleModel()));
  ASSERT_TRUE(scene);
  for (const auto& [lod, part] : {std::pair{0, 1}, std::pair{2, 0}}) {
    SCOPED_TRACE("Lod " + std::to_string(lod));
    const Mesh& mesh = scene->shapes[lod].meshes[part];
    ASSERT_EQ(mesh.singlePositions.size(), 6u);
    // The last three vertices repeat the first three with x negated: vertex 3 is (-40, 0, 0) and
    // its normal is (-1, 0, 0).
    const float positions[6][3] = {{40, 0, 0}, {0, 40, 0}, {0, 0, 40}, {-40, 0, 0}, {0, 40, 0}, {0, 0, 40}};
    const float normals[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(mesh.singlePositions[i].vertex, i);
      expectVec4(mesh.singlePositions[i].value, positions[i][0], positions[i][1], positions[i][2], 1);
      expectVec4(mesh.singleNormals[i].value, normals[i][0], normals[i][1], normals[i][2], 1);
    }
    ASSERT_EQ(mesh.batches.count(), 1);
    const Rgba c = {1, 2, 3, 255};
    // The repeated triangle keeps the same corner order, shifted by the record's 3 vertices.
    expectTriangles(mesh.batches[0], {{{2, 0, 1}, {0, 1, 0}, {0, 1, 0}, {c, c, c}},
                                      {{5, 3, 4}, {0, 1, 0}, {0, 1, 0}, {c, c, c}}});
  }
}

TEST_F(Ff12Reader, StripFlagsDecideWhichTrianglesAreWritten) {
  struct Case {
    const char* name;
    std::vector<uint16_t> flags;
    std::vector<std::array<int32_t, 3>> triangles;  // entry numbers, which are also the vertices
  };
  // Flag 0x8000 marks an entry that starts a strip, and it writes nothing. An entry with flag 0
  // that has two entries before it writes those two and itself. Other flags write nothing but
  // still serve as earlier corners, so in the fourth case entry 3 writes {1, 2, 3} and entries 2
  // and 4 write nothing. In "two strips", entry 3 restarts the strip, so entry 5 writes {3, 4, 5}.
  const Case cases[] = {
      {"one strip of five", {0x8000, 0x8000, 0, 0, 0}, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}}},
      {"two strips", {0x8000, 0x8000, 0, 0x8000, 0x8000, 0}, {{0, 1, 2}, {3, 4, 5}}},
      {"zero flags before three entries", {0, 0, 0, 0}, {{0, 1, 2}, {1, 2, 3}}},
      {"other flags write nothing", {0x8000, 0x8000, 0x4000, 0, 0x0001}, {{1, 2, 3}}},
      {"too short", {0x8000, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ff12FixtureModel model = ff12MinimalModel();
    Ff12FixtureMeshRecord& record = model.levels[0].parts[0].objects[0].meshRecords[0];
    // Positions and normals are sized to the entry count, so vertex i of every entry is in range.
    record.positions.assign(c.flags.size(), {0, 0, 0});
    record.normals.assign(c.flags.size(), {0, 0, 0});
    record.strip.clear();
    for (size_t i = 0; i < c.flags.size(); ++i)
      record.strip.push_back({static_cast<uint8_t>(i), 0, 0, c.flags[i]});
    auto scene = load(writeFf12Model(model));
    ASSERT_TRUE(scene);
    const Batch& batch = scene->shapes[0].meshes[0].batches[0];
    ASSERT_EQ(batch.triangles.size(), c.triangles.size());
    for (size_t t = 0; t < c.triangles.size(); ++t)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(batch.triangles[t].positions[k], c.triangles[t][k]);
  }
}

TEST_F(Ff12Reader, ColourKindsAndAlphaBlocks) {
  struct Case {
    const char* name;
    uint8_t kind;
    bool alphaBlock;
    int colours;  // 4 exercises the no-padding path
    Rgba stored;
    Rgba expected;
  };
  // For 'n', alpha is scaled from 128 to 255: 0x80 gives 255, and 0x40 gives 64*255/128 = 127. For
  // 'b', the first byte fills red, green and blue. Without an alpha block, alpha is 255; with one,
  // the stored alpha is scaled, so 0x20 gives 63.
  const Case cases[] = {
      {"n", 'n', false, 1, {1, 2, 3, 0x80}, {1, 2, 3, 255}},
      {"n half alpha", 'n', false, 2, {1, 2, 3, 0x40}, {1, 2, 3, 127}},
      {"b without alpha", 'b', false, 3, {9, 0, 0, 0x00}, {9, 9, 9, 255}},
      {"b without alpha, no padding", 'b', false, 4, {9, 0, 0, 0x00}, {9, 9, 9, 255}},
      {"b with alpha", 'b', true, 1, {9, 0, 0, 0x80}, {9, 9, 9, 255}},
      {"b with alpha, no padding", 'b', true, 4, {9, 0, 0, 0x20}, {9, 9, 9, 63}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ff12FixtureModel model = ff12MinimalModel();
    Ff12FixtureMeshRecord& record = model.levels[0].parts[0].objects[0].meshRecords[0];
    record.colourKind = c.kind;
    record.alphaBlock = c.alphaBlock;
    // The filler colours differ from the stored one, so a strip index that picked the wrong entry
    // would show.
    record.colours.assign(static_cast<size_t>(c.colours), Rgba{50, 0, 0, 0x10});
    record.colours.back() = c.stored;
    // 0x0800 and 0x0400 read back as 0.5 and 0.25, that is, divided by 4096.
    record.texCoords = {{0x0800, 0x0400}};
    // Every strip entry names the last colour.
    for (auto& e : record.strip) e.colour = static_cast<uint8_t>(c.colours - 1);
    auto scene = load(writeFf12Model(model));
    ASSERT_TRUE(scene);
    const Triangle& triangle = scene->shapes[0].meshes[0].batches[0].triangles[0];
    EXPECT_EQ((Rgba{triangle.colours[0][0], triangle.colours[0][1], triangle.colours[0][2],
                    triangle.colours[0][3]}),
              c.expected);
    // The texture-coordinate block after the colours is found in every layout.
    EXPECT_FLOAT_EQ(triangle.u[0], 0.5f);
    EXPECT_FLOAT_EQ(triangle.v[0], 0.25f);
  }
}

// The index of a palette entry in CLUT storage order: bits 3 and 4 exchanged.
int clutEntry(int index) {
  // For example, 8 becomes 16, 16 becomes 8, and 24 and 7 stay as they are.
  return (index & ~0x18) | ((index & 0x08) << 1) | ((index & 0x10) >> 1);
}

TEST_F(Ff12Reader, TexturesAreUnswizzledOncePerPalette) {
  const Ff12FixtureModel model = ff12SampleModel();
  auto scene = load(writeFf12Model(model));
  ASSERT_TRUE(scene);
  ASSERT_EQ(scene->palettes.count(), 3);
  ASSERT_EQ(scene->textures.count(), 6);
  for (int p = 0; p < 3; ++p)
    EXPECT_EQ(std::memcmp(scene->palettes[p].raw, model.palettes[p].data(), 1024), 0);
  for (int t = 0; t < 2; ++t) {
    const Ff12FixtureTexture& source = model.textures[t];
    for (int p = 0; p < 3; ++p) {
      SCOPED_TRACE("texture " + std::to_string(t) + " palette " + std::to_string(p));
      // Textures are ordered texture first: texture t with palette p is entry t*3+p, giving 2 x 3
      // = 6.
      const Texture& texture = scene->textures[t * 3 + p];
      // The decoded image is twice the stored width and height, with one texel per index.
      ASSERT_EQ(texture.width, 2 * source.width);
      ASSERT_EQ(texture.height, 2 * source.height);
      ASSERT_EQ(texture.pixels.size(), source.indices.size() * 4);
      int wrong = 0;
      for (size_t i = 0; i < source.indices.size(); ++i) {
        const uint8_t* raw = model.palettes[p].data() + 4 * clutEntry(source.indices[i]);
        const uint8_t* texel = texture.pixels.data() + 4 * i;
        // Each texel is the palette entry with its first and third bytes exchanged and its alpha
        // scaled from 128 to 255.
        const Rgba expected = {raw[2], raw[1], raw[0], static_cast<uint8_t>(raw[3] * 255 / 128)};
        // At most three mismatches are reported, to keep the log short, but wrong counts every one
        // of them.
        if (Rgba{texel[0], texel[1], texel[2], texel[3]} != expected && wrong++ < 3)
          ADD_FAILURE() << "texel " << i % texture.width << ", " << i / texture.width;
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(Ff12Fixture, SwizzleMatchesKnownGsPlacements) {
  // A 64 x 32 upload read back as 128 x 64 texels: texel (8, 0) is byte 2 of pixel (0, 0), texel
  // (0, 2) byte 1 of pixel (4, 0), texel (127, 63) byte 3 of pixel (63, 31).
  std::vector<uint8_t> indices(128 * 64);
  indices[8] = 0xA1;
  indices[2 * 128] = 0xB2;
  indices[63 * 128 + 127] = 0xC3;
  // Each word packs four indices, with byte k at bits 8k to 8k+7.
  auto words = swizzleFf12Texture(indices, 64, 32);
  EXPECT_EQ((words[0] >> 16) & 0xFF, 0xA1u);
  EXPECT_EQ((words[4] >> 8) & 0xFF, 0xB2u);
  EXPECT_EQ(words[31 * 64 + 63] >> 24, 0xC3u);
}

TEST_F(Ff12Reader, HandlerLoadsAFileAndRefusesAMissingOne) {
  const std::string path = testing::TempDir() + "ff12_handler_test.RAW";
  ASSERT_TRUE(writeFileBytes(path, writeFf12Model(ff12SampleModel())));
  Ff12Handler handler;
  EXPECT_TRUE(handler.accepts(path.c_str()));
  auto scene = handler.load(path.c_str());
  ASSERT_TRUE(scene);
  EXPECT_EQ(scene->shapes.count(), 3);
  EXPECT_EQ(scene->textures.count(), 6);
  std::remove(path.c_str());
  // Once the file is removed, the handler returns null instead of a scene.
  EXPECT_EQ(handler.load(path.c_str()), nullptr);
}

TEST(Ff12Chunks, OnlyFrpChunksHaveChildren) {
  ByteWriter w;
  writeFf12ChunkHeader(w, "@FDM", 7, 2, "alone");
  w.u32(0).u32(0);
  const auto& bytes = w.bytes();
  Ff12Chunk root;
  ASSERT_TRUE(parseChunkTree(root, {bytes.data(), bytes.size()}, 0));
  EXPECT_STREQ(root.tag, "@FDM");
  EXPECT_EQ(root.value, 7);
  EXPECT_EQ(root.count, 2u);
  EXPECT_STREQ(root.name, "alone");
  // The payload starts at 48, right after the chunk header.
  EXPECT_EQ(root.payload, 48u);
  EXPECT_EQ(root.children.count(), 0);
  EXPECT_EQ(findChunk(root, "@FDM"), &root);
  EXPECT_EQ(findChunk(root, "@FOR"), nullptr);
  // A file holding only this chunk lacks the other chunks a scene needs, so it loads nothing.
  EXPECT_EQ(loadFf12Scene({bytes.data(), bytes.size()}), nullptr);
}

TEST(Ff12Chunks, FindChunkSearchesDepthFirst) {
  // root "@FRP" { "@FRP" "a" { "@FTE" "inner" }, "@FTE" "outer", "@F\0X" "short" }
  ByteWriter w;
  writeFf12ChunkHeader(w, "@FRP", 0, 3, "root");
  // Child offsets count from the end of the root header. 16 skips the three offsets and the zero
  // word. 116 also skips child a's header, its one offset word and its nested "inner" chunk. 164
  // adds one more 48-byte header.
  w.u32(3 * 4 + 4).u32(3 * 4 + 4 + 48 + 4 + 48).u32(3 * 4 + 4 + 48 + 4 + 48 + 48);
  w.u32(0);
  writeFf12ChunkHeader(w, "@FRP", 0, 1, "a");
  w.u32(4);
  writeFf12ChunkHeader(w, "@FTE", 0, 0, "inner");
  writeFf12ChunkHeader(w, "@FTE", 0, 0, "outer");
  writeFf12ChunkHeader(w, "@F\0X", 0, 0, "0123456789012345678901234567890123456789");
  const auto& bytes = w.bytes();
  Ff12Chunk root;
  ASSERT_TRUE(parseChunkTree(root, {bytes.data(), bytes.size()}, 0));
  ASSERT_EQ(root.children.count(), 3);
  // The search is depth-first, so "inner" under the first child is found before the root's second
  // child "outer".
  const Ff12Chunk* found = findChunk(root, "@FTE");
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->name, "inner");
  EXPECT_STREQ(findChunk(root.children[1], "@FTE")->name, "outer");
  // Tags compare up to their terminator; names keep at most 31 characters.
  const Ff12Chunk* shortTag = findChunk(root, "@F");
  ASSERT_NE(shortTag, nullptr);
  // The 40-character name keeps its first 31 characters.
  EXPECT_STREQ(shortTag->name, "0123456789012345678901234567890");
}

// A chain of `depth` "@FRP" chunks, each the only child of the one before.
std::vector<uint8_t> nestedChunks(int depth) {
  ByteWriter w;
  for (int i = 0; i < depth; ++i) {
    writeFf12ChunkHeader(w, "@FRP", 0, 1, "nest");
    // A single child offset of 4, which points just past this word at the next header.
    w.u32(4);
  }
  writeFf12ChunkHeader(w, "@FCT", 0, 0, "deepest");
  return w.bytes();
}

TEST(Ff12Chunks, DeepNestingIsRefused) {
  // Exactly kFf12MaxChunkDepth nested @FRP chunks still parse, and one more level is refused.
  auto shallow = nestedChunks(kFf12MaxChunkDepth);
  Ff12Chunk root;
  ASSERT_TRUE(parseChunkTree(root, {shallow.data(), shallow.size()}, 0));
  ASSERT_NE(findChunk(root, "@FCT"), nullptr);
  EXPECT_STREQ(findChunk(root, "@FCT")->name, "deepest");
  auto deep = nestedChunks(kFf12MaxChunkDepth + 1);
  Ff12Chunk refused;
  EXPECT_FALSE(parseChunkTree(refused, {deep.data(), deep.size()}, 0));
}

TEST_F(Ff12Reader, MissingChunkGivesNoScene) {
  const char* const reasons[] = {"no @FDM chunk", "no @FOR chunk", "no @FTE chunk", "no @FCT chunk"};
  for (int which = 0; which < 4; ++which) {
    Ff12FixtureLayout layout;
    auto bytes = writeFf12Model(ff12SampleModel(), &layout);
    const size_t starts[] = {layout.fdm, layout.forChunk, layout.fte, layout.fct};
    // Changing the tag's fourth byte renames the chunk, so the reader cannot find it and gives the
    // reason for that chunk.
    bytes[starts[which] + 3] = 'X';
    ReadError error;
    EXPECT_EQ(load(bytes, &error), nullptr) << "chunk " << which;
    EXPECT_STREQ(error.reason, reasons[which]);
  }
}

TEST_F(Ff12Reader, DamagedFilesGiveNoScene) {
  using Damage = std::function<void(std::vector<uint8_t>&, const Ff12FixtureLayout&)>;
  // Reads draw list k's 16-bit offset from the table at listBlock + 8 and returns the absolute
  // start of its entries.
  auto drawListEntries = [](const std::vector<uint8_t>& b, const Ff12FixtureLayout& l, int k) {
    return l.listBlock + peek<uint16_t>(b, l.listBlock + 8 + 2 * k);
  };
  const struct {
    const char* name;
    Damage damage;
    const char* reason;
  } cases[] = {
      {"root child outside the image", [](auto& b, auto&) { poke<uint32_t>(b, 48, 0xFFFFFF00u); },
       "chunk header outside the file"},
      {"level record outside", [](auto& b, auto& l) { poke<int32_t>(b, l.fdm + 52, 0x7FFFFFF0); },
       "read out of bounds"},
      {"negative level offset", [](auto& b, auto& l) { poke<int32_t>(b, l.fdm + 52, -4); },
       "level outside the file"},
      {"part record outside", [](auto& b, auto& l) { poke<uint16_t>(b, l.levelRecords[0] + 4, 0xFFFF); },
       "read out of bounds"},
      {"object record outside", [](auto& b, auto& l) { poke<uint16_t>(b, l.partRecords[0] + 12, 0xFFFF); },
       "read out of bounds"},
      {"mesh data outside", [](auto& b, auto& l) { poke<int32_t>(b, l.meshRecords[1], 0x7FFFFFFF); },
       "mesh data outside the file"},
      {"mesh data running off the end",
       [](auto& b, auto& l) {
         // The mesh data is made to start 40 bytes before the end of the file, so it begins inside
         // the file but runs past its end.
         poke<int32_t>(b, l.meshRecords[0], static_cast<int32_t>(b.size() - l.fdm - 40));
       },
       "truncated"},
      {"texture pixels outside",
       [](auto& b, auto& l) { poke<int32_t>(b, l.textureEntries[1] + 24, 0x40000000); },
       "texels outside the file"},
      {"palette partly outside",
       [](auto& b, auto& l) {
         // The palette starts 1000 bytes before the end, fewer than the 1024 bytes a palette
         // needs.
         poke<int32_t>(b, l.paletteEntries[2] + 12, static_cast<int32_t>(b.size() - l.fct - 1000));
       },
       "palette outside the file"},
      {"list block outside", [](auto& b, auto& l) { poke<uint16_t>(b, l.forChunk + 56, 0xFFFF); },
       "read out of bounds"},
      {"draw list entries outside", [](auto& b, auto& l) { poke<uint16_t>(b, l.listBlock + 8, 0xFFF0); },
       "range out of bounds"},
      {"material index at M", [&](auto& b, auto& l) { b[drawListEntries(b, l, 0) + 1] = 0xB3; },
       "draw list names a missing material"},
      {"pair index at E", [](auto& b, auto& l) { b[l.materialTable] = 3; },
       "material names a missing texture pair"},
      {"texture number at T", [](auto& b, auto& l) { b[l.pairLists + 2] = 2; },
       "draw list names a missing texture or palette"},
      {"palette number at P", [](auto& b, auto& l) { b[l.pairLists + 3] = 3; },
       "draw list names a missing texture or palette"},
      {"unknown draw-list entry kind", [](auto& b, auto& l) { b[l.listBlock + 2] = 3; },
       "draw list of an unknown kind"},
      {"draw list names a part its level lacks", [&](auto& b, auto& l) { b[drawListEntries(b, l, 1)] = 1; },
       "draw list names a missing part"},
      {"unknown colour kind", [](auto& b, auto& l) { b[l.colourHeaders[0] + 7] = 'x'; },
       "colours of an unknown kind"},
      {"more than 400 parts", [](auto& b, auto& l) { poke<int32_t>(b, l.levelRecords[1], 401); },
       "part count out of range"},
      {"negative part count", [](auto& b, auto& l) { poke<int32_t>(b, l.levelRecords[1], -1); },
       "part count out of range"},
      {"more than four levels", [](auto& b, auto& l) { poke<uint16_t>(b, l.fdm + 48, 5); },
       "more than four levels of detail"},
  };
  // Each case starts from a fresh sample file that loads, so the damage alone causes the refusal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ff12FixtureLayout layout;
    auto bytes = writeFf12Model(ff12SampleModel(), &layout);
    ASSERT_TRUE(load(bytes));
    c.damage(bytes, layout);
    ReadError error;
    EXPECT_EQ(load(bytes, &error), nullptr);
    EXPECT_STREQ(error.reason, c.reason);
  }
  // Refused loads, including those that fail after some slots already had program sets, leave no
  // set alive.
  EXPECT_EQ(gProgramSetsAlive, 0);
}

TEST_F(Ff12Reader, StripIndicesMustNameTheRecordsOwnData) {
  struct Case {
    const char* name;
    Ff12FixtureStripEntry last;
    bool loads;
  };
  // The strip's third entry is replaced. A vertex index at the vertex count or a texture
  // coordinate index at its count refuses the file. A colour index past the colours loads and
  // draws white. An entry flagged 0x4000 writes no triangle, and its out-of-range indices do not
  // refuse the file.
  const Case cases[] = {
      {"in range", {2, 0, 0, 0}, true},
      {"vertex at the vertex count", {3, 0, 0, 0}, false},
      {"texture coordinate at the count", {2, 0, 1, 0}, false},
      {"colour past the colours draws white", {2, 9, 0, 0}, true},
      {"bad entry that writes no triangle", {3, 0, 1, 0x4000}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ff12FixtureModel model = ff12MinimalModel();
    model.levels[0].parts[0].objects[0].meshRecords[0].strip[2] = c.last;
    auto scene = load(writeFf12Model(model));
    EXPECT_EQ(scene != nullptr, c.loads);
    if (scene && c.last.colour == 9) {
      const uint8_t* colour = scene->shapes[0].meshes[0].batches[0].triangles[0].colours[2];
      EXPECT_EQ((Rgba{colour[0], colour[1], colour[2], colour[3]}), kWhite);
    }
  }
}

TEST_F(Ff12Reader, LevelAndPartLimits) {
  struct Case {
    const char* name;
    int levels;
    int parts;
    bool loads;
  };
  // Up to four levels and 400 parts per level load, and one more of either is refused. Zero levels
  // give a scene with no shapes.
  const Case cases[] = {
      {"four levels", 4, 1, true}, {"five levels", 5, 1, false}, {"no levels", 0, 0, true},
      {"400 parts", 1, 400, true}, {"401 parts", 1, 401, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ff12FixtureModel model = ff12MinimalModel();
    // Every level gets c.parts default parts, and the last level is checked for that count.
    Ff12FixtureLevel level;
    level.parts.resize(static_cast<size_t>(c.parts));
    model.levels.assign(static_cast<size_t>(c.levels), level);
    auto scene = load(writeFf12Model(model));
    ASSERT_EQ(scene != nullptr, c.loads);
    if (scene) {
      ASSERT_EQ(scene->shapes.count(), c.levels);
      if (c.levels) {
        EXPECT_EQ(scene->shapes[c.levels - 1].meshes.count(), c.parts);
      }
    }
  }
}

TEST_F(Ff12Reader, DrawListsOfUnknownKindAreAcceptedWhenEmpty) {
  Ff12FixtureModel model = ff12MinimalModel();
  // This draw list is accepted despite its unknown kind 7, because it is empty.
  model.drawLists[2].kind = 7;
  EXPECT_TRUE(load(writeFf12Model(model)));
}

TEST_F(Ff12Reader, EveryTruncationGivesNoScene) {
  const auto bytes = writeFf12Model(ff12MinimalModel());
  ASSERT_TRUE(load(bytes));
  // Every prefix shorter than the full file, from 0 bytes up, must give no scene.
  for (size_t n = 0; n < bytes.size(); ++n)
    ASSERT_EQ(loadFf12Scene({bytes.data(), n}), nullptr) << n << " bytes";
}

TEST_F(Ff12Reader, TextureBeyondGsMemoryGivesNoScene) {
  Ff12FixtureLayout layout;
  auto bytes = writeFf12Model(ff12SampleModel(), &layout);
  // 32,832 words across is 513 pages of GS memory; the image has 512.
  const size_t pixels = bytes.size();
  // Appends room for 32832 words of pixels and points texture entry 1 at it, counting from the
  // @FTE chunk.
  bytes.resize(pixels + 32832 * 4);
  poke<int32_t>(bytes, layout.textureEntries[1] + 24, static_cast<int32_t>(pixels - layout.fte));
  poke<uint16_t>(bytes, layout.textureEntries[1] + 12, 1);
  // 32768 words fill the 512 pages exactly and still load; 64 more words need page 513.
  poke<uint16_t>(bytes, layout.textureEntries[1] + 10, 32768);
  ASSERT_TRUE(load(bytes));
  poke<uint16_t>(bytes, layout.textureEntries[1] + 10, 32832);
  EXPECT_EQ(load(bytes), nullptr);
}

// Moves the "@FCT" chunk to the end of the file with `count` entries that all name one palette.
void repeatOnePalette(std::vector<uint8_t>& bytes, const Ff12FixtureLayout& layout, uint32_t count) {
  ByteWriter w;
  writeFf12ChunkHeader(w, "@FCT", 0, count, "palettes");
  // The palette data's offset within the new chunk is the 48-byte header plus 16 bytes per entry.
  // Every entry's last field names it, so all entries share one palette.
  const size_t data = 48 + size_t{count} * 16;
  for (uint32_t p = 0; p < count; ++p) w.zeros(12).i32(static_cast<int32_t>(data));
  // Copies the 1024 bytes that follow the original chunk's header and its three entries.
  w.raw(bytes.data() + layout.fct + 48 + 3 * 16, 1024);
  // Rewrites the root's child offset at byte 60, counting from the end of the root header, so that
  // it names the chunk appended at the old end of the file.
  poke<uint32_t>(bytes, 48 + 12, static_cast<uint32_t>(bytes.size() - 48));
  bytes.insert(bytes.end(), w.bytes().begin(), w.bytes().end());
}

TEST_F(Ff12Reader, SharedPalettesBeyondTheLoadLimitGiveNoScene) {
  Ff12FixtureLayout layout;
  auto bytes = writeFf12Model(ff12SampleModel(), &layout);
  auto fits = bytes;
  repeatOnePalette(fits, layout, 3);
  auto scene = load(fits);
  ASSERT_TRUE(scene);
  // Three entries naming one palette still give 2 textures x 3 = 6.
  EXPECT_EQ(scene->textures.count(), 6);
  // 10,000 palettes of two textures would decode to almost 1 GB of texels.
  repeatOnePalette(bytes, layout, 10000);
  ReadError error;
  EXPECT_EQ(load(bytes, &error), nullptr);
  // A refusal for size has its own reason, kOverBudget, rather than a format error.
  EXPECT_STREQ(error.reason, kOverBudget);
}

// A model whose four levels each list 400 times the same part, which lists `objects` times the
// same object with no mesh records.
std::vector<uint8_t> sharedRecords(uint16_t objects) {
  Ff12FixtureModel empty = ff12MinimalModel();
  // Levels are cleared so the writer lays out every chunk except the geometry. A hand-built @FDM
  // chunk is appended, and the root offset at byte 48 is repointed to it.
  empty.levels.clear();
  Ff12FixtureLayout layout;
  auto bytes = writeFf12Model(empty, &layout);
  ByteWriter w;
  writeFf12ChunkHeader(w, "@FDM", 0, 0, "geometry");
  w.u16(4).u16(0);
  // All four level offsets name 0x80, so every level shares one part list.
  for (int l = 0; l < 4; ++l) w.i32(0x80);
  w.alignTo(0x80);
  w.i32(400);
  // The 400 entries all name the same part, at 0x420.
  for (int a = 0; a < 400; ++a) w.u16(0x420);
  w.alignTo(0x400);
  // The object at 0x400; alignTo(0x20) then places the part at 0x420.
  w.zeros(4).u16(0x400).u16(0).i32(0);  // the object, with no mesh records
  w.alignTo(0x20);
  w.u16(objects).zeros(10);
  // The part lists the object at 0x400 `objects` times.
  for (int h = 0; h < objects; ++h) w.u16(0x400);
  // The root offset at byte 48 now names the appended chunk.
  poke<uint32_t>(bytes, 48, static_cast<uint32_t>(bytes.size() - 48));
  bytes.insert(bytes.end(), w.bytes().begin(), w.bytes().end());
  return bytes;
}

TEST_F(Ff12Reader, SharedRecordsBeyondTheLoadLimitGiveNoScene) {
  auto scene = load(sharedRecords(16));
  ASSERT_TRUE(scene);
  ASSERT_EQ(scene->shapes.count(), 4);
  EXPECT_EQ(scene->shapes[3].meshes.count(), 400);
  // Each listed object becomes a batch, so 16 objects give 4 x 400 x 16 = 25,600 batches.
  EXPECT_EQ(scene->shapes[3].meshes[399].batches.count(), 16);
  ReadError error;
  // 65535 objects would give 4 x 400 x 65535 = 104,856,000 batches, which exceeds the load budget.
  EXPECT_EQ(load(sharedRecords(65535), &error), nullptr);
  EXPECT_STREQ(error.reason, kOverBudget);
}

}  // namespace
