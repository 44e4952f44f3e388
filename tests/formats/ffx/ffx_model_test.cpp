// The "model.ffm" parse: bones, triangle lists and strips, material groups, the vertex packets
// and the textures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ffx_test_support.h"
#include "formats/ps2_texture.h"

namespace {

using ffxtest::parse;
using ffxtest::slotModel;
using ffxw::Corner;

// Builds a corner with fields in the order position, normal, u, v. The texture coordinates default
// to 0 for tests that check slot indices only.
Corner corner(uint16_t position, uint16_t normal, uint16_t u = 0, uint16_t v = 0) {
  return {position, normal, u, v};
}

TEST(FfxModelParse, BonesConvertAnglesScalesAndParents) {
  // Each bone is parent, then rotation, then translation, then scale. The first bone's parent 9
  // names a bone that does not exist, and the parse keeps it anyway.
  ffxw::Model m;
  m.bones = {{9, {18000, -9000, 1}, {1, -2, 3}, {4096, 2048, 0}},
             {0, {0, 0, 0}, {-32768, 32767, 0}, {65535, 1, 8192}}};
  std::vector<uint8_t> ffm = ffxw::writeFfm(m);
  auto state = parse(ffm);
  ASSERT_TRUE(state);
  ASSERT_EQ(state->bones.count(), 2);
  const FfmBone& b = state->bones[0];
  EXPECT_EQ(b.parent, 9);  // taken as stored; the scene build replaces the root's
  // Rotations are hundredths of a degree times 0.017444…, so 18000 becomes 180 × 0.017444… = 3.14.
  EXPECT_FLOAT_EQ(b.rotation[0], 3.14f);
  EXPECT_FLOAT_EQ(b.rotation[1], -1.57f);
  EXPECT_FLOAT_EQ(b.rotation[2], static_cast<float>(0.01 * 0.017444444444444446));
  EXPECT_EQ(b.translation[1], -2.0f);
  // Scale is the stored value over 4096: 4096 gives 1.0, 2048 gives 0.5 and 8192 gives 2.0.
  EXPECT_EQ(b.scale[0], 1.0f);
  EXPECT_EQ(b.scale[1], 0.5f);
  EXPECT_EQ(b.scale[2], 0.0f);
  // Translations are taken unscaled, so the extreme value -32768 arrives exactly.
  EXPECT_EQ(state->bones[1].translation[0], -32768.0f);
  EXPECT_EQ(state->bones[1].scale[0], static_cast<float>(65535 / 4096.0));
  EXPECT_EQ(state->bones[1].scale[2], 2.0f);
}

// A part with one strip group over 6 position and 6 normal slots.
ffxw::Model groupModel(const ffxw::StripGroup& group) {
  // One 2×2 image with indices 0 to 3, one zeroed palette, and one texture record over the whole
  // image. Texture index 0 in a group therefore always resolves.
  ffxw::Model m = slotModel(6);
  m.parts[0].groups = {group};
  m.images = {{2, 2, {0, 1, 2, 3}}};
  m.palettes = {ffxw::Clut{}};
  m.textures = {{0, 0, 2, 2}};
  return m;
}

TEST(FfxModelParse, TriangleListReversesCornersAndDropsLeftovers) {
  ffxw::StripGroup list;
  list.flags = ffxw::kTriangleList;
  // Seven corners make two full triangles and one leftover corner. Corner i names position i % 6
  // and normal (i + 1) % 6, and carries u = i and v = -i in fixed point.
  for (uint16_t i = 0; i < 7; ++i)
    list.corners.push_back(corner(i % 6, (i + 1) % 6, ffxw::fixed16(i), ffxw::fixed16(-i)));
  std::vector<uint8_t> ffm = ffxw::writeFfm(groupModel(list));
  auto state = parse(ffm);
  ASSERT_TRUE(state);
  const FfmPart& part = state->parts[0];
  EXPECT_EQ(part.stripGroups[0].count, 2);
  ASSERT_EQ(part.stripGroups[0].packets.count(), 2);
  // Each list packet carries one triangle: a count of 3 corners and no per-strip lengths.
  EXPECT_EQ(part.stripGroups[0].packets[1].stripCount, 3);
  EXPECT_EQ(part.stripGroups[0].packets[1].stripLengths.count(), 0);
  ASSERT_EQ(part.triangleCount, 2);
  const FfmTriangle& t = part.triangles[1];  // corners 3, 4, 5 stored as 5, 4, 3
  EXPECT_EQ(t.positions[0], 5);
  EXPECT_EQ(t.positions[1], 4);
  EXPECT_EQ(t.positions[2], 3);
  // Corners 5, 4 and 3 have normals (5 + 1) % 6 = 0, then 5, then 4.
  EXPECT_EQ(t.normals[0], 0);
  EXPECT_EQ(t.normals[2], 4);
  EXPECT_EQ(t.u[0], 5.0);
  EXPECT_EQ(t.v[2], -3.0);
}

TEST(FfxModelParse, StripsAlternateWindingAndShortStripsGiveNothing) {
  ffxw::StripGroup strips;
  strips.flags = ffxw::kStrips;
  std::vector<Corner> five, two;
  for (uint16_t i = 0; i < 5; ++i) five.push_back(corner(i, 5 - i));
  two = {corner(0, 0), corner(1, 1)};
  // Packet 0 holds a 2-corner strip and a 5-corner strip; packet 1 holds one 5-corner strip. The
  // 2-corner strip yields no triangle, and each 5-corner strip yields 5 − 2 = 3 triangles, for 6
  // in all.
  strips.packets = {{two, five}, {five}};
  std::vector<uint8_t> ffm = ffxw::writeFfm(groupModel(strips));
  auto state = parse(ffm);
  ASSERT_TRUE(state);
  const FfmPart& part = state->parts[0];
  EXPECT_EQ(part.stripGroups[0].packets[0].stripCount, 2);
  EXPECT_EQ(part.stripGroups[0].packets[0].stripLengths[1], 5);
  ASSERT_EQ(part.triangleCount, 6);
  // Every second triangle of a strip is flipped: corners 1, 2, 3 come out as 3, 2, 1, while 0, 1,
  // 2 and 2, 3, 4 keep their order.
  const int expected[3][3] = {{0, 1, 2}, {3, 2, 1}, {2, 3, 4}};
  for (int packet = 0; packet < 2; ++packet)
    for (int t = 0; t < 3; ++t)
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(part.triangles[3 * packet + t].positions[c], expected[t][c]);
        // Corner i was built with normal 5 − i, so the normal check mirrors the position one.
        EXPECT_EQ(part.triangles[3 * packet + t].normals[c], 5 - expected[t][c]);
      }
}

TEST(FfxModelParse, BackReferencesResolveToEarlierCorners) {
  ffxw::StripGroup list;
  list.flags = ffxw::kTriangleList;
  // A set top bit marks a back reference. A position value of 0x8003 hops 3 × 8 / 3 = 8 bytes, one
  // 8-byte corner. A normal value of 0x8002 hops 16 / 3 = 5 bytes and reads one byte before,
  // landing on the previous corner's normal field.
  list.corners = {
      corner(4, 5, 1, 2), corner(1, 2, 3, 4), corner(0x8003, 0x8002, 7, 8),  // one corner back in both fields
      corner(3, 3),       corner(0x8006, 4),  // two corners back, onto a reference that goes one further
      corner(0x8003, 1)};                     // one back, and on through both references
  std::vector<uint8_t> ffm = ffxw::writeFfm(groupModel(list));
  auto state = parse(ffm);
  ASSERT_TRUE(state);
  const FfmStripGroup& g = state->parts[0].stripGroups[0];
  // Corners are grouped three to a packet, so corner 2 is the last corner of packet 0 and corners
  // 3 to 5 fill packet 1.
  const FfmCorner& c2 = g.packets[0].corners[0][2];
  EXPECT_EQ(c2.position, 1);
  EXPECT_EQ(c2.normal, 2);
  EXPECT_EQ(c2.u, static_cast<double>(fixed16ToFloat(7)));  // its own texture coordinates
  // Corner 4 hops two corners to corner 2, whose own 0x8003 sends it on to corner 1. Its position
  // resolves to 1, while its normal 4 is its own.
  const FfmCorner& c4 = g.packets[1].corners[0][1];
  EXPECT_EQ(c4.position, 1);
  EXPECT_EQ(c4.normal, 4);
  // Corner 5 goes back one to corner 4, then through both of the references above, and ends at
  // corner 1's position.
  const FfmCorner& c5 = g.packets[1].corners[0][2];
  EXPECT_EQ(c5.position, 1);
  EXPECT_EQ(c5.normal, 1);
}

// The index a corner's field ends at, one hop at a time over the member's bytes: a position's
// next word lies where the hop lands, a normal's one byte before.
uint16_t walkReferences(const std::vector<uint8_t>& ffm, size_t corner, bool normal) {
  // Reads a little-endian 16-bit word from the member bytes.
  auto word = [&](size_t q) { return static_cast<uint16_t>(ffm[q] | ffm[q + 1] << 8); };
  // A corner's position word sits at its first byte and its normal word two bytes later.
  uint16_t value = word(normal ? corner + 2 : corner);
  for (size_t q = corner; value & 0x8000;) {
    // The hop is measured from where the previous hop landed, not from the starting corner, so a
    // chain is followed one step at a time.
    q -= static_cast<size_t>(value & 0x7FFF) * 8 / 3;
    value = word(normal ? q - 1 : q);
  }
  return value;
}

// A field naming slot i % 6, and a position naming the corner k back.
uint16_t own(int i) {
  // Stays within the six slots that groupModel provides.
  return static_cast<uint16_t>(i % 6);
}
uint16_t back(int k) {
  // The low bits hold 3k, so a hop covers 3k × 8 / 3 = 8k bytes. For example, back(200) hops 1600
  // bytes, which is 200 corners.
  return static_cast<uint16_t>(0x8000 | 3 * k);
}

// Chains far longer than a real model's: every corner resolves to where its references end, however
// many corners land in one chain and wherever they join it.
TEST(FfxModelParse, LongBackReferenceChainsResolveToTheirEnds) {
  struct Case {
    const char* name;
    // The fields corner i stores: a slot, or k corners back as 0x8000 | 3k (position) and
    // 0x8000 | (3k - 1) (normal).
    uint16_t (*position)(int i);
    uint16_t (*normal)(int i);
  };
  // Each case gives a rule for position and normal by corner index. Every back(k) stays within
  // corners already written: the second case caps k at i % 150, and the third jumps 200 back only
  // from corner 300 onward.
  const Case cases[] = {
      {"each corner refers to the one before", [](int i) { return i ? back(1) : own(i); },
       [](int i) { return i ? static_cast<uint16_t>(0x8002) : own(i + 1); }},
      {"steps of one and two, a new end every 150 corners",
       [](int i) { return i % 150 ? back(std::min(i % 150, 1 + i % 2)) : own(i); },
       [](int i) { return own(i + 1); }},
      {"jumps into the middle of one long chain",
       [](int i) { return i < 300 ? (i ? back(1) : own(i)) : (i % 3 ? back(200) : back(1)); },
       [](int i) { return own(i + 1); }},
      {"normals refer back, positions hold their own", [](int i) { return own(i); },
       [](int i) { return i % 2 ? static_cast<uint16_t>(0x8002) : own(i + 1); }},
  };
  // A multiple of 3, so the list has no leftover corner and makes 300 triangles, one packet each.
  constexpr int kCorners = 900;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ffxw::StripGroup list;
    list.flags = ffxw::kTriangleList;
    for (int i = 0; i < kCorners; ++i) list.corners.push_back(corner(c.position(i), c.normal(i)));
    ffxw::ModelLayout layout;
    // The layout reports groupData[0][0], the byte where corner 0 starts. Corners follow at 8-byte
    // steps.
    std::vector<uint8_t> ffm = ffxw::writeFfm(groupModel(list), &layout);
    auto state = parse(ffm);
    ASSERT_TRUE(state);
    const FfmStripGroup& g = state->parts[0].stripGroups[0];
    ASSERT_EQ(g.packets.count(), kCorners / 3);
    for (int i = 0; i < kCorners; ++i) {
      const size_t at = layout.groupData[0][0] + 8 * static_cast<size_t>(i);
      const FfmCorner& got = g.packets[i / 3].corners[0][i % 3];
      // The expected value comes from walking the raw bytes, independent of how the parser
      // resolves chains. ASSERT stops at the first mismatch rather than reporting hundreds.
      ASSERT_EQ(got.position, walkReferences(ffm, at, false)) << "corner " << i;
      ASSERT_EQ(got.normal, walkReferences(ffm, at, true)) << "corner " << i;
    }
  }
}

TEST(FfxModelParse, MaterialGroupsFollowTextureAndFlagChanges) {
  // Each group gives one triangle. A new material starts whenever the texture, bit 4 or bit 8 of
  // the flags changes from the previous group. Returning to an earlier texture, as in "1 1 2 1",
  // opens material 2 rather than reusing material 0.
  const struct {
    const char* what;
    std::vector<std::pair<uint8_t, uint8_t>> groups;  // flags, texture
    std::vector<int> materials;
  } cases[] = {
      {"textures 1 1 2 1", {{2, 1}, {2, 1}, {2, 2}, {2, 1}}, {0, 0, 1, 2}},
      {"two-sided differs", {{2, 0}, {2 | 4, 0}}, {0, 1}},
      {"material flag differs", {{3, 0}, {3 | 8, 0}, {3 | 8, 0}}, {0, 1, 1}},
      {"kind alone does not separate", {{2, 0}, {3, 0}}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ffxw::Model m = groupModel({});
    m.parts[0].groups.clear();
    m.palettes = {ffxw::Clut{}};
    m.images = {{1, 1, {0}}};
    // Three identical records, so that texture indices 0, 1 and 2 all name a record.
    m.textures = {{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}};
    for (auto [flags, texture] : c.groups) {
      ffxw::StripGroup g;
      g.flags = flags;
      g.texture = texture;
      // The low two flag bits choose between one 3-corner strip and a 3-corner list. Either way,
      // the group yields exactly one triangle from corners 0, 1 and 2.
      if ((flags & 3) == ffxw::kStrips)
        g.packets = {{{corner(0, 0), corner(1, 1), corner(2, 2)}}};
      else
        g.corners = {corner(0, 0), corner(1, 1), corner(2, 2)};
      m.parts[0].groups.push_back(g);
    }
    std::vector<uint8_t> ffm = ffxw::writeFfm(m);
    auto state = parse(ffm);
    ASSERT_TRUE(state);
    const FfmPart& part = state->parts[0];
    ASSERT_EQ(part.triangleCount, static_cast<int32_t>(c.materials.size()));
    for (size_t t = 0; t < c.materials.size(); ++t) {
      EXPECT_EQ(part.triangles[t].materialGroup, c.materials[t]);
      EXPECT_EQ(part.triangles[t].stripGroup, static_cast<int32_t>(t));
      EXPECT_EQ(part.triangles[t].textureIndex, c.groups[t].second);
    }
    // The count is one past the last material number, so it relies on materials being numbered
    // upward from 0.
    EXPECT_EQ(part.materialGroupCount, c.materials.back() + 1);
  }
}

TEST(FfxModelParse, RunningTriangleIndexCarriesAcrossParts) {
  ffxw::Archive a = ffxw::featureArchive();
  std::vector<uint8_t> ffm = ffxw::writeFfm(a.model);
  auto state = parse(ffm);
  ASSERT_TRUE(state);
  const FfmPart& first = state->parts[0];
  const FfmPart& second = state->parts[1];
  // The feature model's first part yields 2 + 3 + 1 + 2 = 8 triangles across its groups.
  EXPECT_EQ(first.triangleCount, 2 + 3 + 1 + 2);
  // Triangle indices keep running across parts, so the second part starts at 8 rather than 0.
  EXPECT_EQ(second.triangles[0].index, first.triangleCount);
  for (int32_t t = 0; t < first.triangleCount; ++t) EXPECT_EQ(first.triangles[t].index, t);
  EXPECT_EQ(second.materialGroupCount, 4);  // the last group gives no triangles but counts
}

// Slot contents after unpacking: influences as (x, bone, weight) with y = 2x and z = 3x.
struct Influence {
  int x;
  int bone;
  double weight;
};

// The weight byte scales to ten thousandths: 255 gives 10000, 51 gives 2000 and 0 gives 0. The low
// byte is the slot within the run's base, so base 1 with low byte 2 names slot 256 + 2 = 258.
ffxw::RunRecord run(int x, uint8_t weight, uint8_t low) {
  return {int16_t(x), int16_t(2 * x), int16_t(3 * x), weight, low};
}
// List records store the slot and the weight as full words, and the weight is taken as stored.
ffxw::ListRecord item(int x, uint16_t slot, uint16_t weight) {
  return {int16_t(x), int16_t(2 * x), int16_t(3 * x), slot, weight};
}
// A single carries no weight field and always arrives as 10000 on its packet's bone.
ffxw::Single single(int x, uint16_t slot) {
  return {int16_t(x), int16_t(2 * x), int16_t(3 * x), slot};
}

// Checks the slot's influence count first, then each influence in order, including the y = 2x and
// z = 3x pattern that the builders store.
void expectSlot(std::span<const FfxInfluence> s, const std::vector<Influence>& expected) {
  ASSERT_EQ(s.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s[i].x, expected[i].x);
    EXPECT_EQ(s[i].y, 2 * expected[i].x);
    EXPECT_EQ(s[i].z, 3 * expected[i].x);
    EXPECT_EQ(s[i].bone, expected[i].bone);
    EXPECT_DOUBLE_EQ(s[i].weight, expected[i].weight);
  }
}

TEST(FfxUnpack, PacketsAddAndReplaceInfluences) {
  struct Case {
    const char* what;
    int slots;
    std::vector<ffxw::Packet> positions;
    std::vector<ffxw::Packet> normals;
    int slot;
    bool normal;
    std::vector<Influence> expected;
  };
  ffxw::Packet p;
  p.bone = 1;
  const std::vector<Case> cases = {
      {"single then run in one packet",
       4,
       {[&] {
         // A single fills slot 2 at full weight, and a run in the same packet adds a second
         // influence with weight byte 51, giving 2000.
         ffxw::Packet q = p;
         q.singles = {single(5, 2)};
         q.firstRuns = {{0, {run(6, 51, 2)}}};
         return q;
       }()},
       {},
       2,
       false,
       {{5, 1, 10000.0}, {6, 1, 2000.0}}},
      {"single, then a run of another packet",
       4,
       {[&] {
          // The first packet's single fills slot 3 on bone 1.
          ffxw::Packet q = p;
          q.singles = {single(5, 3)};
          return q;
        }(),
        [&] {
          // A later packet on bone 2 appends its run to slot 3 rather than replacing the single.
          ffxw::Packet q = p;
          q.bone = 2;
          q.secondRuns = {{0, {run(7, 255, 3)}}};
          return q;
        }()},
       {},
       3,
       false,
       {{5, 1, 10000.0}, {7, 2, 10000.0}}},
      {"run weights 255, 0 and 51",
       4,
       {[&] {
         // Two runs on base 0 and low byte 0 all land in slot 0. The record of weight 0 is kept as
         // an influence with weight 0.
         ffxw::Packet q = p;
         q.firstRuns = {{0, {run(1, 255, 0), run(2, 0, 0)}}, {0, {run(3, 51, 0)}}};
         return q;
       }()},
       {},
       0,
       false,
       {{1, 1, 10000.0}, {2, 1, 0.0}, {3, 1, 2000.0}}},
      {"two normal runs: the second wins",
       4,
       {},
       {[&] {
         // For normals, the second run list replaces what the first put in slot 1. Only the second
         // record remains, with weight 100 × 10000 / 255, about 3921.6.
         ffxw::Packet q = p;
         q.firstRuns = {{0, {run(1, 255, 1)}}};
         q.secondRuns = {{0, {run(2, 100, 1)}}};
         q.terminator = 0xFFFF;
         return q;
       }()},
       1,
       true,
       {{2, 1, 100 * 10000.0 / 255.0}}},
      {"run base 1 names slot 258",
       259,
       {[&] {
         // Needs 259 slots, so that slot 1 × 256 + 2 = 258 exists.
         ffxw::Packet q = p;
         q.firstRuns = {{1, {run(9, 255, 2)}}};
         return q;
       }()},
       {},
       258,
       false,
       {{9, 1, 10000.0}}},
      {"empty first run list",
       4,
       {[&] {
         // With no first runs, both second-run records append to slot 1.
         ffxw::Packet q = p;
         q.secondRuns = {{0, {run(4, 255, 1), run(8, 255, 1)}}};
         return q;
       }()},
       {},
       1,
       false,
       {{4, 1, 10000.0}, {8, 1, 10000.0}}},
      {"position lists: replace, then append, weights as stored",
       4,
       {[&] {
         // The list variant: the first list replaces the single's influence in slot 2, and the
         // second list appends two more.
         ffxw::Packet q = p;
         q.variant = 1;
         q.singles = {single(1, 2)};
         q.firstList = {item(2, 2, 5000)};
         q.secondList = {item(3, 2, 4000), item(4, 2, 1000)};
         return q;
       }()},
       {},
       2,
       false,
       {{2, 1, 5000.0}, {3, 1, 4000.0}, {4, 1, 1000.0}}},
      {"normal lists put the weight before the slot",
       4,
       {},
       {[&] {
         // In normal lists the weight precedes the slot in each record, and the parse still yields
         // slot 3 with both influences.
         ffxw::Packet q = p;
         q.variant = 7;
         q.firstList = {item(2, 3, 6000)};
         q.secondList = {item(3, 3, 4000)};
         return q;
       }()},
       3,
       true,
       {{2, 1, 6000.0}, {3, 1, 4000.0}}},
      {"unnamed slot takes the default", 4, {}, {}, 2, false, {{2, 0, 10000.0}}},
      {"unnamed normal slot takes the default", 4, {}, {}, 3, true, {{-3, 0, 10000.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ffxw::Model m = slotModel(c.slots, 3);
    m.positionPackets = c.positions;
    m.normalPackets = c.normals;
    std::vector<uint8_t> ffm = ffxw::writeFfm(m);
    auto state = parse(ffm);
    ASSERT_TRUE(state);
    const FfmPart& part = state->parts[0];
    // Slots no packet names keep the model's default: position slot 2 reads x = 2 and normal slot
    // 3 reads x = -3, both on bone 0 at 10000.
    expectSlot(c.normal ? part.normalSlots.slot(c.slot) : part.positionSlots.slot(c.slot), c.expected);
  }
}

// Each part fills its slots in turn; its packets still apply in the order of the table, between
// those of other parts.
TEST(FfxUnpack, PartsTakeTheirPacketsInTableOrder) {
  ffxw::Model m = slotModel(3, 3);
  // Two identical parts, so the same slot numbers exist in each and packets must be routed by
  // part.
  m.parts.push_back(m.parts[0]);
  auto packet = [](uint16_t part, uint16_t bone, ffxw::Single single, std::vector<ffxw::Run> runs) {
    ffxw::Packet q;
    q.part = part;
    q.bone = bone;
    // A slot of 0xFFFF marks "no single", as in none below.
    if (single.slot != 0xFFFF) q.singles = {single};
    q.firstRuns = std::move(runs);
    return q;
  };
  const ffxw::Single none{0, 0, 0, 0xFFFF};
  // Packets alternate between parts, with part 1's run falling between part 0's two packets.
  m.positionPackets = {packet(0, 1, single(5, 1), {}), packet(1, 2, none, {{0, {run(6, 255, 1)}}}),
                       packet(0, 2, none, {{0, {run(7, 51, 1)}}}), packet(1, 1, single(8, 2), {})};
  std::vector<uint8_t> ffm = ffxw::writeFfm(m);
  auto state = parse(ffm);
  ASSERT_TRUE(state);
  // Part 0's run still appends to slot 1 after its own single, unaffected by part 1's packet in
  // between.
  expectSlot(state->parts[0].positionSlots.slot(1), {{5, 1, 10000.0}, {7, 2, 2000.0}});
  expectSlot(state->parts[1].positionSlots.slot(1), {{6, 2, 10000.0}});
  expectSlot(state->parts[1].positionSlots.slot(2), {{8, 1, 10000.0}});
  expectSlot(state->parts[0].positionSlots.slot(2), {{2, 0, 10000.0}});  // the default
}

TEST(FfxUnpack, FiftyInfluencesFitAndOneMoreIsRefused) {
  // One single plus 49 run records makes 50 influences in slot 1 and is accepted. With 50 run
  // records the slot would need 51, and the whole parse is refused.
  for (int records : {49, 50}) {
    SCOPED_TRACE(records);
    ffxw::Model m = slotModel(2);
    ffxw::Packet q;
    q.singles = {single(1, 1)};
    ffxw::Run r{0, {}};
    for (int i = 0; i < records; ++i) r.records.push_back(run(i, 255, 1));
    q.firstRuns = {r};
    m.positionPackets = {q};
    std::vector<uint8_t> ffm = ffxw::writeFfm(m);
    auto state = parse(ffm);
    if (records == 49) {
      ASSERT_TRUE(state);
      EXPECT_EQ(state->parts[0].positionSlots.slot(1).size(), 50u);
    } else {
      EXPECT_FALSE(state);
    }
  }
}

// Two palettes and three images: where the CLUTs and images sit, and the texels they make.
TEST(FfxTextures, PalettesImagesAndTexels) {
  ffxw::Archive a = ffxw::featureArchive();
  ffxw::ModelLayout layout;
  std::vector<uint8_t> ffm = ffxw::writeFfm(a.model, &layout);
  ASSERT_EQ(layout.cluts.size(), 2u);
  // The writer places the first CLUT on a 128-byte boundary and the second 1152 bytes after it.
  // Image headers follow the second CLUT's 1024 bytes.
  EXPECT_EQ(layout.cluts[0] % 128, 0u);
  EXPECT_EQ(layout.cluts[1], layout.cluts[0] + 1152);
  EXPECT_EQ(layout.imageHeaders, layout.cluts[1] + 1024);
  auto state = parse(ffm);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->paletteCount, 2);
  EXPECT_EQ(state->imageCount, 2);
  EXPECT_EQ(state->textureRecordCount, 3);
  for (int p = 0; p < 2; ++p) {
    uint8_t ordered[1024];
    // The parse applies reorderClut by default, so its result is compared against the reordered
    // source palette.
    reorderClut(ordered, a.model.palettes[p].data());
    EXPECT_EQ(0, std::memcmp(state->palettes[p].bytes, ordered, 1024));
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(state->images[i].width, a.model.images[i].width);
    EXPECT_EQ(state->images[i].height, a.model.images[i].height);
    EXPECT_TRUE(std::equal(state->images[i].indices.begin(), state->images[i].indices.end(),
                           a.model.images[i].indices.begin(), a.model.images[i].indices.end()));
  }
  for (int t = 0; t < 3; ++t) {
    SCOPED_TRACE(t);
    const ffxw::TextureRecord& record = a.model.textures[t];
    const FfmTexture& texture = state->textures[t];
    EXPECT_EQ(texture.width, record.width);
    EXPECT_EQ(texture.height, record.height);
    // Four bytes per texel, sized by the record rather than the image.
    ASSERT_EQ(texture.pixels.size(), 4u * record.width * record.height);
    const uint8_t* p = state->palettes[record.palette].bytes;
    // Texel i comes from index byte i of the image, also when the record is smaller.
    for (size_t i = 0; i < texture.pixels.size() / 4; ++i) {
      uint8_t c = a.model.images[record.image].indices[i];
      EXPECT_EQ(texture.pixels[4 * i + 0], p[4 * c + 0]);
      EXPECT_EQ(texture.pixels[4 * i + 1], p[4 * c + 1]);
      EXPECT_EQ(texture.pixels[4 * i + 2], p[4 * c + 2]);
      // Colour bytes come straight from the palette entry, while alpha passes through
      // expandPs2Alpha.
      EXPECT_EQ(texture.pixels[4 * i + 3], expandPs2Alpha(p[4 * c + 3]));
    }
  }
}

TEST(FfxTextures, AlphaWidensToTheFullRange) {
  ffxw::Model m;
  ffxw::Clut clut{};
  const uint8_t alphas[3] = {0, 64, 128};
  // These entries do not move under the default reorder, so each image index names the entry
  // written here.
  for (int i = 0; i < 3; ++i) clut[4 * i + 3] = alphas[i];  // entries 0-2 keep their place
  m.palettes = {clut};
  m.images = {{3, 1, {0, 1, 2}}};
  m.textures = {{0, 0, 3, 1}};
  std::vector<uint8_t> ffm = ffxw::writeFfm(m);
  auto state = parse(ffm);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->textures[0].pixels[3], 0);
  // Texel 1 has stored alpha 64, which widens to 127; stored alpha 128 widens to 255.
  EXPECT_EQ(state->textures[0].pixels[7], 127);
  EXPECT_EQ(state->textures[0].pixels[11], 255);
}

void keepStoredOrder(uint8_t destination[1024], const uint8_t source[1024]) {
  for (int i = 0; i < 256; ++i) {
    // Swaps bits 3 and 4 of the entry index and nothing else. Entry 8 takes stored entry 16 and
    // entry 16 takes stored entry 8, each with its four bytes unchanged.
    int p = (i & ~0x18) | ((i & 0x08) << 1) | ((i & 0x10) >> 1);
    std::memcpy(destination + 4 * i, source + 4 * p, 4);
  }
}

// The palette reorder is the caller's choice, so texels can keep the stored byte order.
TEST(FfxTextures, CallerChoosesThePaletteByteOrder) {
  ffxw::Model m;
  ffxw::Clut clut{};
  clut[4 * 16 + 0] = 0x10;
  clut[4 * 16 + 1] = 0x20;
  clut[4 * 16 + 2] = 0x30;
  clut[4 * 16 + 3] = 0x80;
  m.palettes = {clut};
  m.images = {{1, 1, {8}}};  // index 8 reads stored entry 16
  m.textures = {{0, 0, 1, 1}};
  std::vector<uint8_t> ffm = ffxw::writeFfm(m);
  for (bool stored : {false, true}) {
    FfmParseState state;
    ASSERT_TRUE(
        parseFfm(ffm.data(), static_cast<int32_t>(ffm.size()), &state, stored ? keepStoredOrder : nullptr));
    const Array<uint8_t>& px = state.textures[0].pixels;
    // Both orders bring stored entry 16 to index 8, but only the default one also exchanges the
    // first and third bytes, giving 0x30, 0x20, 0x10.
    EXPECT_EQ(px[0], stored ? 0x10 : 0x30);
    EXPECT_EQ(px[1], 0x20);
    EXPECT_EQ(px[2], stored ? 0x30 : 0x10);
    // Alpha 0x80 widens to 255 under either callback, so the widening does not depend on the
    // reorder.
    EXPECT_EQ(px[3], 255);
  }
}

// The parse is charged what it holds: a budget of that takes the model, one byte less refuses it,
// whichever charge that stops at. A slot takes room of its own only where a packet names it, so a
// part of many slots that its defaults alone set holds their influences, not a room a slot.
TEST(FfxModelParse, DecodeBudgetHoldsWhatTheParseHolds) {
  ffxw::Model named = slotModel(300, 2);
  ffxw::Packet packet;
  packet.bone = 1;
  // Names every third of 300 slots, 100 in all, for positions and then, via variant 1, for
  // normals.
  for (uint16_t slot = 0; slot < 300; slot += 3) packet.singles.push_back({1, 2, 3, slot});
  named.positionPackets = {packet};
  packet.variant = 1;
  named.normalPackets = {packet};
  const struct {
    const char* what;
    ffxw::Model model;
    size_t mostHeld;
  } cases[] = {
      {"100 of 300 slots named by packets", named, size_t{1} << 20},
      {"60,000 slots at their defaults", slotModel(60000), 60000 * sizeof(FfxVertexSlot) / 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> ffm = ffxw::writeFfm(c.model);
    FfmParseState roomy;
    ASSERT_TRUE(parseFfm(ffm.data(), static_cast<int32_t>(ffm.size()), &roomy));
    // The amount the unlimited parse charged becomes the exact limit for the next two parses.
    const size_t held = roomy.ownBudget.held();
    EXPECT_LE(held, c.mostHeld);
    FfmParseState exact;
    exact.ownBudget = DecodeBudget(held);
    EXPECT_TRUE(parseFfm(ffm.data(), static_cast<int32_t>(ffm.size()), &exact));
    FfmParseState tight;
    // One byte under the charge must refuse, whichever allocation crosses the limit.
    tight.ownBudget = DecodeBudget(held - 1);
    EXPECT_FALSE(parseFfm(ffm.data(), static_cast<int32_t>(ffm.size()), &tight));
    // The refusal must carry the budget reason, not a format error.
    EXPECT_STREQ(tight.error.reason, kOverBudget);
  }
}

}  // namespace
