#pragma once
// The "model.ffm" member of a Final Fantasy X / X-2 archive, parsed into an FfmParseState: bones,
// parts with their strip groups and vertex slots, palettes, images and textures. The parse checks
// every offset, count and index against the member and its tables; a member that fails gives no state.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "formats/array.h"
#include "formats/byte_reader.h"

// What the load of an ".FFB" may hold, its archive included, whatever the size of its file: the
// block of the largest archive (256 MiB and its zero tail) and 512 MiB of what an archive decodes to
// beside it. A deflate stream expands by up to about 1032 to 1 and an animation's constant channels
// give a key a frame from a few bytes, so no ratio to the file's size holds every real archive.
constexpr size_t kFfxDecodeLimit = size_t{768} << 20;
// What a model parsed on its own may allocate, without an archive beside it.
constexpr size_t kFfxDecodeBudget = size_t{512} << 20;

constexpr int kFfxMaxInfluences = 50;

// One vertex of a part, a position or a normal, with up to 50 bone influences, as the packets fill
// it. Only the first `count` influences are meaningful.
struct FfxVertexSlot {
  int32_t count;
  double x[kFfxMaxInfluences];
  double y[kFfxMaxInfluences];
  double z[kFfxMaxInfluences];
  int32_t bone[kFfxMaxInfluences];
  double weight[kFfxMaxInfluences];  // 10000.0 is a whole weight
};

// The slots of one part that its packets fill, position or normal, each given room the first time a
// packet names it: a part of many slots that its defaults alone set holds little beyond an index of
// them. Rooms come in blocks that every part reuses.
class FfxWorkSlots {
 public:
  // Room for the index of a part of `largest` slots, charged to `budget`, which the rooms are
  // charged to as they are made; false when it cannot hold it.
  bool reserve(int32_t largest, DecodeBudget& budget);
  // Starts a part of `count` slots (no more than reserved), none filled.
  void start(int32_t count);
  int32_t count() const { return count_; }
  // The room of slot `index` (inside the part), empty the first time it is asked for; null when the
  // budget cannot hold a block of rooms.
  FfxVertexSlot* fill(int32_t index);
  // Slot `index` as the packets left it; null when none named it.
  const FfxVertexSlot* filled(int32_t index) const {
    return room_[static_cast<size_t>(index)] < 0 ? nullptr : &roomAt(room_[static_cast<size_t>(index)]);
  }
  void clear();

 private:
  static constexpr int32_t kRoomsPerBlock = 64;
  const FfxVertexSlot& roomAt(int32_t room) const {
    return blocks_[static_cast<size_t>(room / kRoomsPerBlock)][static_cast<size_t>(room % kRoomsPerBlock)];
  }
  FfxVertexSlot& roomAt(int32_t room) {
    return const_cast<FfxVertexSlot&>(std::as_const(*this).roomAt(room));
  }

  Array<int32_t> room_;  // per slot of the part: its room, or -1
  Array<Array<FfxVertexSlot>> blocks_;
  int32_t count_ = 0;
  int32_t used_ = 0;  // rooms given to the part's slots
  DecodeBudget* budget_ = nullptr;
};

// One bone influence of a vertex: its coordinates in the bone's space, the bone and the weight
// (10000.0 is a whole weight).
struct FfxInfluence {
  double x = 0, y = 0, z = 0;
  int32_t bone = 0;
  double weight = 0;
};

// A part's position or normal slots once the packets and the default fill have set them: slot s
// has the influences [first[s], first[s + 1]).
struct FfxSlotInfluences {
  Array<int32_t> first;  // slot count + 1 entries; none when the part has no slots
  Array<FfxInfluence> influences;

  int32_t count() const { return first.empty() ? 0 : first.count() - 1; }
  std::span<const FfxInfluence> slot(int32_t s) const {
    return {influences.data() + first[s], static_cast<size_t>(first[s + 1] - first[s])};
  }
};

struct FfmCorner {
  int32_t position = 0;  // resolved position slot index
  int32_t normal = 0;    // resolved normal slot index
  double u = 0;          // texels
  double v = 0;
};

struct FfmStripPacket {
  int32_t stripCount = 0;  // 3 for a triangle of a triangle list, which has no strip lengths
  Array<int32_t> stripLengths;
  Array<Array<FfmCorner>> corners;  // one corner array per strip
};

struct FfmStripGroup {
  int32_t flags = 0;  // bits 0-1 kind (2 list, 3 strips), bit 2 two-sided, bit 3 material flag
  int32_t textureIndex = 0;
  int32_t count = 0;  // triangles of a list, packets of strips
  int32_t dataOffset = 0;
  uint8_t twoSided = 0;
  uint8_t materialFlag = 0;
  Array<FfmStripPacket> packets;

  int32_t kind() const { return flags & 3; }
};

struct FfmTriangle {
  int32_t stripGroup = 0;
  int32_t materialGroup = 0;
  int32_t index = 0;  // running number over the whole model
  int32_t textureIndex = 0;
  int32_t positions[3] = {};
  int32_t normals[3] = {};
  double u[3] = {};
  double v[3] = {};
};

struct FfmVertexDefault {
  double x = 0, y = 0, z = 0;
};

struct FfmPart {
  int32_t defaultBone = 0;
  int32_t positionSlotCount = 0;
  int32_t stripGroupCount = 0;
  int32_t defaultPositionOffset = 0;
  int32_t defaultNormalOffset = 0;
  int32_t stripGroupOffset = 0;
  int32_t normalSlotCount = 0;
  Array<FfmStripGroup> stripGroups;
  Array<FfmVertexDefault> defaultPositions;
  Array<FfmVertexDefault> defaultNormals;
  FfxSlotInfluences positionSlots;
  FfxSlotInfluences normalSlots;
  int32_t materialGroupCount = 0;
  int32_t triangleCount = 0;
  Array<FfmTriangle> triangles;
};

struct FfmBone {
  int32_t parent = 0;
  float rotation[3] = {};  // radians
  float translation[3] = {};
  float scale[3] = {};
};

struct FfmImage {
  int16_t width = 0;
  int16_t height = 0;
  // width x height palette indices, where they lie in the member: the member outlives the parse.
  std::span<const uint8_t> indices;
};

struct FfmTexture {
  int32_t imageIndex = 0;
  int32_t paletteIndex = 0;
  int32_t width = 0;
  int32_t height = 0;
  Array<uint8_t> pixels;  // width x height texels of 4 bytes
};

// One CLUT in index order, in the byte order the reorder routine leaves.
struct FfmPalette {
  uint8_t bytes[1024];
};

struct FfmParseState {
  FfmParseState() = default;
  FfmParseState(const FfmParseState&) = delete;
  FfmParseState& operator=(const FfmParseState&) = delete;

  int32_t header[26] = {};
  int32_t textureRecordCount = 0;
  int32_t paletteCount = 0;
  int32_t imageCount = 0;
  Array<FfmPalette> palettes;
  Array<FfmImage> images;
  Array<FfmTexture> textures;
  int32_t modelOffset = 0;  // the model section's distance from the member start
  int32_t partCount = 0;
  int32_t unpackEntryCount = 0;
  int32_t boneCount = 0;
  int32_t partTableOffset = 0;
  int32_t positionUnpackOffset = 0;
  int32_t boneTableOffset = 0;
  int32_t normalUnpackOffset = 0;
  Array<FfmBone> bones;
  Array<FfmPart> parts;
  // The slots each part's packets fill in turn; a part keeps only the influences they end with.
  FfxWorkSlots workSlots;
  const uint8_t* data = nullptr;
  int32_t size = 0;
  // What the parse, the scene build and the animations charge: the load's budget, or for a member
  // parsed on its own one of 512 MiB.
  DecodeBudget ownBudget{kFfxDecodeBudget};
  DecodeBudget* budget = &ownBudget;
  size_t origin = 0;  // where the member's data lies in the archive, for the offsets of `error`
  ReadError error;    // why the member or an animation member was refused
};

// Puts a stored 256-colour CLUT into index order; the reorder decides the byte order of the texels.
using FfmClutReorder = void (*)(uint8_t destination[1024], const uint8_t source[1024]);

// How the triangle builder groups a part's triangles. Material groups join neighbouring strip groups
// of the same texture, two-sided and material flags; without them every triangle stays in material
// group 0, the part's material-group count is 0, and a reader groups by strip group alone.
enum class FfmGrouping { kMaterialGroups, kStripGroups };

// Parses a whole "model.ffm" member into a state the caller made; returns the state, or null when
// the member fails a check (the state then holds whatever was made and is freed by its owner, and
// its `error` says why).
// The default reorder gives texels of blue, green, red, alpha.
FfmParseState* parseFfm(const uint8_t* data, int32_t size, FfmParseState* state,
                        FfmClutReorder reorder = nullptr,
                        FfmGrouping grouping = FfmGrouping::kMaterialGroups);
bool parseFfmModel(FfmParseState* state, FfmGrouping grouping = FfmGrouping::kMaterialGroups);
bool parseFfmTextures(FfmParseState* state, FfmClutReorder reorder = nullptr);
void freeFfmParseState(FfmParseState* state);

// The packet decoders: `packet` is positioned at the packet in the member; slots are the part's
// position or normal slots. False, with the reason in `packet`, when a record names a slot outside
// them, a slot would take more than 50 influences, the packet runs past the member or the budget
// cannot hold a slot's room.
bool unpackFfxPositionRuns(ByteReader& packet, int32_t bone, FfxWorkSlots& slots);
bool unpackFfxPositionLists(ByteReader& packet, int32_t bone, FfxWorkSlots& slots);
bool unpackFfxNormalRuns(ByteReader& packet, int32_t bone, FfxWorkSlots& slots);
bool unpackFfxNormalLists(ByteReader& packet, int32_t bone, FfxWorkSlots& slots);

// How a part's vertex slots split into skinning streams: slots of one influence are single-bone
// vertices, the others groups of weighted terms.
struct FfxSlotStreamCounts {
  int32_t singles = 0;
  int32_t groups = 0;
  int32_t terms = 0;
};
FfxSlotStreamCounts countFfxSlotStreams(const FfxSlotInfluences& slots);

// Walks the slots in order, slot number n: a slot of one influence gives single(n, bone, x, y, z);
// any other gives group(n, count, index of its first term) and then, for each influence,
// term(bone, x w, y w, z w, w) with w its weight as float32 divided by 10000 and the coordinates
// taken as float32 before the products.
template <class Single, class Group, class Term>
void forEachFfxSlotStream(const FfxSlotInfluences& slots, Single&& single, Group&& group, Term&& term) {
  int32_t terms = 0;
  for (int32_t n = 0; n < slots.count(); ++n) {
    std::span<const FfxInfluence> s = slots.slot(n);
    if (s.size() == 1) {
      single(n, s[0].bone, static_cast<float>(s[0].x), static_cast<float>(s[0].y),
             static_cast<float>(s[0].z));
      continue;
    }
    group(n, static_cast<int32_t>(s.size()), terms);
    for (const FfxInfluence& in : s) {
      auto w = static_cast<float>(static_cast<float>(in.weight) / 10000.0);
      term(in.bone, static_cast<float>(in.x) * w, static_cast<float>(in.y) * w, static_cast<float>(in.z) * w,
           w);
      ++terms;
    }
  }
}

// A corner's texture coordinate in texels over its texture's size (taken as unsigned).
inline float ffxUnitCoordinate(double texels, int32_t size) {
  return static_cast<float>(texels) / static_cast<float>(static_cast<uint32_t>(size));
}

// A viewer's triangle from a part's: the same slot indices, the coordinates over the size of the
// texture its Batch draws with.
template <class TriangleT>
void copyFfxTriangle(const FfmTriangle& from, const FfmTexture& texture, TriangleT& to) {
  for (int c = 0; c < 3; ++c) {
    to.positions[c] = from.positions[c];
    to.normals[c] = from.normals[c];
    to.u[c] = ffxUnitCoordinate(from.u[c], texture.width);
    to.v[c] = ffxUnitCoordinate(from.v[c], texture.height);
  }
}

// What the records of an edition's Scene take: a Mesh, a Bone and a Texture record, a Batch (with
// its slot) for each material group or for each strip group, a single value, influence group and
// weighted term of the skinning streams, and a Triangle.
struct FfxSceneSizes {
  size_t mesh, bone, texture, batch;
  bool batchPerStripGroup;
  size_t single, group, term, triangle;
};
// Charges the state's budget for the Scene a builder makes from it; false, refusing the member,
// when the budget cannot hold it.
bool chargeFfxScene(FfmParseState& state, const FfxSceneSizes& sizes);

// Triangles of a part's strip groups; -1 when there would be more than an int32 holds.
int32_t countFfxTriangles(const FfmPart& part);
// Fills the part's `triangles` (allocated for countFfxTriangles entries), numbered from first,
// and sets its material group count.
void buildFfxTriangles(FfmPart& part, int32_t first, FfmGrouping grouping = FfmGrouping::kMaterialGroups);
