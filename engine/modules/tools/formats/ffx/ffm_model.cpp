#include "formats/ffx/ffm_model.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "formats/ps2_texture.h"

namespace {
// Degrees to radians the way the games do it: 3.14 / 180.
constexpr double kDegreesToRadians = 0.017444444444444446;

// Records why the member was refused, at a distance `at` from the member start.
bool fail(FfmParseState& state, const char* why, size_t at) {
  return refuse(&state.error, why, state.origin + at);
}
// The same with a reader's own reason and offset.
bool fail(FfmParseState& state, const ByteReader& r) {
  ReadError e = r.readError();
  return refuse(&state.error, e.reason ? e.reason : "read outside the member", e.offset);
}

// base + offset as a distance from the member start; false, refused as `what`, when it falls
// outside the member.
// `field` is where the offset was read.
bool memberPosition(FfmParseState& state, int64_t base, int64_t offset, size_t* out, const char* what,
                    size_t field) {
  int64_t p = base + offset;
  if (p < 0 || p > state.size) return fail(state, what, field);
  *out = static_cast<size_t>(p);
  return true;
}

ByteReader memberReader(const FfmParseState& state) {
  return ByteReader({state.data, static_cast<size_t>(state.size)}, state.origin);
}

// A reader over the whole member positioned at `at`, failed when the n bytes there are not all inside.
ByteReader readerAt(const FfmParseState& state, size_t at, uint64_t n = 0) {
  ByteReader r = memberReader(state);
  if (!r.seek(at) || n > r.remaining()) r.fail("table outside the member");
  return r;
}

bool tableFits(FfmParseState& state, size_t at, uint64_t count, size_t recordSize, const char* what) {
  ByteReader r = readerAt(state, at);
  return r.requireCount(count, recordSize) || fail(state, what, at);
}

bool charge(FfmParseState& state, uint64_t count, size_t elementSize, size_t at) {
  return state.budget->take(count, elementSize) || fail(state, kOverBudget, at);
}

// The ends of the back-reference chains walked so far. A hop only ever moves back, so where a chain
// goes from a word depends on that word's place alone; a file can chain a reference through every
// earlier word of its member, and each corner that lands in the chain would walk all of it again.
// A walk marks every 64th place it passes with the index it ends at and stops at the first mark it
// meets, so that a walk that joins a chain walked before goes at most 64 hops along it; a file whose
// chains are short marks nothing. The marks, and a bit for each place that says which have one, are
// charged to the load's budget while the parts are read.
class CornerChains {
 public:
  // `places`: the member's size, the largest place a walk can land on.
  CornerChains(DecodeBudget& budget, size_t places) : budget_(budget), places_(places + 1) {}
  ~CornerChains() { budget_.giveBack(charged_); }
  CornerChains(const CornerChains&) = delete;
  CornerChains& operator=(const CornerChains&) = delete;

  // Follows the references from the corner at p, whose index word is `word`, to the index they end
  // at. A position's next word lies where its hop lands, a normal's one byte before.
  bool resolve(ByteReader& member, size_t p, uint16_t word, bool normal, uint16_t* index) {
    marks_.clear();
    size_t q = p;
    for (size_t hops = 1; word & 0x8000; ++hops) {
      size_t hop = static_cast<size_t>(word & 0x7FFF) * 8 / 3;
      if (hop == 0) return member.fail("back reference of length 0");
      if (normal ? hop >= q : hop > q) return member.fail("back reference before the member");
      q -= hop;
      const uint64_t place = key(q, normal);
      if (marked(place)) {
        word = ends_.find(place)->second;
        break;
      }
      if (hops % kMarkEvery == 0) {
        if (!makeRoomForMark()) return member.fail(kOverBudget);
        marks_.push_back(place);
      }
      word = member.u16At(normal ? q - 1 : q);
      if (member.failed()) return false;
    }
    for (uint64_t place : marks_) {
      ends_.emplace(place, word);
      marked_[place / 64] |= uint64_t{1} << (place % 64);
    }
    *index = word;
    return true;
  }

 private:
  static constexpr size_t kMarkEvery = 64;
  // A mark's map node and bucket with its place in the walk's list.
  static constexpr size_t kMarkBytes = 64;
  // Positions and normals walk the same places to different words.
  static uint64_t key(size_t q, bool normal) { return uint64_t{q} * 2 + (normal ? 1 : 0); }
  bool marked(uint64_t place) const { return !marked_.empty() && (marked_[place / 64] >> (place % 64) & 1); }
  bool makeRoomForMark() {
    if (marked_.empty()) {
      const size_t words = (2 * places_ + 63) / 64;
      if (!budget_.take(words, sizeof(uint64_t))) return false;
      charged_ += words * sizeof(uint64_t);
      marked_.assign(words, 0);
    }
    if (!budget_.take(1, kMarkBytes)) return false;
    charged_ += kMarkBytes;
    return true;
  }

  DecodeBudget& budget_;
  size_t places_;
  size_t charged_ = 0;
  std::vector<uint64_t> marked_;
  std::unordered_map<uint64_t, uint16_t> ends_;
  std::vector<uint64_t> marks_;
};

// Reads one corner at position p of the member, resolving the back references of both indices.
// A reference of length 0 would name the corner itself and is refused; every other hop moves back,
// so the walk ends.
bool decodeFfmCorner(ByteReader& member, size_t p, CornerChains& chains, FfmCorner* corner) {
  uint16_t position = member.u16At(p);
  uint16_t normal = member.u16At(p + 2);
  uint16_t u = member.u16At(p + 4);
  uint16_t v = member.u16At(p + 6);
  if (member.failed()) return false;
  corner->u = static_cast<double>(fixed16ToFloat(u));
  corner->v = static_cast<double>(fixed16ToFloat(v));

  // Reads at absolute offsets leave the position alone; moving it to the corner keeps its offset
  // for a refusal.
  member.seek(p);
  if (!chains.resolve(member, p, position, false, &position) ||
      !chains.resolve(member, p, normal, true, &normal))
    return false;
  corner->position = position;
  corner->normal = normal;
  return true;
}

bool readTriangleList(FfmParseState& state, size_t start, CornerChains& chains, FfmStripGroup& group) {
  if (!tableFits(state, start, static_cast<uint64_t>(group.count), 24, "triangle list outside the member"))
    return false;
  if (!charge(state, static_cast<uint64_t>(group.count), sizeof(FfmStripPacket) + 3 * sizeof(FfmCorner),
              start))
    return false;
  ByteReader member = memberReader(state);
  group.packets.reset(group.count);
  for (int32_t t = 0; t < group.count; ++t) {
    FfmStripPacket& packet = group.packets[t];
    packet.stripCount = 3;
    packet.corners.reset(1);
    packet.corners[0].reset(3);
    for (int32_t c = 0; c < 3; ++c)
      if (!decodeFfmCorner(member, start + 24 * static_cast<size_t>(t) + 8 * c, chains,
                           &packet.corners[0][c]))
        return fail(state, member);
  }
  return true;
}

bool readStripPackets(FfmParseState& state, size_t start, CornerChains& chains, FfmStripGroup& group) {
  // A packet spans at least 16 bytes (one of size 0 would be read again and again) and the last
  // holds at least its 4-byte head, which bounds the count by the member.
  if (group.count > 0 && !tableFits(state, start, 1, 16 * (static_cast<uint64_t>(group.count) - 1) + 4,
                                    "strip packets outside the member"))
    return false;
  if (!charge(state, static_cast<uint64_t>(group.count), sizeof(FfmStripPacket), start)) return false;
  ByteReader member = memberReader(state);
  group.packets.reset(group.count);
  size_t p = start;
  for (int32_t i = 0; i < group.count; ++i) {
    FfmStripPacket& packet = group.packets[i];
    uint8_t units = member.u8At(p);
    uint8_t strips = member.u8At(p + 2);
    if (member.failed()) return fail(state, "strip packet outside the member", p);
    if (units == 0) return fail(state, "strip packet of size 0", p);
    if (!charge(state, strips, sizeof(int32_t) + sizeof(Array<FfmCorner>), p)) return false;
    packet.stripCount = strips;
    packet.stripLengths.reset(strips);
    packet.corners.reset(strips);
    size_t corner = p + ((4 + static_cast<size_t>(strips) + 7) & ~size_t{7});
    for (int32_t s = 0; s < strips; ++s) {
      uint8_t length = member.u8At(p + 4 + s);
      if (member.failed()) return fail(state, "strip packet outside the member", p);
      packet.stripLengths[s] = length;
      if (!charge(state, length, sizeof(FfmCorner), p)) return false;
      packet.corners[s].reset(length);
      for (int32_t c = 0; c < length; ++c, corner += 8)
        if (!decodeFfmCorner(member, corner, chains, &packet.corners[s][c])) return fail(state, member);
    }
    p += 16 * static_cast<size_t>(units);
  }
  return true;
}

bool readDefaults(FfmParseState& state, size_t at, int32_t count, Array<FfmVertexDefault>& defaults,
                  const char* what) {
  if (!tableFits(state, at, static_cast<uint64_t>(count), 6, what)) return false;
  if (!charge(state, static_cast<uint64_t>(count), sizeof(FfmVertexDefault), at)) return false;
  ByteReader r = readerAt(state, at);
  defaults.reset(count);
  for (FfmVertexDefault& d : defaults) {
    d.x = r.i16();
    d.y = r.i16();
    d.z = r.i16();
  }
  return r.ok() || fail(state, r);
}

bool readPart(FfmParseState& state, size_t M, ByteReader& record, CornerChains& chains, FfmPart& part) {
  part.defaultBone = record.u16();
  record.skip(2);
  part.positionSlotCount = record.u16();
  part.stripGroupCount = record.u16();
  part.defaultPositionOffset = record.i32();
  part.defaultNormalOffset = record.i32();
  part.stripGroupOffset = record.i32();
  record.skip(2);
  part.normalSlotCount = record.u16();
  record.skip(16);
  if (record.failed()) return fail(state, record);

  const char* positionsOutside = "default positions outside the member";
  const char* normalsOutside = "default normals outside the member";
  const size_t start = record.pos() - 40;
  size_t at;
  if (!memberPosition(state, M, part.defaultPositionOffset, &at, positionsOutside, start + 8) ||
      !readDefaults(state, at, part.positionSlotCount, part.defaultPositions, positionsOutside))
    return false;
  if (!memberPosition(state, M, part.defaultNormalOffset, &at, normalsOutside, start + 12) ||
      !readDefaults(state, at, part.normalSlotCount, part.defaultNormals, normalsOutside))
    return false;

  const char* groupsOutside = "strip groups outside the member";
  if (!memberPosition(state, M, part.stripGroupOffset, &at, groupsOutside, start + 16) ||
      !tableFits(state, at, part.stripGroupCount, 12, groupsOutside) ||
      !charge(state, part.stripGroupCount, sizeof(FfmStripGroup), at))
    return false;
  ByteReader groups = readerAt(state, at);
  part.stripGroups.reset(part.stripGroupCount);
  for (FfmStripGroup& group : part.stripGroups) {
    group.flags = groups.u8();
    groups.skip(1);
    group.textureIndex = groups.u8();
    groups.skip(1);
    int32_t count = groups.i32();
    group.dataOffset = groups.i32();
    if (groups.failed()) return fail(state, groups);
    group.twoSided = (group.flags >> 2) & 1;
    group.materialFlag = (group.flags >> 3) & 1;
    group.count = group.kind() == 2 ? count / 3 : count;
    if (group.kind() != 2 && group.kind() != 3) continue;
    const size_t entry = groups.pos() - 12;
    if (group.count < 0) return fail(state, "negative strip group count", entry + 4);
    if (!memberPosition(state, M, group.dataOffset, &at, "strip group data outside the member", entry + 8))
      return false;
    bool ok = group.kind() == 2 ? readTriangleList(state, at, chains, group)
                                : readStripPackets(state, at, chains, group);
    if (!ok) return false;
  }
  return true;
}

void setInfluence(FfxVertexSlot& s, int32_t k, int16_t x, int16_t y, int16_t z, int32_t bone, double weight) {
  s.x[k] = x;
  s.y[k] = y;
  s.z[k] = z;
  s.bone[k] = bone;
  s.weight[k] = weight;
}

constexpr const char* kMissingSlot = "packet names a missing slot";
constexpr const char* kPacketOutside = "vertex packet runs past the member";

// The room of the slot a record names; null, failing the reader, when the part has no such slot or
// the budget cannot hold its room.
FfxVertexSlot* roomFor(ByteReader& r, FfxWorkSlots& slots, int32_t index) {
  if (index < 0 || index >= slots.count()) {
    r.fail(kMissingSlot);
    return nullptr;
  }
  FfxVertexSlot* s = slots.fill(index);
  if (!s) r.fail(kOverBudget);
  return s;
}

// Writes influence 0 and makes it the only one. The reader stands after the record.
bool replaceInfluence(ByteReader& r, FfxWorkSlots& slots, int32_t index, int16_t x, int16_t y, int16_t z,
                      int32_t bone, double weight) {
  FfxVertexSlot* s = roomFor(r, slots, index);
  if (!s) return false;
  setInfluence(*s, 0, x, y, z, bone, weight);
  s->count = 1;
  return true;
}

bool appendInfluence(ByteReader& r, FfxWorkSlots& slots, int32_t index, int16_t x, int16_t y, int16_t z,
                     int32_t bone, double weight) {
  FfxVertexSlot* s = roomFor(r, slots, index);
  if (!s) return false;
  if (s->count >= kFfxMaxInfluences) return r.fail("slot takes more than 50 influences");
  setInfluence(*s, s->count, x, y, z, bone, weight);
  ++s->count;
  return true;
}

bool readSingles(ByteReader& r, int32_t bone, FfxWorkSlots& slots) {
  uint16_t count = r.u16();
  r.skip(2);
  if (!r.requireCount(count, 8, kPacketOutside)) return false;
  for (uint16_t i = 0; i < count; ++i) {
    int16_t x = r.i16(), y = r.i16(), z = r.i16();
    uint16_t slot = r.u16();
    if (!replaceInfluence(r, slots, slot, x, y, z, bone, 10000.0)) return false;
  }
  return r.ok();
}

// The two run lists of a variant 0 packet; `append` adds each record as a further influence,
// otherwise it replaces the slot's influences.
bool readRunLists(ByteReader& r, int32_t bone, FfxWorkSlots& slots, bool append) {
  for (int list = 0; list < 2; ++list) {
    for (;;) {
      uint16_t n = r.u16();
      uint16_t base = r.u16();
      if (r.failed()) return false;
      if (n == 0 || n == 0xFFFF) break;
      if (!r.requireCount(n, 8, kPacketOutside)) return false;
      for (uint16_t i = 0; i < n; ++i) {
        int16_t x = r.i16(), y = r.i16(), z = r.i16();
        uint8_t weight = r.u8();
        uint8_t low = r.u8();
        auto index = static_cast<int16_t>(static_cast<uint16_t>(base * 256 + low));
        double w = weight * 10000.0 / 255.0;
        if (!(append ? appendInfluence(r, slots, index, x, y, z, bone, w)
                     : replaceInfluence(r, slots, index, x, y, z, bone, w)))
          return false;
      }
    }
  }
  return r.ok();
}

// The two lists of any other variant: the first replaces, the second appends; weights as stored.
bool readLists(ByteReader& r, int32_t bone, FfxWorkSlots& slots, bool weightFirst) {
  for (int list = 0; list < 2; ++list) {
    uint16_t count = r.u16();
    if (!r.requireCount(count, 10, kPacketOutside)) return false;
    for (uint16_t i = 0; i < count; ++i) {
      int16_t x = r.i16(), y = r.i16(), z = r.i16();
      uint16_t a = r.u16(), b = r.u16();
      uint16_t slot = weightFirst ? b : a;
      double weight = weightFirst ? a : b;
      if (!(list == 0 ? replaceInfluence(r, slots, slot, x, y, z, bone, weight)
                      : appendInfluence(r, slots, slot, x, y, z, bone, weight)))
        return false;
    }
  }
  return r.ok();
}

struct UnpackEntry {
  uint16_t bone = 0;
  uint16_t variant = 0;
  size_t packet = 0;  // distance from the member start
};

// An unpack table's entries grouped by the part they fill, each part's in table order: the entries
// of part k are [first[k], first[k + 1]). Packets of different parts fill different slots, so a part
// at a time gives what the table in its own order gives.
struct UnpackPlan {
  Array<UnpackEntry> entries;
  Array<int32_t> first;
};

bool planUnpackTable(FfmParseState& state, size_t M, int32_t tableOffset, size_t field, UnpackPlan& plan) {
  const char* outside = "unpack table outside the member";
  size_t at;
  if (!memberPosition(state, M, tableOffset, &at, outside, field) ||
      !tableFits(state, at, state.unpackEntryCount, 12, outside) ||
      !charge(state, state.unpackEntryCount, 2 * sizeof(UnpackEntry) + sizeof(uint16_t), at) ||
      !charge(state, static_cast<uint64_t>(state.partCount) + 1, 2 * sizeof(int32_t), at))
    return false;
  ByteReader table = readerAt(state, at);
  Array<UnpackEntry> read(state.unpackEntryCount);
  Array<uint16_t> parts(state.unpackEntryCount);
  plan.first.reset(state.partCount + 1);
  for (int32_t e = 0; e < state.unpackEntryCount; ++e) {
    uint16_t bone = table.u16();
    uint16_t partIndex = table.u16();
    table.skip(2);
    uint16_t variant = table.u16();
    int32_t offset = table.i32();
    const size_t entry = table.pos() - 12;
    if (table.failed()) return fail(state, table);
    if (partIndex >= state.partCount) return fail(state, "unpack entry names a missing part", entry + 2);
    if (bone >= state.boneCount) return fail(state, "unpack entry names a missing bone", entry);
    size_t packetAt;
    if (!memberPosition(state, M, offset, &packetAt, "vertex packet outside the member", entry + 8))
      return false;
    read[e] = {bone, variant, packetAt};
    parts[e] = partIndex;
    ++plan.first[partIndex + 1];
  }
  for (int32_t k = 0; k < state.partCount; ++k) plan.first[k + 1] += plan.first[k];
  plan.entries.reset(state.unpackEntryCount);
  Array<int32_t> next(state.partCount);
  for (int32_t e = 0; e < state.unpackEntryCount; ++e)
    plan.entries[plan.first[parts[e]] + next[parts[e]]++] = read[e];
  return true;
}

// Fills the work slots of part k from its entries of the plan.
bool unpackPart(FfmParseState& state, const UnpackPlan& plan, int32_t k, FfxWorkSlots& slots, bool normals) {
  for (int32_t e = plan.first[k]; e < plan.first[k + 1]; ++e) {
    const UnpackEntry& entry = plan.entries[e];
    ByteReader packet = readerAt(state, entry.packet);
    bool ok;
    if (normals)
      ok = entry.variant == 0 ? unpackFfxNormalRuns(packet, entry.bone, slots)
                              : unpackFfxNormalLists(packet, entry.bone, slots);
    else
      ok = entry.variant == 0 ? unpackFfxPositionRuns(packet, entry.bone, slots)
                              : unpackFfxPositionLists(packet, entry.bone, slots);
    if (!ok) return fail(state, packet);
  }
  return true;
}

// Keeps what the part's filled slots hold, slot after slot: a slot no packet named takes its
// default, one whole influence of the part's default bone. `record` is where the part's record
// lies, for a refusal.
bool keepInfluences(FfmParseState& state, FfmPart& part, bool normals, size_t record) {
  const FfxWorkSlots& slots = state.workSlots;
  const Array<FfmVertexDefault>& defaults = normals ? part.defaultNormals : part.defaultPositions;
  FfxSlotInfluences& out = normals ? part.normalSlots : part.positionSlots;
  const auto n = static_cast<size_t>(slots.count());
  size_t total = 0;
  bool defaulted = false;
  for (int32_t i = 0; i < slots.count(); ++i) {
    const FfxVertexSlot* s = slots.filled(i);
    total += s ? static_cast<size_t>(s->count) : 1;
    defaulted = defaulted || !s;
  }
  if (defaulted && part.defaultBone >= state.boneCount)
    return fail(state, "default bone outside the skeleton", record);
  if (!charge(state, n + 1, sizeof(int32_t), record) || !charge(state, total, sizeof(FfxInfluence), record))
    return false;
  out.first.reset(static_cast<int32_t>(n + 1));
  out.influences.reset(static_cast<int32_t>(total));
  int32_t next = 0;
  for (size_t i = 0; i < n; ++i) {
    out.first[i] = next;
    if (const FfxVertexSlot* s = slots.filled(static_cast<int32_t>(i))) {
      for (int32_t k = 0; k < s->count; ++k)
        out.influences[next++] = {s->x[k], s->y[k], s->z[k], s->bone[k], s->weight[k]};
    } else {
      out.influences[next++] = {defaults[i].x, defaults[i].y, defaults[i].z, part.defaultBone, 10000.0};
    }
  }
  out.first[n] = next;
  return true;
}

// Gives every position slot and then every normal slot of every part its influences: the part's
// packets, then the default fill, each part in turn in the one set of work slots.
bool fillPartSlots(FfmParseState& state, size_t M, size_t partTable) {
  UnpackPlan positions, normals;
  if (!planUnpackTable(state, M, state.positionUnpackOffset, M + 0x14, positions) ||
      !planUnpackTable(state, M, state.normalUnpackOffset, M + 0x24, normals))
    return false;
  int32_t largest = 0;
  for (const FfmPart& part : state.parts)
    largest = std::max({largest, part.positionSlotCount, part.normalSlotCount});
  if (!state.workSlots.reserve(largest, *state.budget)) return fail(state, kOverBudget, partTable);

  for (int32_t k = 0; k < state.partCount; ++k) {
    FfmPart& part = state.parts[k];
    const size_t record = partTable + 40 * static_cast<size_t>(k);
    for (bool normal : {false, true}) {
      state.workSlots.start(normal ? part.normalSlotCount : part.positionSlotCount);
      if (!unpackPart(state, normal ? normals : positions, k, state.workSlots, normal) ||
          !keepInfluences(state, part, normal, record))
        return false;
    }
  }
  return true;
}

void storeCorners(FfmTriangle& t, const FfmCorner& a, const FfmCorner& b, const FfmCorner& c) {
  const FfmCorner* corners[3] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) {
    t.positions[i] = corners[i]->position;
    t.normals[i] = corners[i]->normal;
    t.u[i] = corners[i]->u;
    t.v[i] = corners[i]->v;
  }
}
}  // namespace

FfmParseState* parseFfm(const uint8_t* data, int32_t size, FfmParseState* state, FfmClutReorder reorder,
                        FfmGrouping grouping) {
  state->data = data;
  state->size = size < 0 ? 0 : size;
  ByteReader r = memberReader(*state);
  for (int32_t& word : state->header) word = r.i32();
  if (r.failed()) {
    fail(*state, "member shorter than its header", 0);
    return nullptr;
  }
  if (!parseFfmModel(state, grouping) || !parseFfmTextures(state, reorder)) return nullptr;
  return state;
}

bool parseFfmModel(FfmParseState* state, FfmGrouping grouping) {
  size_t M;
  if (!memberPosition(*state, 0, state->header[4], &M, "model section outside the member", 16)) return false;
  state->modelOffset = static_cast<int32_t>(M);
  ByteReader head = readerAt(*state, M, 0x28);
  head.skip(6);
  state->partCount = head.u16();
  state->unpackEntryCount = head.u16();
  state->boneCount = head.u16();
  head.skip(4);
  state->partTableOffset = head.i32();
  state->positionUnpackOffset = head.i32();
  head.skip(4);
  state->boneTableOffset = head.i32();
  head.skip(4);
  state->normalUnpackOffset = head.i32();
  if (head.failed()) return fail(*state, "model section header outside the member", M);

  const char* bonesOutside = "bone table outside the member";
  size_t at;
  if (!memberPosition(*state, M, state->boneTableOffset, &at, bonesOutside, M + 0x1C) ||
      !tableFits(*state, at, state->boneCount, 20, bonesOutside) ||
      !charge(*state, state->boneCount, sizeof(FfmBone), at))
    return false;
  ByteReader bones = readerAt(*state, at);
  state->bones.reset(state->boneCount);
  for (FfmBone& bone : state->bones) {
    bone.parent = bones.u16();
    for (float& r : bone.rotation) r = static_cast<float>(bones.i16() / 100.0 * kDegreesToRadians);
    for (float& t : bone.translation) t = bones.i16();
    for (float& s : bone.scale) s = static_cast<float>(bones.u16() * 0.000244140625);
  }
  if (bones.failed()) return fail(*state, bones);
  // Every bone but the root must name a bone of the model; the root's parent is replaced later.
  for (int32_t i = 1; i < state->boneCount; ++i)
    if (state->bones[i].parent >= state->boneCount)
      return fail(*state, "bone parent outside the skeleton", at + 20 * static_cast<size_t>(i));

  const char* partsOutside = "part table outside the member";
  if (!memberPosition(*state, M, state->partTableOffset, &at, partsOutside, M + 0x10) ||
      !tableFits(*state, at, state->partCount, 40, partsOutside) ||
      !charge(*state, state->partCount, sizeof(FfmPart), at))
    return false;
  const size_t partTable = at;
  ByteReader parts = readerAt(*state, at);
  state->parts.reset(state->partCount);
  {
    CornerChains chains(*state->budget, static_cast<size_t>(state->size));
    for (FfmPart& part : state->parts)
      if (!readPart(*state, M, parts, chains, part)) return false;
  }

  if (!fillPartSlots(*state, M, partTable)) return false;

  int64_t first = 0;
  for (int32_t k = 0; k < state->partCount; ++k) {
    FfmPart& part = state->parts[k];
    size_t record = partTable + 40 * static_cast<size_t>(k);
    int32_t n = countFfxTriangles(part);
    if (n < 0 || first + n > INT32_MAX) return fail(*state, "more triangles than a model holds", record);
    if (!charge(*state, static_cast<uint64_t>(n), sizeof(FfmTriangle), record)) return false;
    part.triangleCount = n;
    part.triangles.reset(n);
    buildFfxTriangles(part, static_cast<int32_t>(first), grouping);
    first += n;
    // Corners index the part's slots, which become its skinned vertices.
    for (const FfmTriangle& t : part.triangles)
      for (int c = 0; c < 3; ++c) {
        if (t.positions[c] >= part.positionSlotCount)
          return fail(*state, "corner names a missing position slot", record);
        if (t.normals[c] >= part.normalSlotCount)
          return fail(*state, "corner names a missing normal slot", record);
      }
  }
  return true;
}

bool parseFfmTextures(FfmParseState* state, FfmClutReorder reorder) {
  if (!reorder) reorder = reorderClut;
  size_t T;
  if (!memberPosition(*state, 0, state->header[6], &T, "texture section outside the member", 24))
    return false;
  ByteReader head = readerAt(*state, T, 16);
  head.skip(4);
  state->textureRecordCount = head.i32();
  state->paletteCount = head.u16();
  head.skip(2);
  state->imageCount = head.i32();
  if (head.failed()) return fail(*state, "texture section header outside the member", T);
  if (state->textureRecordCount < 0 || state->imageCount < 0)
    return fail(*state, "negative texture or image count", T + 4);

  int64_t skipped = 36 + int64_t{16} * state->textureRecordCount + int64_t{8} * state->paletteCount;
  size_t cursor;
  if (!memberPosition(*state, static_cast<int64_t>(T), skipped, &cursor, "texture records outside the member",
                      T + 4))
    return false;
  // Each CLUT and each image's data sit 32 bytes past a point 96 beyond a multiple of 128.
  auto alignBlock = [](size_t p) { return p + ((96 + 128 - p % 128) % 128); };
  cursor = alignBlock(cursor);

  // Blocks are 1152 bytes apart and the last is 1056 long.
  if (state->paletteCount > 0 &&
      !tableFits(*state, cursor, 1, 1152 * static_cast<size_t>(state->paletteCount) - 96,
                 "palettes outside the member"))
    return false;
  if (!charge(*state, state->paletteCount, sizeof(FfmPalette), cursor)) return false;
  state->palettes.reset(state->paletteCount);
  for (int32_t i = 0; i < state->paletteCount; ++i) {
    ByteReader block = readerAt(*state, cursor, 32 + 1024);
    block.skip(32);
    std::span<const uint8_t> clut = block.take(1024);
    if (block.failed()) return fail(*state, "palettes outside the member", cursor);
    reorder(state->palettes[i].bytes, clut.data());
    cursor += 32 + 1024 + (i + 1 < state->paletteCount ? 96 : 0);
  }

  if (!tableFits(*state, cursor, static_cast<uint64_t>(state->imageCount), 16,
                 "image headers outside the member") ||
      !charge(*state, static_cast<uint64_t>(state->imageCount), sizeof(FfmImage), cursor))
    return false;
  ByteReader headers = readerAt(*state, cursor);
  state->images.reset(state->imageCount);
  size_t data = cursor;
  for (FfmImage& image : state->images) {
    headers.skip(8);
    image.width = headers.i16();
    image.height = headers.i16();
    headers.skip(4);
    if (headers.failed()) return fail(*state, headers);
    if (image.width < 0 || image.height < 0) return fail(*state, "negative image size", headers.pos() - 8);
    size_t bytes = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    data = alignBlock(data) + 32;
    ByteReader pixels = readerAt(*state, data, bytes);
    std::span<const uint8_t> indices = pixels.take(bytes);
    if (pixels.failed()) return fail(*state, "image data outside the member", data);
    image.indices = indices;
    data += bytes;
  }

  if (!tableFits(*state, T + 32, static_cast<uint64_t>(state->textureRecordCount), 16,
                 "texture records outside the member") ||
      !charge(*state, static_cast<uint64_t>(state->textureRecordCount), sizeof(FfmTexture), T + 32))
    return false;
  ByteReader records = readerAt(*state, T + 32);
  state->textures.reset(state->textureRecordCount);
  // Every record is checked, and the texels of all of them charged, before any is converted:
  // records may share one image, so they can ask for far more than the member holds.
  uint64_t texelBytes = 0;
  for (FfmTexture& texture : state->textures) {
    const size_t record = records.pos();
    records.skip(4);
    texture.imageIndex = records.u8();
    texture.paletteIndex = records.u8();
    records.skip(2);
    texture.width = records.u16();
    texture.height = records.u16();
    records.skip(4);
    if (records.failed()) return fail(*state, records);
    if (texture.imageIndex >= state->imageCount)
      return fail(*state, "texture names a missing image", record + 4);
    if (texture.paletteIndex >= state->paletteCount)
      return fail(*state, "texture names a missing palette", record + 5);
    const FfmImage& image = state->images[texture.imageIndex];
    size_t texels = static_cast<size_t>(texture.width) * static_cast<size_t>(texture.height);
    // A record never takes more texels than its image holds; one that takes fewer converts only
    // the image's first texels.
    if (texels > image.indices.size()) return fail(*state, "texture larger than its image", record + 8);
    texelBytes += 4 * uint64_t{texels};
  }
  if (!charge(*state, texelBytes, 1, T + 32)) return false;
  for (FfmTexture& texture : state->textures) {
    const FfmImage& image = state->images[texture.imageIndex];
    const size_t texels = static_cast<size_t>(texture.width) * static_cast<size_t>(texture.height);
    texture.pixels = Array<uint8_t>::uninitialised(static_cast<int32_t>(texels * 4));
    expandPaletteIndices({image.indices.data(), texels}, state->palettes[texture.paletteIndex].bytes,
                         texture.pixels.data());
  }
  return true;
}

void freeFfmParseState(FfmParseState* state) {
  state->workSlots.clear();
  state->palettes.clear();
  state->images.clear();
  state->textures.clear();
  state->bones.clear();
  state->parts.clear();
}

bool FfxWorkSlots::reserve(int32_t largest, DecodeBudget& budget) {
  budget_ = &budget;
  if (largest <= room_.count()) return true;
  const int32_t blocks = (largest + kRoomsPerBlock - 1) / kRoomsPerBlock;
  if (!budget.take(static_cast<uint64_t>(largest), sizeof(int32_t)) ||
      !budget.take(static_cast<uint64_t>(blocks), sizeof(Array<FfxVertexSlot>)))
    return false;
  room_.reset(largest);
  Array<Array<FfxVertexSlot>> more(blocks);
  for (int32_t b = 0; b < blocks_.count(); ++b)
    more[static_cast<size_t>(b)] = std::move(blocks_[static_cast<size_t>(b)]);
  blocks_ = std::move(more);
  return true;
}

void FfxWorkSlots::start(int32_t count) {
  count_ = std::min(std::max(count, 0), room_.count());
  used_ = 0;
  std::fill(room_.begin(), room_.begin() + count_, -1);
}

FfxVertexSlot* FfxWorkSlots::fill(int32_t index) {
  int32_t& room = room_[static_cast<size_t>(index)];
  if (room >= 0) return &roomAt(room);
  Array<FfxVertexSlot>& block = blocks_[static_cast<size_t>(used_ / kRoomsPerBlock)];
  if (block.empty()) {
    // The room's influences are written before they are read: only its count needs setting.
    if (!budget_->take(kRoomsPerBlock, sizeof(FfxVertexSlot))) return nullptr;
    block = Array<FfxVertexSlot>::uninitialised(kRoomsPerBlock);
  }
  room = used_++;
  FfxVertexSlot& s = roomAt(room);
  s.count = 0;
  return &s;
}

void FfxWorkSlots::clear() {
  room_.clear();
  blocks_.clear();
  count_ = used_ = 0;
}

bool unpackFfxPositionRuns(ByteReader& packet, int32_t bone, FfxWorkSlots& slots) {
  return readSingles(packet, bone, slots) && readRunLists(packet, bone, slots, true);
}

bool unpackFfxNormalRuns(ByteReader& packet, int32_t bone, FfxWorkSlots& slots) {
  return readSingles(packet, bone, slots) && readRunLists(packet, bone, slots, false);
}

bool unpackFfxPositionLists(ByteReader& packet, int32_t bone, FfxWorkSlots& slots) {
  return readSingles(packet, bone, slots) && readLists(packet, bone, slots, false);
}

bool unpackFfxNormalLists(ByteReader& packet, int32_t bone, FfxWorkSlots& slots) {
  return readSingles(packet, bone, slots) && readLists(packet, bone, slots, true);
}

FfxSlotStreamCounts countFfxSlotStreams(const FfxSlotInfluences& slots) {
  FfxSlotStreamCounts counts;
  for (int32_t n = 0; n < slots.count(); ++n) {
    auto influences = static_cast<int32_t>(slots.slot(n).size());
    if (influences == 1) {
      ++counts.singles;
    } else {
      ++counts.groups;
      counts.terms += influences;
    }
  }
  return counts;
}

bool chargeFfxScene(FfmParseState& state, const FfxSceneSizes& sizes) {
  uint64_t batches = 0, singles = 0, groups = 0, terms = 0, triangles = 0;
  for (const FfmPart& part : state.parts) {
    batches +=
        static_cast<uint64_t>(sizes.batchPerStripGroup ? part.stripGroupCount : part.materialGroupCount);
    triangles += static_cast<uint64_t>(part.triangleCount);
    for (const FfxSlotInfluences* slots : {&part.positionSlots, &part.normalSlots}) {
      const FfxSlotStreamCounts counts = countFfxSlotStreams(*slots);
      singles += static_cast<uint64_t>(counts.singles);
      groups += static_cast<uint64_t>(counts.groups);
      terms += static_cast<uint64_t>(counts.terms);
    }
  }
  const bool fits =
      charge(state, static_cast<uint64_t>(state.partCount), sizes.mesh, state.modelOffset) &&
      charge(state, static_cast<uint64_t>(state.boneCount), sizes.bone, state.modelOffset) &&
      charge(state, static_cast<uint64_t>(state.textures.count()), sizes.texture, state.modelOffset) &&
      charge(state, batches, sizes.batch, state.modelOffset) &&
      charge(state, singles, sizes.single, state.modelOffset) &&
      charge(state, groups, sizes.group, state.modelOffset) &&
      charge(state, terms, sizes.term, state.modelOffset) &&
      charge(state, triangles, sizes.triangle, state.modelOffset);
  return fits;
}

int32_t countFfxTriangles(const FfmPart& part) {
  int64_t n = 0;
  for (const FfmStripGroup& group : part.stripGroups) {
    if (group.kind() == 2) {
      n += group.packets.count();
    } else if (group.kind() == 3) {
      for (const FfmStripPacket& packet : group.packets)
        for (int32_t length : packet.stripLengths)
          if (length >= 3) n += length - 2;
    }
    if (n > INT32_MAX) return -1;
  }
  return static_cast<int32_t>(n);
}

void buildFfxTriangles(FfmPart& part, int32_t first, FfmGrouping grouping) {
  const bool materialGroups = grouping == FfmGrouping::kMaterialGroups;
  int32_t material = -1;
  int32_t next = 0;
  int32_t index = first;
  const FfmStripGroup* previous = nullptr;
  for (int32_t g = 0; g < part.stripGroups.count(); ++g) {
    const FfmStripGroup& group = part.stripGroups[g];
    bool same = previous && previous->textureIndex == group.textureIndex &&
                previous->twoSided == group.twoSided && previous->materialFlag == group.materialFlag;
    if (!same && materialGroups) ++material;
    previous = &group;
    auto emit = [&](const FfmCorner& a, const FfmCorner& b, const FfmCorner& c) {
      if (next >= part.triangles.count()) return;
      FfmTriangle& t = part.triangles[next++];
      t.stripGroup = g;
      t.materialGroup = materialGroups ? material : 0;
      t.index = index++;
      t.textureIndex = group.textureIndex;
      storeCorners(t, a, b, c);
    };
    if (group.kind() == 2) {
      for (const FfmStripPacket& packet : group.packets) {
        const Array<FfmCorner>& c = packet.corners[0];
        emit(c[2], c[1], c[0]);
      }
    } else if (group.kind() == 3) {
      for (const FfmStripPacket& packet : group.packets) {
        for (const Array<FfmCorner>& c : packet.corners) {
          for (int32_t t = 0; t + 2 < c.count(); ++t) {
            if (t % 2 == 0)
              emit(c[t], c[t + 1], c[t + 2]);
            else
              emit(c[t + 2], c[t + 1], c[t]);
          }
        }
      }
    }
  }
  part.materialGroupCount = materialGroups ? material + 1 : 0;
}
