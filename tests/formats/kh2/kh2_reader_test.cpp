// The Kingdom Hearts 2 reader on fixture files: the BAR blocks, VIF packets, swizzled textures,
// strips and influences, and the files it refuses.

#include "formats/kh2/kh2_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ffxwriter/byte_writer.h"
#include "fixtures/kh2_writer.h"
#include "fixtures/named_pipe.h"
#include "formats/kh2/kh2_handler.h"
#include "formats/math.h"
#include "formats/program_set.h"
#include "formats/ps2_texture.h"

namespace {

// Counts the program sets made since the last reset. SetUp and each malformed-file case set it
// back to zero, so it only ever counts within one load.
int gMade = 0;
// Counts the program sets that are constructed and not yet destroyed. While a scene is held this
// equals the number of its batches, and after a rejected file it must fall back to zero.
int gAlive = 0;

// A program set whose bind and unbind do nothing. Its constructor and destructor only move the two
// counters, so tests can see how many sets the reader makes and whether the scene releases them.
class CountingProgramSet final : public ProgramSetBase {
 public:
  CountingProgramSet() {
    ++gMade;
    ++gAlive;
  }
  ~CountingProgramSet() override { --gAlive; }
  void bind(bool, bool) override {}
  void unbind() override {}
};

class Kh2Reader : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counters are globals that persist across tests, so each test starts from zero before
    // installing the counting factory.
    gMade = gAlive = 0;
    installProgramSetFactory([] { return std::make_unique<CountingProgramSet>(); });
  }
  // Installs an empty factory again, so the counting factory does not outlive this fixture.
  void TearDown() override { installProgramSetFactory({}); }
};

using Corners = std::array<int32_t, 3>;

// Keeps each triangle's three position indices in corner order, so a whole batch compares in one
// EXPECT_EQ and prints readably on failure.
std::vector<Corners> corners(const Batch& batch) {
  std::vector<Corners> out;
  for (const Triangle& t : batch.triangles) out.push_back({t.positions[0], t.positions[1], t.positions[2]});
  return out;
}

// Has no bounds checks. The tests rely on every loaded scene having a first shape and mesh, which
// EmptyModelHasOneShapeAndMesh checks even for an empty model.
const Mesh& onlyMesh(const Scene& scene) {
  return scene.shapes[0].meshes[0];
}

// Gives n default-constructed bone descriptions, used wherever a test only needs a skeleton of n
// bones for slot checks.
std::vector<Kh2BoneDesc> roots(int n) {
  return std::vector<Kh2BoneDesc>(static_cast<size_t>(n));
}

// A rigid packet with a strip over its output vertices; texture coordinates tell the elements apart.
Kh2PacketDesc rigidPacket(std::vector<int32_t> slots, std::vector<uint32_t> counts,
                          std::vector<Vec4> positions, std::vector<uint8_t> indices,
                          std::vector<uint8_t> flags) {
  // Gives one coordinate pair per flag: element i gets u = 256(i + 1) and v = -128(i + 1). So
  // element 0 is (256, -128) and element 1 is (512, -256).
  Kh2PacketDesc p;
  p.boneSlots = std::move(slots);
  p.slotCounts = std::move(counts);
  p.positions = std::move(positions);
  p.indices = std::move(indices);
  p.flags = std::move(flags);
  for (size_t i = 0; i < p.flags.size(); ++i)
    p.uv.push_back({static_cast<int16_t>(256 * (i + 1)), static_cast<int16_t>(-128 * (i + 1))});
  return p;
}

// Storage slot c holds (c, 255 - c, c ^ blueMask, c / 2). Red therefore names the slot, and the
// mask tells palettes apart. For example, c = 5 with mask 0x11 gives (5, 250, 20, 2).
std::array<uint8_t, 1024> rampPalette(uint8_t blueMask) {
  std::array<uint8_t, 1024> palette;
  for (int c = 0; c < 256; ++c) {
    palette[4 * c] = static_cast<uint8_t>(c);
    palette[4 * c + 1] = static_cast<uint8_t>(255 - c);
    palette[4 * c + 2] = static_cast<uint8_t>(c ^ blueMask);
    palette[4 * c + 3] = static_cast<uint8_t>(c / 2);
  }
  return palette;
}

// Fills w * h 32-bit words with the same value; each word carries four 8-bit palette indices. The
// width is widened to size_t before multiplying, so the product is taken in size_t.
Kh2TextureDesc uniformTexture(int32_t w, int32_t h, uint32_t word) {
  Kh2TextureDesc t;
  t.width = w;
  t.height = h;
  t.words.assign(static_cast<size_t>(w) * h, word);
  return t;
}

// A model of the given parts with one small texture, so texture index 0 is valid.
Kh2ModelDesc modelOf(int boneCount, std::vector<Kh2PartDesc> parts) {
  // Palette 0 is a plain ramp. Tests that need more textures or palettes replace or extend these
  // two vectors after the call.
  Kh2ModelDesc desc;
  desc.bones = roots(boneCount);
  desc.parts = std::move(parts);
  desc.textures = {uniformTexture(2, 2, 0)};
  desc.palettes = {rampPalette(0)};
  return desc;
}

Kh2PartDesc partOf(std::vector<Kh2PacketDesc> packets) {
  Kh2PartDesc part;
  part.packets = std::move(packets);
  return part;
}

// Uses float ==, so an exact match is required, except that -0.0f and 0.0f count as equal.
void expectVec4(const Vec4& got, const Vec4& want) {
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_EQ(got.z, want.z);
  EXPECT_EQ(got.w, want.w);
}

// Copies v in host byte order over four bytes at offset at. The caller must keep at + 4 within the
// buffer.
void patch32(std::vector<uint8_t>& bytes, size_t at, int32_t v) {
  std::memcpy(&bytes[at], &v, 4);
}

// Index i of a GS CLUT with bits 3 and 4 exchanged.
int clutSwap(int i) {
  // Moves bit 3 to bit 4 and bit 4 to bit 3, leaving the other bits alone. So 8 becomes 16, 16
  // becomes 8, and 24 and 7 stay the same. Applying it twice gives the input back.
  return (i & ~0x18) | ((i & 0x08) << 1) | ((i & 0x10) >> 1);
}

// Round-trips the fixture sample through the writer and reader. It checks four chained bones, one
// shape with one mesh and draw list, the single and weighted positions, two batches and their
// slots.
TEST_F(Kh2Reader, SampleModelDecodesEveryRecord) {
  Kh2ModelDesc desc = kh2SampleModel();
  std::vector<uint8_t> bytes = writeKh2Model(desc);
  ReadError failure;
  auto scene = loadKh2Scene(bytes, &failure);
  ASSERT_TRUE(scene) << failure.reason;
  // A successful load leaves the failure reason null.
  EXPECT_EQ(failure.reason, nullptr);

  // Bone i has parent i - 1, so bone 0 has parent -1. Scale x is 1 + i and translation y is 2i.
  // The rotation is compared exactly against quatFromEuler on the same angles, so both sides must
  // compute it identically.
  ASSERT_EQ(scene->bones.count(), 4);
  for (int i = 0; i < 4; ++i) {
    const Bone& b = scene->bones[i];
    EXPECT_EQ(b.parent, i - 1);
    EXPECT_EQ(b.scale.x, 1.0f + i);
    EXPECT_EQ(b.scale.y, 1.0f);
    EXPECT_EQ(b.translation.y, 2.0f * i);
    EXPECT_EQ(b.translation.x, 0.0f);
    Quaternion q;
    quatFromEuler(&q, 0, 0, 0.25f * i);
    EXPECT_EQ(b.rotation.x, q.x);
    EXPECT_EQ(b.rotation.z, q.z);
    EXPECT_EQ(b.rotation.w, q.w);
  }
  EXPECT_EQ(scene->groups.count(), 0);

  ASSERT_EQ(scene->shapes.count(), 1);
  const Shape& shape = scene->shapes[0];
  EXPECT_STREQ(shape.name, "Unamed shape");
  ASSERT_EQ(shape.meshes.count(), 1);
  ASSERT_EQ(shape.drawLists.count(), 1);
  ASSERT_EQ(shape.drawLists[0].meshIndices.count(), 1);
  EXPECT_EQ(shape.drawLists[0].meshIndices[0], 0);

  const Mesh& mesh = shape.meshes[0];
  // The first part gives vertices 0-3 on bones 0 and 1; the second part's group-0 entries give 4 (bone 3) and
  // 5 (bone 2), its group-1 entry vertex 6, listed under bone 2.
  struct Single {
    int32_t vertex, bone;
    Vec4 value;
  };
  // Single positions are listed by bone and then by vertex, which is why vertex 5 on bone 2 comes
  // before vertex 4 on bone 3.
  const Single singles[] = {{0, 0, {0, 0, 0, 1}}, {1, 0, {1, 0, 0, 1}}, {2, 1, {0, 1, 0, 1}},
                            {3, 1, {1, 1, 0, 1}}, {5, 2, {0, 2, 1, 1}}, {4, 3, {0, 0, 1, 1}}};
  ASSERT_EQ(mesh.singlePositions.count(), 6);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(mesh.singlePositions[i].vertex, singles[i].vertex) << i;
    EXPECT_EQ(mesh.singlePositions[i].bone, singles[i].bone) << i;
    expectVec4(mesh.singlePositions[i].value, singles[i].value);
  }
  // The one influence group covers vertex 6 and owns two weighted terms starting at term 0. The
  // terms keep the entry's order (bone 3, then bone 2), while the group is filed under the lower
  // bone, 2. Their w components, 0.5 each, sum to 1.
  ASSERT_EQ(mesh.positionGroups.count(), 1);
  EXPECT_EQ(mesh.positionGroups[0].vertex, 6);
  EXPECT_EQ(mesh.positionGroups[0].count, 2);
  EXPECT_EQ(mesh.positionGroups[0].first, 0);
  ASSERT_EQ(mesh.weightedPositions.count(), 2);
  EXPECT_EQ(mesh.weightedPositions[0].bone, 3);
  expectVec4(mesh.weightedPositions[0].value, {0.5f, 0, 1, 0.5f});
  EXPECT_EQ(mesh.weightedPositions[1].bone, 2);
  expectVec4(mesh.weightedPositions[1].value, {0, 2, 1, 0.5f});
  // The sample yields no normal tables. Every corner below has normal index 0 and colour channels
  // of 255.
  EXPECT_EQ(mesh.singleNormals.count(), 0);
  EXPECT_EQ(mesh.normalGroups.count(), 0);
  EXPECT_EQ(mesh.weightedNormals.count(), 0);

  // One batch per part, in part order.
  ASSERT_EQ(mesh.batches.count(), 2);
  EXPECT_EQ(corners(mesh.batches[0]), (std::vector<Corners>{{2, 1, 0}, {1, 2, 3}}));
  // The window carries the first part's last vertices into the second.
  EXPECT_EQ(corners(mesh.batches[1]), (std::vector<Corners>{{6, 5, 4}}));
  // Coordinates are the stored 16-bit values divided by 4096, as HeaderLengthsSelectTheBlocks
  // checks directly. The first corner here reads (0, 1).
  const Triangle& first = mesh.batches[0].triangles[0];
  EXPECT_EQ(first.u[0], 0.0f);
  EXPECT_EQ(first.v[0], 1.0f);
  EXPECT_EQ(first.u[1], 1.0f);
  const Triangle& last = mesh.batches[1].triangles[0];
  EXPECT_EQ(last.u[0], 0.5f);
  EXPECT_EQ(last.v[0], 0.5f);
  EXPECT_EQ(last.u[2], -0.5f);
  EXPECT_EQ(last.v[2], 0.0f);
  for (const Batch& batch : mesh.batches) {
    for (const Triangle& t : batch.triangles) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(t.normals[c], 0);
        for (uint8_t channel : t.colours[c]) EXPECT_EQ(channel, 255);
      }
    }
  }

  // Each batch has exactly one slot: unlit, one-sided and not skipped. Here its texture index
  // equals the part's position, and only the second part's flags set the second pass.
  const bool secondPass[] = {false, true};
  for (int i = 0; i < 2; ++i) {
    const Batch& batch = mesh.batches[i];
    ASSERT_EQ(batch.slots.count(), 1);
    const TextureSlot& slot = batch.slots[0];
    EXPECT_NE(slot.programSet, nullptr);
    EXPECT_FALSE(slot.lit);
    EXPECT_FALSE(slot.twoSided);
    EXPECT_FALSE(slot.skip);
    EXPECT_EQ(slot.secondPass, secondPass[i]);
    EXPECT_EQ(slot.textureIndex, i);
  }
  // One program set is made per batch, and both stay alive while the scene is held.
  EXPECT_EQ(gMade, 2);
  EXPECT_EQ(gAlive, 2);
}

// Checks the palette reordering and the page unswizzle of both sample textures against the words
// that were uploaded.
TEST_F(Kh2Reader, TexturesAreUnswizzledThroughTheirPalettes) {
  Kh2ModelDesc desc = kh2SampleModel();
  auto scene = loadKh2Scene(writeKh2Model(desc));
  ASSERT_TRUE(scene);
  ASSERT_EQ(scene->palettes.count(), 2);
  ASSERT_EQ(scene->textures.count(), 2);
  for (int i = 0; i < 2; ++i) {
    const Palette& palette = scene->palettes[i];
    // raw keeps the file's bytes. Ordered entry e comes from raw storage slot clutSwap(e), with
    // the first and third bytes exchanged. So ordered entry 8 reads raw slot 16, and entry 24
    // reads slot 24.
    EXPECT_TRUE(std::equal(desc.palettes[i].begin(), desc.palettes[i].end(), palette.raw));
    for (int e = 0; e < 256; ++e) {
      const uint8_t* raw = palette.raw + 4 * clutSwap(e);
      const uint8_t* ordered = palette.ordered + 4 * e;
      EXPECT_EQ(ordered[0], raw[2]);
      EXPECT_EQ(ordered[1], raw[1]);
      EXPECT_EQ(ordered[2], raw[0]);
      EXPECT_EQ(ordered[3], raw[3]);
    }
  }

  // Texel (x, y) against byte k of upload pixel (px, py), in the first page; each probe is repeated
  // in the second page, which lies below (texture 0) or beside (texture 1) the first.
  struct Probe {
    int x, y, px, py, byte;
  };
  // A page spans 128 by 64 texels over 64 by 32 words, as the last probe shows. Within it, texel
  // (8, 0) is byte 2 of word (0, 0) and texel (0, 2) is byte 1 of word (4, 0), so neighbouring
  // bytes of one word are not neighbouring texels.
  const Probe probes[] = {{0, 0, 0, 0, 0},  {1, 0, 1, 0, 0},  {8, 0, 0, 0, 2},
                          {0, 1, 0, 1, 0},  {0, 2, 4, 0, 1},  {0, 4, 4, 2, 0},
                          {16, 0, 8, 0, 0}, {0, 16, 0, 8, 0}, {127, 63, 63, 31, 3}};
  for (int j = 0; j < 2; ++j) {
    const Texture& texture = scene->textures[j];
    const Kh2TextureDesc& upload = desc.textures[j];
    const int w = upload.width, h = upload.height;
    // Four 8-bit indices per word turn w by h words into 2w by 2h texels. At 4 bytes per texel
    // that is 16 w h bytes.
    ASSERT_EQ(texture.width, 2 * w);
    ASSERT_EQ(texture.height, 2 * h);
    ASSERT_EQ(texture.pixels.count(), 16 * w * h);
    // The sample palettes hold red = c, green = 255 - c, blue = c ^ mask and alpha = c / 2 at
    // storage slot c, so red names the storage slot and the texel's index follows from it.
    const uint8_t mask = j ? 0xA5 : 0x5A;
    std::vector<uint8_t> texels, uploaded;
    // Pixel byte 2 is the palette's red, which is the storage slot; byte 1 is green, byte 0 blue,
    // and byte 3 the expanded alpha. Because clutSwap undoes itself, clutSwap(slot) recovers the
    // texel's index: red 16 means index 8.
    for (int k = 0; k < 4 * w * h; ++k) {
      const uint8_t* p = &texture.pixels[4 * k];
      int slot = p[2];
      ASSERT_EQ(p[1], 255 - slot);
      ASSERT_EQ(p[0], slot ^ mask);
      ASSERT_EQ(p[3], expandPs2Alpha(static_cast<uint8_t>(slot / 2)));
      texels.push_back(static_cast<uint8_t>(clutSwap(slot)));
    }
    const int dx = j ? 128 : 0, dy = j ? 0 : 64;
    for (int page = 0; page < 2; ++page) {
      for (const Probe& probe : probes) {
        int x = probe.x + page * dx, y = probe.y + page * dy;
        uint32_t word = upload.words[(probe.py + page * dy / 2) * w + probe.px + page * dx / 2];
        EXPECT_EQ(texels[y * 2 * w + x], static_cast<uint8_t>(word >> (8 * probe.byte)))
            << j << ": " << x << "," << y;
      }
    }
    for (uint32_t word : upload.words)
      for (int b = 0; b < 4; ++b) uploaded.push_back(static_cast<uint8_t>(word >> (8 * b)));
    // Sorting both sides compares them as multisets. The unswizzle must place every uploaded byte
    // in exactly one texel, dropping and duplicating none.
    std::sort(texels.begin(), texels.end());
    std::sort(uploaded.begin(), uploaded.end());
    EXPECT_EQ(texels, uploaded) << "every uploaded byte is one texel";
  }
}

// With three textures and two palettes, texture j uses palette j while one exists and palette 0
// after that, so texture 2 takes palette 0. Every word is 0x05050505, so all 16 by 16 texels must
// show ordered entry 5 of their palette, with alpha expanded.
TEST_F(Kh2Reader, TexturesPastThePalettesFallBackToPaletteZero) {
  Kh2ModelDesc desc = modelOf(1, {});
  desc.textures = {uniformTexture(8, 8, 0x05050505), uniformTexture(8, 8, 0x05050505),
                   uniformTexture(8, 8, 0x05050505)};
  desc.palettes = {rampPalette(0x11), rampPalette(0x22)};
  auto scene = loadKh2Scene(writeKh2Model(desc));
  ASSERT_TRUE(scene);
  const int paletteOf[] = {0, 1, 0};
  for (int j = 0; j < 3; ++j) {
    const Texture& texture = scene->textures[j];
    ASSERT_EQ(texture.width, 16);
    ASSERT_EQ(texture.height, 16);
    const uint8_t* want = scene->palettes[paletteOf[j]].ordered + 4 * 5;
    for (int k = 0; k < 16 * 16; ++k) {
      const uint8_t* p = &texture.pixels[4 * k];
      ASSERT_EQ(p[0], want[0]) << j;
      ASSERT_EQ(p[1], want[1]);
      ASSERT_EQ(p[2], want[2]);
      ASSERT_EQ(p[3], expandPs2Alpha(want[3]));
    }
  }
}

// The palette image offset, stored at header + 32 relative to the texture header, limits which
// textures are decoded. Texture j is decoded when its pixel data starts at or before that offset:
// d1 - 1 keeps only texture 0, while d1 keeps textures 0 and 1. Textures that are not decoded keep
// their place with zero size and no pixels.
TEST_F(Kh2Reader, TexturesStopWhereThePaletteImageStarts) {
  Kh2ModelDesc desc = modelOf(1, {});
  desc.textures = {uniformTexture(8, 8, 1), uniformTexture(8, 8, 2), uniformTexture(8, 8, 3)};
  desc.palettes = {rampPalette(0), rampPalette(1)};
  Kh2Layout layout;
  const std::vector<uint8_t> base = writeKh2Model(desc, &layout);
  const size_t d1 = layout.pixelData[1], d2 = layout.pixelData[2];
  const struct {
    size_t paletteImage;
    int decoded;
  } cases[] = {{d1 - 1, 1}, {d1, 2}, {d2 - 1, 2}, {d2, 3}};
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = base;
    patch32(bytes, layout.textureHeader + 32, static_cast<int32_t>(c.paletteImage - layout.textureHeader));
    auto scene = loadKh2Scene(bytes);
    ASSERT_TRUE(scene) << c.paletteImage;
    ASSERT_EQ(scene->textures.count(), 3);
    for (int j = 0; j < 3; ++j) {
      const Texture& texture = scene->textures[j];
      const bool decoded = j < c.decoded;
      EXPECT_EQ(texture.width, decoded ? 16 : 0) << c.decoded << " " << j;
      EXPECT_EQ(texture.height, decoded ? 16 : 0);
      EXPECT_EQ(texture.pixels.count(), decoded ? 16 * 16 * 4 : 0);
    }
  }
}

// Each strip element's flag byte decides what it does. 0x10 pushes its vertex into a three-entry
// window. 0x20 pushes and then draws the window newest first, and 0x30 pushes and draws it oldest
// first. Any other value is ignored along with its index. A cleared window holds vertex 0, so a
// lone 0x20 on index 3 draws {3, 0, 0}.
TEST_F(Kh2Reader, StripFlagsPushAndWind) {
  const struct {
    const char* name;
    std::vector<uint8_t> flags;
    std::vector<uint8_t> indices;
    std::vector<Corners> triangles;
  } cases[] = {
      {"both windings", {0x10, 0x10, 0x20, 0x30}, {0, 1, 2, 3}, {{2, 1, 0}, {1, 2, 3}}},
      {"a zero flag changes nothing", {0x10, 0x10, 0x00, 0x20}, {0, 1, 3, 2}, {{2, 1, 0}}},
      {"other flags neither push nor draw",
       {0x10, 0x40, 0x10, 0x11, 0x20, 0xFF},
       {0, 3, 1, 3, 2, 3},
       {{2, 1, 0}}},
      {"the window starts cleared", {0x20}, {3}, {{3, 0, 0}}},
      {"forward winding from a cleared window", {0x10, 0x30}, {2, 1}, {{0, 2, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Four distinct positions on bone 0 give outputs 0 to 3, so the indices name vertices
    // directly.
    Kh2PacketDesc p =
        rigidPacket({0}, {4}, {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}}, c.indices, c.flags);
    auto scene = loadKh2Scene(writeKh2Model(modelOf(1, {partOf({p})})));
    ASSERT_TRUE(scene);
    EXPECT_EQ(corners(onlyMesh(*scene).batches[0]), c.triangles);
  }
}

// Indices {1, 0} with flags 0x10 and 0x20 push vertex 1, then push vertex 0 and draw {0, 1, 0}.
// Coordinates travel with window entries. Corner 0 is element 1: (-4096, 2048) / 4096 = (-1, 0.5).
// Corner 1 is element 0: (1, -0.5). Corner 2 is a cleared entry and reads (0, 0). No v flip is
// applied.
TEST_F(Kh2Reader, CornersCarryTheirElementsCoordinates) {
  Kh2PacketDesc p = rigidPacket({0}, {2}, {{0, 0, 0, 1}, {1, 0, 0, 1}}, {1, 0}, {0x10, 0x20});
  p.uv = {{4096, -2048}, {-4096, 2048}};
  auto scene = loadKh2Scene(writeKh2Model(modelOf(1, {partOf({p})})));
  ASSERT_TRUE(scene);
  const Triangle& t = onlyMesh(*scene).batches[0].triangles[0];
  EXPECT_EQ(corners(onlyMesh(*scene).batches[0]), (std::vector<Corners>{{0, 1, 0}}));
  const float want[3][2] = {{-1.0f, 0.5f}, {1.0f, -0.5f}, {0.0f, 0.0f}};
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(t.u[c], want[c][0]) << c;
    EXPECT_EQ(t.v[c], want[c][1]) << c;
  }
}

// The window is not reset between packets or parts. Packet a pushes vertices 0 and 1, b pushes 2
// and draws {2, 1, 0}, and c in the next part pushes 3 and draws (1, 2, 3) forward. Each part
// still gets its own batch.
TEST_F(Kh2Reader, StripWindowCarriesAcrossPacketsAndParts) {
  Kh2PacketDesc a = rigidPacket({0}, {2}, {{0, 0, 0, 1}, {1, 0, 0, 1}}, {0, 1}, {0x10, 0x10});
  Kh2PacketDesc b = rigidPacket({0}, {1}, {{2, 0, 0, 1}}, {0}, {0x20});
  Kh2PacketDesc c = rigidPacket({0}, {1}, {{3, 0, 0, 1}}, {0}, {0x30});
  auto scene = loadKh2Scene(writeKh2Model(modelOf(1, {partOf({a, b}), partOf({c})})));
  ASSERT_TRUE(scene);
  const Mesh& mesh = onlyMesh(*scene);
  EXPECT_EQ(corners(mesh.batches[0]), (std::vector<Corners>{{2, 1, 0}}));
  EXPECT_EQ(corners(mesh.batches[1]), (std::vector<Corners>{{1, 2, 3}}));
}

// Slot counts hand out positions in order: packet b gives one to bone 5, one to bone 6, two to
// bone 5 and two to bone 6. {1, 2, 3, 1} on bone 5 reuses vertex 0 but on bone 6 makes vertex 3,
// and the next float after 3 makes vertex 4. -0.0f joins 0.0f in vertex 5, so equality is float
// comparison, not bitwise.
TEST_F(Kh2Reader, RigidPositionsMergeOnlyWhenExactlyEqualOnTheSameBone) {
  Kh2PacketDesc a =
      rigidPacket({5}, {3}, {{1, 2, 3, 1}, {4, 5, 6, 1}, {7, 8, 9, 1}}, {0, 1, 2}, {0x10, 0x10, 0x20});
  Kh2PacketDesc b = rigidPacket({5, 6, 5, 6}, {1, 1, 2, 2},
                                {{1, 2, 3, 1},
                                 {1, 2, 3, 1},
                                 {1, 2, std::nextafter(3.0f, 4.0f), 1},
                                 {4, 5, 6, 1},
                                 {0, 0, 0, 1},
                                 {-0.0f, 0, 0, 1}},
                                {0, 1, 2, 3, 4, 5}, {0x10, 0x10, 0x20, 0x30, 0x10, 0x30});
  auto scene = loadKh2Scene(writeKh2Model(modelOf(7, {partOf({a, b})})));
  ASSERT_TRUE(scene);
  const Mesh& mesh = onlyMesh(*scene);
  const struct {
    int32_t vertex, bone;
    Vec4 value;
  } want[] = {{0, 5, {1, 2, 3, 1}}, {1, 5, {4, 5, 6, 1}},
              {2, 5, {7, 8, 9, 1}}, {4, 5, {1, 2, std::nextafter(3.0f, 4.0f), 1}},
              {3, 6, {1, 2, 3, 1}}, {5, 6, {0, 0, 0, 1}}};
  ASSERT_EQ(mesh.singlePositions.count(), 6);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(mesh.singlePositions[i].vertex, want[i].vertex) << i;
    EXPECT_EQ(mesh.singlePositions[i].bone, want[i].bone) << i;
    expectVec4(mesh.singlePositions[i].value, want[i].value);
  }
  // No position has more than one influence, so there are no groups. The window carries a's
  // outputs 0, 1 and 2, so b's first draw is {4, 3, 0}.
  EXPECT_EQ(mesh.positionGroups.count(), 0);
  // Packet b's outputs are vertices 0, 3, 4, 1, 5, 5.
  EXPECT_EQ(corners(mesh.batches[0]), (std::vector<Corners>{{2, 1, 0}, {4, 3, 0}, {3, 4, 1}, {1, 5, 5}}));
}

// One position per slot makes position i belong to bone 7, 3, 9, 5, 8 and 4 in turn. groups[0]
// holds one single entry (position 5), groups[1] one pair (3, 4) and groups[2] one triple (2, 0,
// 1). These become the packet's outputs 0, 1 and 2.
TEST_F(Kh2Reader, InfluenceGroupsAreListedUnderTheirLowestBone) {
  Kh2PacketDesc rigid = rigidPacket({4}, {1}, {{1, 2, 3, 1}}, {}, {});
  Kh2PacketDesc w;
  w.extraFlag = 7;
  w.boneSlots = {7, 3, 9, 5, 8, 4};
  w.slotCounts = {1, 1, 1, 1, 1, 1};
  const Vec4 p[] = {{1, 0, 0, 0.2f}, {0, 1, 0, 0.3f}, {0, 0, 1, 0.5f},
                    {2, 0, 0, 0.4f}, {0, 2, 0, 0.6f}, {1, 2, 3, 1}};
  w.positions.assign(std::begin(p), std::end(p));
  w.groups = {{5}, {3, 4}, {2, 0, 1}};
  w.indices = {0, 1, 2};
  w.flags = {0x10, 0x10, 0x20};
  w.uv.resize(3);
  auto scene = loadKh2Scene(writeKh2Model(modelOf(10, {partOf({rigid}), partOf({w})})));
  ASSERT_TRUE(scene);
  const Mesh& mesh = onlyMesh(*scene);
  // The group-0 entry meets the rigid packet's position on bone 4.
  ASSERT_EQ(mesh.singlePositions.count(), 1);
  EXPECT_EQ(mesh.singlePositions[0].vertex, 0);
  EXPECT_EQ(mesh.singlePositions[0].bone, 4);
  // Groups are ordered by their lowest bone, not by output. Each group's terms are contiguous and
  // keep the entry's position order, so the triple starts at 0 and the pair at 3.
  ASSERT_EQ(mesh.positionGroups.count(), 2);
  EXPECT_EQ(mesh.positionGroups[0].vertex, 2);  // bones 9, 7, 3: under bone 3
  EXPECT_EQ(mesh.positionGroups[0].count, 3);
  EXPECT_EQ(mesh.positionGroups[0].first, 0);
  EXPECT_EQ(mesh.positionGroups[1].vertex, 1);  // bones 5, 8: under bone 5
  EXPECT_EQ(mesh.positionGroups[1].count, 2);
  EXPECT_EQ(mesh.positionGroups[1].first, 3);
  const struct {
    int32_t bone;
    Vec4 value;
  } terms[] = {{9, p[2]}, {7, p[0]}, {3, p[1]}, {5, p[3]}, {8, p[4]}};
  ASSERT_EQ(mesh.weightedPositions.count(), 5);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(mesh.weightedPositions[i].bone, terms[i].bone) << i;
    expectVec4(mesh.weightedPositions[i].value, terms[i].value);
  }
  // The rigid packet's strip is empty, so its part's batch exists but holds no triangles.
  EXPECT_EQ(mesh.batches[0].triangles.count(), 0);
  EXPECT_EQ(corners(mesh.batches[1]), (std::vector<Corners>{{2, 1, 0}}));
}

// Each case varies the packet header's length, extra flag and gap. The reader must still find the
// same three positions and the forward triangle {0, 1, 2} from flags 0x10, 0x10, 0x30. The
// coordinates come out at 1/4096 scale, so element 0's (256, -128) reads (0.0625, -0.03125).
TEST_F(Kh2Reader, HeaderLengthsSelectTheBlocks) {
  const struct {
    uint8_t headerLength;
    int32_t extraFlag;
    size_t gap;
  } cases[] = {{4, 0, 0}, {4, 1, 0}, {4, -1, 7}, {5, 0, 3}, {5, 1, 0}, {6, 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.headerLength} << " " << c.extraFlag << " " << c.gap);
    Kh2PacketDesc p =
        rigidPacket({0}, {3}, {{1, 2, 3, 1}, {4, 5, 6, 1}, {7, 8, 9, 1}}, {0, 1, 2}, {0x10, 0x10, 0x30});
    p.headerLength = c.headerLength;
    p.extraFlag = c.extraFlag;
    p.gap = c.gap;
    p.skippedCount = 3;
    auto scene = loadKh2Scene(writeKh2Model(modelOf(1, {partOf({p})})));
    ASSERT_TRUE(scene);
    const Mesh& mesh = onlyMesh(*scene);
    ASSERT_EQ(mesh.singlePositions.count(), 3);
    for (size_t i = 0; i < 3; ++i) expectVec4(mesh.singlePositions[i].value, p.positions[i]);
    ASSERT_EQ(corners(mesh.batches[0]), (std::vector<Corners>{{0, 1, 2}}));
    const Triangle& t = mesh.batches[0].triangles[0];
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(t.u[k], p.uv[k].u / 4096.0f);
      EXPECT_EQ(t.v[k], p.uv[k].v / 4096.0f);
    }
  }
}

// Builds one empty part per case, with texture indices alternating 0 and 1, so a second texture is
// added. The cases set the second pass exactly when the low four bits equal 3: 0x03, 0x13 and 0xF3
// do, and 0x0B shows that bit 3 must be clear. Empty parts still get a batch, a slot and a program
// set.
TEST_F(Kh2Reader, PartFlagsSetTheSecondPass) {
  const struct {
    uint8_t flags;
    bool secondPass;
  } cases[] = {{0x03, true},  {0x13, true},  {0xF3, true}, {0x02, false},
               {0x30, false}, {0x0B, false}, {0x00, false}};
  std::vector<Kh2PartDesc> parts;
  for (size_t i = 0; i < std::size(cases); ++i) {
    Kh2PartDesc part;
    part.flags = cases[i].flags;
    part.textureIndex = static_cast<int32_t>(i % 2);
    parts.push_back(part);
  }
  Kh2ModelDesc desc = modelOf(1, parts);
  desc.textures.push_back(uniformTexture(2, 2, 0));
  auto scene = loadKh2Scene(writeKh2Model(desc));
  ASSERT_TRUE(scene);
  const Mesh& mesh = onlyMesh(*scene);
  ASSERT_EQ(mesh.batches.count(), static_cast<int32_t>(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Batch& batch = mesh.batches[i];
    ASSERT_EQ(batch.slots.count(), 1);
    EXPECT_EQ(batch.slots[0].secondPass, cases[i].secondPass) << int{cases[i].flags};
    EXPECT_EQ(batch.slots[0].textureIndex, static_cast<int32_t>(i % 2));
    EXPECT_NE(batch.slots[0].programSet, nullptr);
    EXPECT_EQ(batch.triangles.count(), 0);
  }
  EXPECT_EQ(gMade, static_cast<int>(std::size(cases)));
}

// A pax entry moves the bone header 64 and the mesh header 80 bytes past the usual 0x90, and the
// texture marker moves the texture header 128 bytes. The layout checks pin these offsets, and the
// comparisons show the reader follows them to the same bones, strips, position counts and pixels.
TEST_F(Kh2Reader, PaxEntriesAndTheTextureMarkerMoveTheReads) {
  Kh2ModelDesc reference = kh2SampleModel();
  reference.pax = false;
  reference.textureMarker = false;
  auto want = loadKh2Scene(writeKh2Model(reference));
  ASSERT_TRUE(want);
  for (bool pax : {false, true}) {
    for (bool marker : {false, true}) {
      SCOPED_TRACE(testing::Message() << pax << marker);
      Kh2ModelDesc desc = kh2SampleModel();
      desc.pax = pax;
      desc.textureMarker = marker;
      Kh2Layout layout;
      std::vector<uint8_t> bytes = writeKh2Model(desc, &layout);
      EXPECT_EQ(layout.boneHeader, layout.modelEntry + (pax ? 64 : 0) + 0x90);
      EXPECT_EQ(layout.meshHeader, layout.modelEntry + (pax ? 80 : 0) + 0x90);
      EXPECT_EQ(layout.textureHeader, layout.textureEntry + (marker ? 128 : 0));
      auto got = loadKh2Scene(bytes);
      ASSERT_TRUE(got);
      ASSERT_EQ(got->bones.count(), want->bones.count());
      for (int i = 0; i < got->bones.count(); ++i) {
        EXPECT_EQ(got->bones[i].parent, want->bones[i].parent);
        expectVec4(got->bones[i].translation, want->bones[i].translation);
      }
      const Mesh& a = onlyMesh(*got);
      const Mesh& b = onlyMesh(*want);
      ASSERT_EQ(a.batches.count(), b.batches.count());
      for (int i = 0; i < a.batches.count(); ++i) EXPECT_EQ(corners(a.batches[i]), corners(b.batches[i]));
      EXPECT_EQ(a.singlePositions.count(), b.singlePositions.count());
      EXPECT_EQ(a.weightedPositions.count(), b.weightedPositions.count());
      ASSERT_EQ(got->textures.count(), 2);
      for (int j = 0; j < 2; ++j)
        EXPECT_TRUE(std::equal(got->textures[j].pixels.begin(), got->textures[j].pixels.end(),
                               want->textures[j].pixels.begin(), want->textures[j].pixels.end()));
    }
  }
}

// Even a default description yields one shape with one mesh and no batches, which onlyMesh relies
// on.
TEST_F(Kh2Reader, EmptyModelHasOneShapeAndMesh) {
  Kh2ModelDesc desc;
  auto scene = loadKh2Scene(writeKh2Model(desc));
  ASSERT_TRUE(scene);
  EXPECT_EQ(scene->bones.count(), 0);
  EXPECT_EQ(scene->textures.count(), 0);
  EXPECT_EQ(scene->palettes.count(), 0);
  ASSERT_EQ(scene->shapes.count(), 1);
  ASSERT_EQ(scene->shapes[0].meshes.count(), 1);
  EXPECT_EQ(onlyMesh(*scene).batches.count(), 0);
  EXPECT_EQ(onlyMesh(*scene).singlePositions.count(), 0);
}

// Each case edits the sample description before writing or the written bytes afterwards, finding
// fields through the writer's layout. A null reason means the file must still load. Otherwise
// loading must fail with exactly that reason and leave no program set alive.
TEST_F(Kh2Reader, MalformedFilesGiveNoScene) {
  using DescEdit = std::function<void(Kh2ModelDesc&)>;
  using ByteEdit = std::function<void(std::vector<uint8_t>&, const Kh2Layout&)>;
  // packet0 is the first part's first packet: four positions on two slots, and four outputs.
  // weighted is the second part's first packet, with three outputs. The index cases use these
  // counts as their limits.
  auto packet0 = [](Kh2ModelDesc& s) -> Kh2PacketDesc& { return s.parts[0].packets[0]; };
  auto weighted = [](Kh2ModelDesc& s) -> Kh2PacketDesc& { return s.parts[1].packets[0]; };
  const struct {
    const char* name;
    DescEdit desc;
    ByteEdit bytes;
    const char* reason;  // null: the file still loads
  } cases[] = {
      {"short archive", nullptr, [](auto& b, auto&) { b.resize(40); }, "archive header short"},
      {"model entry past the end", nullptr,
       [](auto& b, auto&) { patch32(b, 24, static_cast<int32_t>(b.size() + 1)); },
       "model entry outside the file"},
      {"negative model entry", nullptr, [](auto& b, auto&) { patch32(b, 24, -16); },
       "model entry outside the file"},
      {"bone table outside", nullptr, [](auto& b, auto& l) { patch32(b, l.boneHeader + 0x14, 0x7FFFFFF0); },
       "bone table outside the file"},
      {"bone count past the table", nullptr,
       [](auto& b, auto& l) {
         // Sets both bytes of the bone count at header + 0x10 to 0xFF, a count far past the table
         // the file holds.
         b[l.boneHeader + 0x10] = 0xFF;
         b[l.boneHeader + 0x11] = 0xFF;
       },
       "bone table outside the file"},
      {"negative part count", nullptr, [](auto& b, auto& l) { patch32(b, l.meshHeader + 0x1C, -1); },
       "negative part count"},
      {"part count past the records", nullptr,
       [](auto& b, auto& l) { patch32(b, l.meshHeader + 0x1C, 0x10000000); },
       "part records outside the file"},
      {"tag list outside", nullptr, [](auto& b, auto& l) { patch32(b, l.partRecords[0] + 16, -0x7FFFFFF0); },
       "tag list outside the file"},
      {"negative tag count", nullptr, [](auto& b, auto& l) { patch32(b, l.partRecords[0] + 24, -1); },
       "negative tag count"},
      {"tag count past the list", nullptr,
       [](auto& b, auto& l) { patch32(b, l.partRecords[1] + 24, 0x01000000); }, "tag list outside the file"},
      {"packet outside", nullptr, [](auto& b, auto& l) { patch32(b, l.tagLists[0] + 4, 0x7FFFFFF0); },
       "packet outside the file"},
      {"header of 3 units", [&](auto& s) { packet0(s).headerLength = 3; }, nullptr,
       "packet header shorter than 4 units"},
      {"negative group count", nullptr, [](auto& b, auto& l) { patch32(b, l.packets[1][0] + 48, -1); },
       "negative influence-group count"},
      {"rigid index at the output count", [&](auto& s) { packet0(s).indices[3] = 4; }, nullptr,
       "vertex index beyond the packet's vertices"},
      {"weighted index at the output count", [&](auto& s) { weighted(s).indices[2] = 3; }, nullptr,
       "vertex index beyond the packet's vertices"},
      {"unused index under a zero flag",
       [&](auto& s) {
         // Index 200 sits under a zero flag, which the strip ignores. It is never checked against
         // the four outputs, so the file loads.
         packet0(s).indices.push_back(200);
         packet0(s).flags.push_back(0);
         packet0(s).uv.push_back({});
       },
       nullptr, nullptr},
      {"49 bone slots",
       [&](auto& s) {
         // 49 slots is one over the limit. Slot 0 owns all four positions, so the counts still sum
         // correctly and only the slot count is wrong.
         packet0(s).boneSlots.assign(49, 0);
         packet0(s).slotCounts.assign(49, 0);
         packet0(s).slotCounts[0] = 4;
       },
       nullptr, "more than 48 bone slots"},
      {"48 bone slots",
       [&](auto& s) {
         // 48 slots are allowed; the last one owns the four positions.
         packet0(s).boneSlots.assign(48, 0);
         packet0(s).slotCounts.assign(48, 0);
         packet0(s).slotCounts[47] = 4;
       },
       nullptr, nullptr},
      {"slot counts past the positions",
       [&](auto& s) {
         // Slot counts must sum exactly to the four positions: 2 + 3 = 5 is too many, and 2 + 1 =
         // 3 in the next case is too few.
         packet0(s).slotCounts = {2, 3};
       },
       nullptr, "skin slot counts exceed the positions"},
      {"slot counts short of the positions",
       [&](auto& s) {
         packet0(s).slotCounts = {2, 1};
       },
       nullptr, "skin slot counts short of the positions"},
      {"bone slot past the skeleton",
       [&](auto& s) {
         // The sample skeleton has four bones, so bone 4 here and -1 below are both outside it.
         packet0(s).boneSlots = {0, 4};
       },
       nullptr, "bone slot outside the skeleton"},
      {"negative bone slot",
       [&](auto& s) {
         packet0(s).boneSlots = {-1, 1};
       },
       nullptr, "bone slot outside the skeleton"},
      {"unbound slot naming no bone",
       [&](auto& s) {
         // Bone 99 passes because its slot owns no positions; only slots that bind positions are
         // checked against the skeleton.
         packet0(s).boneSlots = {0, 99};
         packet0(s).slotCounts = {4, 0};
       },
       nullptr, nullptr},
      {"influence entry past the positions",
       [&](auto& s) {
         // Position index 3 lies beyond the weighted packet's positions.
         weighted(s).groups[1] = {1, 3};
       },
       nullptr, "influence entry beyond the positions"},
      {"fewer coordinates than flags", [&](auto& s) { packet0(s).uv.pop_back(); }, nullptr,
       "strip longer than its index or coordinate block"},
      {"fewer indices than flags", [&](auto& s) { packet0(s).indices.pop_back(); }, nullptr,
       "strip longer than its index or coordinate block"},
      {"textures without a palette", [](auto& s) { s.palettes.clear(); }, nullptr,
       "textures without a palette"},
      {"negative texture count", nullptr, [](auto& b, auto& l) { patch32(b, l.textureHeader + 8, -1); },
       "negative texture or palette count"},
      {"texture count past the records", nullptr,
       [](auto& b, auto& l) { patch32(b, l.textureHeader + 8, 0x01000000); },
       "texture records outside the file"},
      {"palette count past the image", nullptr,
       [](auto& b, auto& l) { patch32(b, l.textureHeader + 12, 0x00100000); },
       "palette image outside the file"},
      {"pixel data outside", nullptr, [](auto& b, auto& l) { patch32(b, l.textureHeader + 28, -0x7FFFFFF0); },
       "pixel data outside the file"},
      {"texture larger than the file", nullptr,
       [](auto& b, auto& l) {
         // Sets the two record fields that the next case calls the texture width to 0x4000 each,
         // asking for far more pixel data than the file holds.
         patch32(b, l.textureHeader + 48 + 208, 0x4000);
         patch32(b, l.textureHeader + 48 + 212, 0x4000);
       },
       "pixel data outside the file"},
      {"negative texture width", nullptr,
       [](auto& b, auto& l) { patch32(b, l.textureHeader + 48 + 208, -64); }, "texture size out of range"},
      {"texture index past the textures", [](auto& s) { s.parts[0].textureIndex = 2; }, nullptr,
       "texture index out of range"},
      {"negative texture index", [](auto& s) { s.parts[1].textureIndex = -1; }, nullptr,
       "texture index out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one test, so the counters are reset for each.
    gMade = gAlive = 0;
    Kh2ModelDesc desc = kh2SampleModel();
    if (c.desc) c.desc(desc);
    Kh2Layout layout;
    std::vector<uint8_t> bytes = writeKh2Model(desc, &layout);
    if (c.bytes) c.bytes(bytes, layout);
    ReadError failure;
    auto scene = loadKh2Scene(bytes, &failure);
    if (!c.reason) {
      EXPECT_TRUE(scene) << failure.reason;
      continue;
    }
    EXPECT_FALSE(scene);
    ASSERT_NE(failure.reason, nullptr);
    EXPECT_STREQ(failure.reason, c.reason);
    // Whatever stage rejected the file, every program set made along the way must already be
    // destroyed.
    EXPECT_EQ(gAlive, 0);
  }
}

// Cutting the file one byte past 8 + 64 bytes into its only packet must give the specific reason
// "packet block missing", not an out-of-file error.
TEST_F(Kh2Reader, MissingBlockMarkerGivesNoScene) {
  Kh2PacketDesc p = rigidPacket({0}, {1}, {{1, 2, 3, 1}}, {0}, {0x10});
  Kh2Layout layout;
  std::vector<uint8_t> bytes = writeKh2Model(modelOf(1, {partOf({p})}), &layout);
  bytes.resize(layout.packets[0][0] + 8 + 64 + 1);
  ReadError failure;
  EXPECT_FALSE(loadKh2Scene(bytes, &failure));
  EXPECT_STREQ(failure.reason, "packet block missing");
}

TEST_F(Kh2Reader, TruncatedFilesGiveNoScene) {
  Kh2Layout layout;
  const std::vector<uint8_t> bytes = writeKh2Model(kh2SampleModel(), &layout);
  // Each cut falls inside a different structure. They run from the empty file and the archive
  // header through the bone table, mesh header, tag list, both packet kinds, texture header, pixel
  // data and palette image. Every one of these prefixes must be refused.
  const size_t cuts[] = {0,
                         4,
                         43,
                         layout.modelEntry + 3,
                         layout.boneTable + 100,
                         layout.meshHeader + 0x30,
                         layout.tagLists[1] + 20,
                         layout.packets[0][0] + 40,
                         layout.packets[1][0] + 120,
                         layout.textureHeader + 20,
                         layout.pixelData[1] + 9,
                         layout.paletteImage + 3000};
  for (size_t cut : cuts) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(loadKh2Scene(part)) << cut;
  }
}

TEST_F(Kh2Reader, TextureBeyondTheGsMemoryGivesNoScene) {
  Kh2ModelDesc desc = modelOf(1, {});
  // 513 pages side by side: the upload cannot be placed.
  desc.textures = {uniformTexture(64 * 513, 1, 0)};
  ReadError failure;
  EXPECT_FALSE(loadKh2Scene(writeKh2Model(desc), &failure));
  EXPECT_STREQ(failure.reason, "texture does not fit the GS memory");
}

// Gives each test a fresh directory under the system temp path, named by process id and test name
// so runs and tests do not share files. TearDown removes it before the base fixture clears the
// factory, reversing SetUp's order.
class Kh2HandlerFiles : public Kh2Reader {
 protected:
  void SetUp() override {
    Kh2Reader::SetUp();
    dir_ = std::filesystem::temp_directory_path() /
           ("kh2_handler_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    Kh2Reader::TearDown();
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

// Both names must be accepted and loaded as models, regardless of extension. "other.bin" has no
// motion file beside it, while "model.MDLX" sits beside a four-byte "model.mset" of arbitrary
// bytes. Both give the sample's two batches and no groups.
TEST_F(Kh2HandlerFiles, LoadsWithOrWithoutItsMotionFile) {
  Kh2Handler handler;
  const std::vector<uint8_t> bytes = writeKh2Model(kh2SampleModel());
  ASSERT_TRUE(writeFileBytes(path("model.MDLX"), bytes));
  ASSERT_TRUE(writeFileBytes(path("other.bin"), bytes));
  ASSERT_TRUE(writeFileBytes(path("model.mset"), {1, 2, 3, 4}));
  for (const char* name : {"model.MDLX", "other.bin"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(handler.accepts(path(name).c_str()));
    EXPECT_EQ(handler.fileKind(path(name).c_str()), kModelFile);
    auto scene = handler.load(path(name).c_str());
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->groups.count(), 0);
    EXPECT_EQ(onlyMesh(*scene).batches.count(), 2);
  }
}

// Neither the "BAR" test nor the motion file waits on a pipe.
TEST_F(Kh2HandlerFiles, PipesAreNotWaitedOn) {
  Kh2Handler handler;
  ASSERT_TRUE(writeFileBytes(path("model.MDLX"), writeKh2Model(kh2SampleModel())));
  NamedPipe model(path("pipe.MDLX")), motions(path("model.mset"));
  // accepts must refuse a pipe named like a model without blocking on it. Loading model.MDLX must
  // not block on the pipe that has its motion file's name.
  ASSERT_TRUE(model.made() && motions.made());
  EXPECT_FALSE(handler.accepts(model.path().c_str()));
  EXPECT_TRUE(handler.load(path("model.MDLX").c_str()));
  EXPECT_FALSE(model.waitedOn());
  EXPECT_FALSE(motions.waitedOn());
}

// A missing file loads nothing. A six-byte file starting with "BAR" is accepted but fails to load,
// and no program set survives the failure.
TEST_F(Kh2HandlerFiles, UnreadableOrMalformedFilesGiveNoScene) {
  Kh2Handler handler;
  EXPECT_FALSE(handler.load(path("missing.MDLX").c_str()));
  ASSERT_TRUE(writeFileBytes(path("short.MDLX"), {'B', 'A', 'R', 1, 0, 0}));
  EXPECT_TRUE(handler.accepts(path("short.MDLX").c_str()));
  EXPECT_FALSE(handler.load(path("short.MDLX").c_str()));
  EXPECT_EQ(gAlive, 0);
}

}  // namespace
