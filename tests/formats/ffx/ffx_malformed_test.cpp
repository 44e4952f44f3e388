// Damaged Final Fantasy X archives: each damage gives no Scene, and the refusal names its offset
// in the archive.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ffx_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the raw bytes of v at offset at, laid out as the host stores them. The ASSERT_LE makes a
// fatal failure and returns from this helper only, so the caller must check HasFatalFailure
// itself. An out-of-range write therefore never touches memory past the buffer.
template <class T>
void put(Bytes& b, size_t at, T v) {
  ASSERT_LE(at + sizeof v, b.size());
  // memcpy places no alignment demand on b.data() + at, so odd offsets such as l.partTable + 22
  // work.
  std::memcpy(b.data() + at, &v, sizeof v);
}
// Fixes the width at two bytes, so a literal like 0xFFFF writes exactly two bytes and never spills
// into the next field.
void put16(Bytes& b, size_t at, uint16_t v) {
  put(b, at, v);
}
// Takes a signed value so that damages like -1 or -16 can be written directly: put32(b, 24, -1)
// writes four all-ones bytes.
void put32(Bytes& b, size_t at, int32_t v) {
  put(b, at, v);
}

using ffxtest::Feature;

// Baseline for the refusals below: the undamaged Feature archive must load, or a refusal would
// prove nothing about the damage that caused it.
TEST(FfxMalformed, UndamagedFeatureArchiveLoads) {
  EXPECT_TRUE(loadFfxSceneFromMemory(Feature().tar()));
}

// Every damage to the model member gives no Scene.
TEST(FfxMalformed, DamagedModelGivesNoScene) {
  using Damage = std::function<void(Bytes&, const ffxw::ModelLayout&)>;
  // Each case has three parts: a label for the trace, a mutation of the model bytes, and the exact
  // reason string the loader must give. A single reason string can cover several damages, such as
  // both "back reference before the member" cases.
  const struct {
    const char* what;
    // The damage receives the layout that the writer recorded, so offsets like l.boneTable or
    // l.groupData[0][0] land on the fields actually present in the member.
    Damage damage;
    const char* reason;
  } cases[] = {
      {"model section past the member",
       [](Bytes& b, auto&) { put32(b, 16, static_cast<int32_t>(b.size() + 1)); },
       "model section outside the member"},
      {"texture section before the member", [](Bytes& b, auto&) { put32(b, 24, -1); },
       "texture section outside the member"},
      {"bone table past the member", [](Bytes& b, auto& l) { put16(b, l.modelSection + 0x0A, 0xFFFF); },
       "bone table outside the member"},
      {"bone parent outside the skeleton", [](Bytes& b, auto& l) { put16(b, l.boneTable + 2 * 20, 5); },
       "bone parent outside the skeleton"},
      {"part table past the member", [](Bytes& b, auto& l) { put16(b, l.modelSection + 6, 0xFFFF); },
       "part table outside the member"},
      {"default positions past the member", [](Bytes& b, auto& l) { put16(b, l.partTable + 4, 0xFFFF); },
       "default positions outside the member"},
      {"default normals past the member", [](Bytes& b, auto& l) { put16(b, l.partTable + 22, 0xFFFF); },
       "default normals outside the member"},
      {"strip groups past the member", [](Bytes& b, auto& l) { put16(b, l.partTable + 6, 0xFFFF); },
       "strip groups outside the member"},
      {"group data outside", [](Bytes& b, auto& l) { put32(b, l.stripTables[0] + 8, 0x7FFFFFFF); },
       "strip group data outside the member"},
      {"negative corner count", [](Bytes& b, auto& l) { put32(b, l.stripTables[0] + 4, -3); },
       "negative strip group count"},
      {"strip packets past the member",
       [](Bytes& b, auto& l) { put32(b, l.stripTables[0] + 12 + 4, 0x7FFFFFFF); },
       "strip packets outside the member"},
      {"strip corners past the member", [](Bytes& b, auto& l) { put32(b, l.stripTables[0] + 12 + 4, 4000); },
       "strip packets outside the member"},
      {"strip packet of size 0", [](Bytes& b, auto& l) { b[l.groupData[0][1]] = 0; },
       "strip packet of size 0"},
      {"back reference of length 0", [](Bytes& b, auto& l) { put16(b, l.groupData[0][0] + 24, 0x8000); },
       "back reference of length 0"},
      {"back reference before the member", [](Bytes& b, auto& l) { put16(b, l.groupData[0][0], 0xFFFF); },
       "back reference before the member"},
      {"normal back reference before the member",
       [](Bytes& b, auto& l) { put16(b, l.groupData[0][0] + 2, 0xFFFF); },
       "back reference before the member"},
      {"corner names a missing position slot", [](Bytes& b, auto& l) { put16(b, l.groupData[0][0], 8); },
       "corner names a missing position slot"},
      {"corner names a missing normal slot", [](Bytes& b, auto& l) { put16(b, l.groupData[0][0] + 2, 6); },
       "corner names a missing normal slot"},
      {"group names a missing texture", [](Bytes& b, auto& l) { b[l.stripTables[0] + 2] = 3; },
       "strip group names a missing texture"},
      {"unpack entry names a missing part", [](Bytes& b, auto& l) { put16(b, l.positionUnpack + 2, 2); },
       "unpack entry names a missing part"},
      {"unpack entry names a missing bone", [](Bytes& b, auto& l) { put16(b, l.normalUnpack, 5); },
       "unpack entry names a missing bone"},
      {"unpack table past the member", [](Bytes& b, auto& l) { put16(b, l.modelSection + 8, 0xFFFF); },
       "unpack table outside the member"},
      {"packet outside", [](Bytes& b, auto& l) { put32(b, l.positionUnpack + 8, 0x7FFFFFF0); },
       "vertex packet outside the member"},
      {"single names a missing slot", [](Bytes& b, auto& l) { put16(b, l.positionPacketData[0] + 4 + 6, 8); },
       "packet names a missing slot"},
      {"run slot from a base of 0x80",
       [](Bytes& b, auto& l) { put16(b, l.positionPacketData[0] + 4 + 16 + 2, 0x80); },
       "packet names a missing slot"},
      {"run slot past the part", [](Bytes& b, auto& l) { put16(b, l.positionPacketData[0] + 4 + 16 + 2, 1); },
       "packet names a missing slot"},
      {"run records past the member",
       [](Bytes& b, auto& l) { put16(b, l.positionPacketData[0] + 4 + 16, 0xFFFE); },
       "vertex packet runs past the member"},
      {"list names a missing slot",
       [](Bytes& b, auto& l) { put16(b, l.positionPacketData[1] + 12 + 2 + 6, 8); },
       "packet names a missing slot"},
      {"normal list names a missing slot",
       [](Bytes& b, auto& l) { put16(b, l.normalPacketData[1] + 6 + 8, 6); }, "packet names a missing slot"},
      {"list past the member", [](Bytes& b, auto& l) { put16(b, l.positionPacketData[1] + 12, 0xFFFF); },
       "vertex packet runs past the member"},
      {"default bone outside the skeleton", [](Bytes& b, auto& l) { put16(b, l.partTable, 5); },
       "default bone outside the skeleton"},
      {"texture records past the member",
       [](Bytes& b, auto& l) { put32(b, l.textureSection + 4, 0x7FFFFFFF); },
       "texture records outside the member"},
      {"negative texture record count", [](Bytes& b, auto& l) { put32(b, l.textureSection + 4, -1); },
       "negative texture or image count"},
      {"negative image count", [](Bytes& b, auto& l) { put32(b, l.textureSection + 12, -1); },
       "negative texture or image count"},
      {"palettes past the member", [](Bytes& b, auto& l) { put16(b, l.textureSection + 8, 0xFFFF); },
       "texture records outside the member"},
      {"record names a missing image", [](Bytes& b, auto& l) { b[l.textureSection + 32 + 4] = 2; },
       "texture names a missing image"},
      {"record names a missing palette", [](Bytes& b, auto& l) { b[l.textureSection + 32 + 5] = 2; },
       "texture names a missing palette"},
      {"record larger than its image", [](Bytes& b, auto& l) { put16(b, l.textureSection + 32 + 8, 9); },
       "texture larger than its image"},
      {"negative image width", [](Bytes& b, auto& l) { put16(b, l.imageHeaders + 8, 0xFFFF); },
       "negative image size"},
      {"image data past the member", [](Bytes& b, auto& l) { put16(b, l.imageHeaders + 16 + 10, 0x7FFF); },
       "image data outside the member"},
      {"member cut inside the images", [](Bytes& b, auto& l) { b.resize(l.imageData[1] + 3); },
       "image data outside the member"},
      {"member cut inside the header", [](Bytes& b, auto&) { b.resize(100); },
       "member shorter than its header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh Feature for every case keeps one damage from stacking onto the next.
    Feature f;
    // The damage runs before tar() is called below, so the archive under test is packed from the
    // damaged member.
    c.damage(f.ffm, f.layout);
    // A put past the end only returns from its lambda. This stops the test instead of loading a
    // member whose damage never happened.
    if (HasFatalFailure()) return;
    // Filled by the loader on refusal. The reason is compared with STREQ, so its wording must
    // match the table exactly.
    ReadError error;
    EXPECT_EQ(loadFfxSceneFromMemory(f.tar(), &error), nullptr);
    EXPECT_STREQ(error.reason, c.reason);
  }
}

// Every damage to an animation member gives no Scene either.
TEST(FfxMalformed, DamagedAnimationGivesNoScene) {
  using Damage = std::function<void(Bytes&, const ffxw::AnimationLayout&)>;
  // Same shape as the model table, but keyed to the animation layout. Several damages expect the
  // generic "read out of bounds" reason rather than a named field.
  const struct {
    const char* what;
    Damage damage;
    const char* reason;
  } cases[] = {
      {"header outside", [](Bytes& b, auto&) { put32(b, 12, static_cast<int32_t>(b.size())); },
       "animation header outside the member"},
      {"negative header offset", [](Bytes& b, auto&) { put32(b, 12, -4); },
       "animation header outside the member"},
      {"index past the member", [](Bytes& b, auto& l) { put16(b, l.header + 10, 0xFFFF); },
       "animation index outside the member"},
      {"negative index offset", [](Bytes& b, auto& l) { put32(b, l.header + 16, -1); },
       "animation index outside the member"},
      {"animation outside", [](Bytes& b, auto& l) { put32(b, l.index + 12, 0x7FFFFFFF); },
       "read out of bounds"},
      {"negative animation offset", [](Bytes& b, auto& l) { put32(b, l.index + 16 + 12, -16); },
       "animation outside the member"},
      {"selector words outside", [](Bytes& b, auto& l) { put32(b, l.animations[0] + 8, 0x7FFFFFF0); },
       "selector words outside the member"},
      {"value stream outside",
       [](Bytes& b, auto& l) { put32(b, l.animations[0] + 12, static_cast<int32_t>(b.size())); },
       "read out of bounds"},
      {"more bones than selector words", [](Bytes& b, auto& l) { put16(b, l.animations[1] + 2, 0xFFFF); },
       "selector words outside the member"},
      {"keyed codes past the member", [](Bytes& b, auto& l) { b.resize(l.values[0] + 3); },
       "read out of bounds"},
      {"constant past the member", [](Bytes& b, auto& l) { b.resize(l.values[1] + 7); },
       "read out of bounds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Feature f;
    // Only the first animation member and its layout are damaged; the other animation members and
    // the model stay intact.
    c.damage(f.ffa[0], f.animationLayout[0]);
    if (HasFatalFailure()) return;
    ReadError error;
    EXPECT_EQ(loadFfxSceneFromMemory(f.tar(), &error), nullptr);
    EXPECT_STREQ(error.reason, c.reason);
  }
}

// A refusal names its byte in the inflated archive: members' data follow their 512-byte headers.
TEST(FfxMalformed, RefusalsNameTheirOffsetInTheArchive) {
  // The first half damages the model; the second half damages an animation member.
  Feature f;
  // Damages a copy, so f.ffm stays whole for the second archive below.
  Bytes model = f.ffm;
  put16(model, f.layout.boneTable + 2 * 20, 5);  // bone 2's parent
  ReadError error;
  // An archive holding only the model puts that member's data directly after one 512-byte header.
  EXPECT_FALSE(loadFfxSceneFromMemory(ffxtest::archiveWith(model), &error));
  // The reported offset counts from the start of the inflated archive, not from the start of the
  // member.
  EXPECT_EQ(error.offset, 512 + f.layout.boneTable + 2 * 20);

  Bytes animation = f.ffa[0];
  put32(animation, f.animationLayout[0].header + 16, -1);
  const Bytes archive = ffxtest::archiveWith(f.ffm, {{"1.ffa", animation}});
  // Start of the animation data: the model's header, then the model data rounded up to whole
  // 512-byte blocks, then the animation's own header. For example, a 1000-byte model gives 512 +
  // 1024 + 512 = 2048.
  const size_t member = 512 + (f.ffm.size() + 511) / 512 * 512 + 512;
  // Resets the error so that the offset left from the first load cannot satisfy the check below.
  error = {};
  EXPECT_FALSE(loadFfxSceneFromMemory(archive, &error));
  EXPECT_STREQ(error.reason, "animation index outside the member");
  EXPECT_EQ(error.offset, member + f.animationLayout[0].header + 16);
}

// Cutting the members anywhere never reads outside them (the archive image is searched directly).
TEST(FfxMalformed, TruncatedMembersAreSafe) {
  Feature f;
  // Cuts in steps of 7 from an empty member up to one byte short of whole. Each result is
  // discarded: the loop checks only that every call returns.
  for (size_t cut = 0; cut < f.ffm.size(); cut += 7) {
    Bytes ffm(f.ffm.begin(), f.ffm.begin() + static_cast<std::ptrdiff_t>(cut));
    (void)loadFfxSceneFromImage(ffxtest::archiveWith(ffm));
  }
  // Truncates animation members 0, 1 and 3 in steps of 3, each packed under the name n + 1
  // followed by ".ffa", beside the intact model.
  for (int n : {0, 1, 3})
    for (size_t cut = 0; cut < f.ffa[n].size(); cut += 3) {
      Bytes ffa(f.ffa[n].begin(), f.ffa[n].begin() + static_cast<std::ptrdiff_t>(cut));
      (void)loadFfxSceneFromImage(ffxtest::archiveWith(f.ffm, {{std::to_string(n + 1) + ".ffa", ffa}}));
    }
  // A cut at the very end of an animation member loses nothing it needs.
  EXPECT_TRUE(loadFfxSceneFromMemory(ffxtest::archiveWith(f.ffm, {{"1.ffa", f.ffa[0]}})));
}

TEST(FfxMalformed, NoModelMemberGivesNoScene) {
  ReadError error;
  // An archive with an animation but no model member is refused by name.
  EXPECT_EQ(loadFfxSceneFromMemory(ffxw::writeTar({{"1.ffa", Feature().ffa[0]}}), &error), nullptr);
  EXPECT_STREQ(error.reason, "no model.ffm member");
  // Empty input is refused.
  EXPECT_EQ(loadFfxSceneFromMemory({}), nullptr);
  // A five-byte input, far too short to hold an archive, must also give no Scene rather than be
  // read further.
  const Bytes junk = {0x1f, 0x8b, 0x08, 0x00, 0x01};
  EXPECT_EQ(loadFfxSceneFromMemory(junk), nullptr);
}

}  // namespace
