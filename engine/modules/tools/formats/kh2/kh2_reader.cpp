/*
 * Decodes a model archive into a Scene holding its bones, one Shape of one Mesh, and its textures.
 * All stages share one Kh2ReaderState, which carries the reader, the budget, the Scene and the
 * counters. loadKh2Scene finds the bone and mesh headers and runs the stages in order:
 * readKh2Bones first, since packets check their bone slots against the skeleton; then
 * buildKh2Meshes, which reads every part's tag list into packets, counts and dedupes vertices per
 * bone, and writes positions and strip triangles; then readKh2Textures; and checkTextureIndices
 * last, since it needs the texture count. Each stage checks that its records lie in the file and
 * charges the budget before allocating.
 */
#include "formats/kh2/kh2_reader.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "formats/byte_reader.h"
#include "formats/math.h"
#include "formats/program_set.h"
#include "formats/ps2_texture.h"

namespace {

// A packet's bone-matrix tags fill at most this many slots; one more refuses the file.
constexpr int kMaxBoneSlots = 48;
constexpr uint32_t kBoneMatrixTag = 0x30000004;
constexpr uint32_t kClosingCode = 0x17;
constexpr uint8_t kPush = 0x10;
constexpr uint8_t kPushBackward = 0x20;
constexpr uint8_t kPushForward = 0x30;

// One packet of a part: where its strip blocks lie in the file, its positions with the bone each
// is bound to, and, for a weighted packet, its influence groups. indexMap then gives the Mesh
// vertex for each output vertex that a strip index names.
struct Kh2Packet {
  int32_t dataOffset = 0;  // from the packet's first tag, relative to the mesh header
  // Bone indices in the order their tags appear; slot k's bone is given to the k-th run of
  // positions in the skin block.
  int32_t slots[kMaxBoneSlots] = {};
  int slotCount = 0;
  bool weighted = false;
  size_t uvAt = 0, indexAt = 0, flagAt = 0;
  uint32_t uvCount = 0, indexCount = 0, flagCount = 0;
  std::vector<Vec4> positions;  // rigid packets store w = 1
  std::vector<int32_t> positionBone;
  std::vector<uint32_t> groupSizes;
  std::vector<uint32_t> groupIndices;  // every entry's position indices, group 0's entries first
  // The position count for a rigid packet, or the sum of groupSizes for a weighted one; strip
  // indices must be below it.
  size_t outputCount = 0;
  std::vector<int32_t> indexMap;  // output vertex -> Mesh vertex
};

// A part record's texture slot settings and its packets; each part becomes one batch of the Mesh.
struct Kh2Part {
  bool secondPass = false;
  int32_t textureIndex = 0;
  std::vector<Kh2Packet> packets;
};

// A vertex on one bone, kept so that a later position on that bone with the same x, y and z reuses
// it.
struct Kh2RigidEntry {
  int32_t vertex;
  float x, y, z;
};

// An influence group still to be written: termCount is its group number plus one, and its terms
// are read from packet starting at firstIndex.
struct Kh2GroupEntry {
  int32_t vertex;
  int32_t termCount;
  const Kh2Packet* packet;  // entries are made only once every packet has been read
  size_t firstIndex;        // into packet->groupIndices
};

struct Kh2StripCorner {
  int32_t vertex = 0;
  float u = 0.0f;
  float v = 0.0f;
};

struct Kh2ReaderState {
  Kh2ReaderState(std::span<const uint8_t> bytes, DecodeBudget& loadBudget)
      : image(bytes), budget(loadBudget) {}

  ByteReader image;
  DecodeBudget& budget;  // the load's
  std::unique_ptr<Scene> scene;
  Kh2StripCorner window[3];  // oldest, middle, newest; carried across packets and parts
  std::vector<Kh2Part> parts;
  // Per-bone counts from the counting pass, used to charge and reserve before any vertex is made.
  // rigid and groups hold the entries, filed under a bone, in the order they are made.
  std::vector<size_t> rigidCount, groupCount;
  std::vector<std::vector<Kh2RigidEntry>> rigid;
  std::vector<std::vector<Kh2GroupEntry>> groups;
  // The next Mesh vertex number, shared by rigid and weighted entries so that every vertex gets a
  // number of its own.
  int64_t vertexCounter = 0;
  // Weighted terms taken so far; this becomes the weighted position count.
  int64_t termCounter = 0;
  size_t termTotal = 0;  // the weighted terms the entries counted will take
  // Set by loadKh2Scene from the model entry before any stage runs.
  size_t boneHeader = 0;
  size_t meshHeader = 0;
  ReadError failure;
};

bool reject(Kh2ReaderState& s, const char* why, size_t where) {
  return refuse(&s.failure, why, where);
}

// Charges count elements of elementSize bytes before they are allocated; `where` is the field that
// asked for them.
bool charge(Kh2ReaderState& s, uint64_t count, size_t elementSize, size_t where) {
  // When the budget refuses, the failure is left in the state.
  return s.budget.take(count, elementSize) || reject(s, kOverBudget, where);
}

// Makes room for n elements in a block that is used again from texture to texture, charging only
// what it grows by.
template <class T>
bool reserveScratch(Kh2ReaderState& s, std::vector<T>& block, size_t n, size_t where) {
  // The budget pays only for growth: with capacity 1000 and n = 4096, 3096 elements are charged,
  // and readKh2Textures gives the capacity back at the end.
  if (n <= block.capacity()) return true;
  if (!charge(s, n - block.capacity(), sizeof(T), where)) return false;
  block.reserve(n);
  return true;
}

bool need(Kh2ReaderState& s, size_t offset, size_t n, const char* why) {
  return s.image.inRange(offset, n) || reject(s, why, offset);
}

bool needRecords(Kh2ReaderState& s, size_t offset, uint64_t count, size_t size, const char* why) {
  size_t total;
  // A product that overflows size_t is treated as lying outside the file.
  if (count > SIZE_MAX || !checkedMul(static_cast<size_t>(count), size, &total))
    return reject(s, why, offset);
  return need(s, offset, total, why);
}

// base + relative as a file offset; it must lie inside the file (its end counts as inside).
bool resolve(Kh2ReaderState& s, size_t base, int64_t relative, size_t* out, const char* why) {
  // Signed arithmetic lets a negative relative offset be caught instead of wrapping.
  int64_t v = static_cast<int64_t>(base) + relative;
  if (v < 0 || static_cast<uint64_t>(v) > s.image.size()) return reject(s, why, base);
  *out = static_cast<size_t>(v);
  return true;
}

size_t roundUp16(size_t v) {
  // For example, 20 rounds to 32 and 32 stays 32.
  return (v + 15) & ~size_t{15};
}

// Moves to the next 0x01 0x01 pair at or after pos; the block's element count is byte 6 of its
// 8-byte head and its elements follow. pos ends after the elements.
bool findBlock(Kh2ReaderState& s, size_t& pos, size_t elementSize, size_t* elements, uint32_t* count) {
  size_t i = pos;
  for (;;) {
    // Scanning stops when fewer than two bytes remain.
    if (!s.image.inRange(i, 2)) return reject(s, "packet block missing", pos);
    if (s.image.u8At(i) == 1 && s.image.u8At(i + 1) == 1) break;
    ++i;
  }
  if (!need(s, i, 8, "packet block outside the file")) return false;
  *count = s.image.u8At(i + 6);
  *elements = i + 8;
  if (!needRecords(s, *elements, *count, elementSize, "packet block outside the file")) return false;
  // With the pair at 0x100, 5 elements of 4 bytes start at 0x108 and pos ends at 0x11C. An element
  // size of 0 leaves pos just past the head, as for the skin block.
  pos = *elements + *count * elementSize;
  return true;
}

bool decodeKh2Packet(Kh2ReaderState& s, Kh2Packet& packet) {
  size_t start;
  if (!resolve(s, s.meshHeader, packet.dataOffset, &start, "packet outside the file")) return false;
  if (!need(s, start, 8, "packet header outside the file")) return false;
  // The header's length in 16-byte units, taken from byte 6 of its 8-byte head; the extra-block
  // flag and the group count are read at 40 and 48 from its start.
  uint32_t h = s.image.u8At(start + 6);
  // The influence-group count and the extra-block flag sit in the header's third unit, and the
  // strips need the coordinate block that only a header of 4 units or more announces.
  if (h < 4) return reject(s, "packet header shorter than 4 units", start);
  if (!need(s, start, 8 + 16 * h, "packet header outside the file")) return false;
  int32_t extra = s.image.i32At(start + 40);
  int32_t g = s.image.i32At(start + 48);
  if (g < 0) return reject(s, "negative influence-group count", start + 48);
  // Any influence group makes the packet weighted: its positions then carry a fourth float, and
  // its vertices come from the groups.
  packet.weighted = g != 0;

  size_t pos = start + 8 + 16 * h;
  size_t at;
  uint32_t n;
  // The blocks follow the header in this order, and each search starts where the last block ended,
  // so they must be sought in order even when their contents go unused.
  if (!findBlock(s, pos, 4, &packet.uvAt, &packet.uvCount)) return false;
  if (!findBlock(s, pos, 1, &packet.indexAt, &packet.indexCount)) return false;
  if (!findBlock(s, pos, 1, &packet.flagAt, &packet.flagCount)) return false;
  // These blocks are found only to step past them; their contents are not read.
  if (h == 4 && extra != 0 && !findBlock(s, pos, 4, &at, &n)) return false;
  if (h == 5 && (!findBlock(s, pos, 12, &at, &n) || !findBlock(s, pos, 1, &at, &n))) return false;
  size_t positionAt;
  uint32_t positionCount;
  size_t stride = packet.weighted ? 16 : 12;
  if (!findBlock(s, pos, stride, &positionAt, &positionCount)) return false;
  size_t skin;
  if (!findBlock(s, pos, 0, &skin, &n)) return false;

  // Each position, its bone and the Mesh vertex it becomes.
  if (!charge(s, positionCount, sizeof(Vec4) + 2 * sizeof(int32_t), positionAt)) return false;
  packet.positions.resize(positionCount);
  for (uint32_t p = 0; p < positionCount; ++p) {
    size_t q = positionAt + p * stride;
    Vec4& v = packet.positions[p];
    v = {s.image.f32At(q), s.image.f32At(q + 4), s.image.f32At(q + 8), 1.0f};
    if (packet.weighted) v.w = s.image.f32At(q + 12);
  }

  // Slot k binds the next run of positions to its bone; the runs must cover the positions exactly.
  if (!needRecords(s, skin, packet.slotCount, 4, "skin block outside the file")) return false;
  int32_t boneCount = s.scene->bones.count();
  packet.positionBone.assign(positionCount, 0);
  uint32_t assigned = 0;
  for (int k = 0; k < packet.slotCount; ++k) {
    uint32_t c = s.image.u32At(skin + 4 * k);
    // Comparing against what is left keeps assigned + c from overflowing.
    if (c > positionCount - assigned) return reject(s, "skin slot counts exceed the positions", skin + 4 * k);
    int32_t bone = packet.slots[k];
    // A slot with no positions is not checked against the skeleton.
    if (c && (bone < 0 || bone >= boneCount)) return reject(s, "bone slot outside the skeleton", start);
    std::fill_n(packet.positionBone.begin() + assigned, c, bone);
    assigned += c;
  }
  if (assigned != positionCount) return reject(s, "skin slot counts short of the positions", skin);

  if (!packet.weighted) {
    packet.outputCount = positionCount;
    return true;
  }
  // After the slot counts, padded to 16 bytes, come the g group sizes, padded again, and then the
  // groups, each padded in turn; group i holds i + 1 position indices per entry. Three slots with
  // sizes {4, 3} put the sizes at 16, group 0's 4 indices at 32 and group 1's 6 indices at 48.
  size_t off = roundUp16(4 * static_cast<size_t>(packet.slotCount));
  if (!needRecords(s, skin + off, static_cast<uint32_t>(g), 4, "influence groups outside the file") ||
      !charge(s, static_cast<uint32_t>(g), sizeof(uint32_t), skin + off))
    return false;
  packet.groupSizes.resize(static_cast<uint32_t>(g));
  for (uint32_t i = 0; i < static_cast<uint32_t>(g); ++i)
    packet.groupSizes[i] = s.image.u32At(skin + off + 4 * i);
  off = roundUp16(off + 4 * static_cast<size_t>(g));
  // Every group lies in the file before the entries' position indices, and the Mesh vertex of each
  // entry, are charged.
  size_t allTerms = 0, entries = 0;
  size_t group = off;
  // A first pass checks every group and totals its terms and entries, so nothing is charged or
  // read until the whole skin block is known to fit.
  for (uint32_t i = 0; i < static_cast<uint32_t>(g); ++i) {
    size_t terms;
    if (!checkedMul(packet.groupSizes[i], size_t{i} + 1, &terms))
      return reject(s, "influence groups outside the file", skin + group);
    if (!needRecords(s, skin + group, terms, 4, "influence groups outside the file")) return false;
    allTerms += terms;
    entries += packet.groupSizes[i];
    group = roundUp16(group + 4 * terms);
  }
  if (!charge(s, allTerms, sizeof(uint32_t), skin + off) || !charge(s, entries, sizeof(int32_t), skin + off))
    return false;
  packet.groupIndices.reserve(allTerms);
  for (uint32_t i = 0; i < static_cast<uint32_t>(g); ++i) {
    size_t terms;
    if (!checkedMul(packet.groupSizes[i], size_t{i} + 1, &terms))
      return reject(s, "influence groups outside the file", skin + off);
    if (!needRecords(s, skin + off, terms, 4, "influence groups outside the file")) return false;
    for (size_t t = 0; t < terms; ++t) {
      // Every index must name a position of this packet, so that positionBone and positions can
      // later be indexed with it.
      uint32_t p = s.image.u32At(skin + off + 4 * t);
      if (p >= positionCount) return reject(s, "influence entry beyond the positions", skin + off + 4 * t);
      packet.groupIndices.push_back(p);
    }
    packet.outputCount += packet.groupSizes[i];
    off = roundUp16(off + 4 * terms);
  }
  return true;
}

bool isPush(uint8_t flag) {
  // All three flags push a corner; only the backward and forward flags also close a triangle.
  return flag == kPush || flag == kPushBackward || flag == kPushForward;
}

// Every pushed strip element needs its coordinate and an output vertex.
bool checkStripIndices(Kh2ReaderState& s, const Kh2Packet& packet) {
  // The flags, index bytes and coordinates are read in step, so both other blocks must be at least
  // as long as the flag block.
  if (packet.uvCount < packet.flagCount || packet.indexCount < packet.flagCount)
    return reject(s, "strip longer than its index or coordinate block", packet.flagAt);
  for (uint32_t i = 0; i < packet.flagCount; ++i) {
    if (!isPush(s.image.u8At(packet.flagAt + i))) continue;
    if (s.image.u8At(packet.indexAt + i) >= packet.outputCount)
      return reject(s, "vertex index beyond the packet's vertices", packet.indexAt + i);
  }
  return true;
}

bool readKh2DmaChain(Kh2ReaderState& s, size_t record, Kh2Part& part) {
  // Record layout: a low nibble of 3 in byte 0 marks the second pass, the texture index is at 4,
  // the tag list's offset from the mesh header is at 16, and its tag count is at 24.
  part.secondPass = (s.image.u8At(record) & 0x0F) == 3;
  part.textureIndex = s.image.i32At(record + 4);
  size_t list;
  if (!resolve(s, s.meshHeader, s.image.i32At(record + 16), &list, "tag list outside the file")) return false;
  int32_t tagCount = s.image.i32At(record + 24);
  if (tagCount < 0) return reject(s, "negative tag count", record + 24);
  if (!needRecords(s, list, static_cast<uint32_t>(tagCount), 16, "tag list outside the file")) return false;
  // Tags are 16 bytes, and a packet ends at a tag whose word at 11 is the closing code; counting
  // these first lets all packets be charged and reserved at once.
  size_t closings = 0;
  for (int32_t t = 0; t < tagCount; ++t)
    closings += s.image.u32At(list + 16 * static_cast<size_t>(t) + 11) == kClosingCode;
  if (!charge(s, closings, sizeof(Kh2Packet), record + 24)) return false;
  part.packets.reserve(closings);

  Kh2Packet packet;
  bool firstTag = true;
  for (int32_t t = 0; t < tagCount; ++t) {
    size_t tag = list + 16 * static_cast<size_t>(t);
    // The first tag of each packet gives the packet's data offset from the mesh header; tags after
    // the last closing tag make no packet.
    if (firstTag) {
      packet = Kh2Packet{};
      packet.dataOffset = s.image.i32At(tag + 4);
      firstTag = false;
    }
    // Each bone-matrix tag fills the next slot with the bone index from its second word.
    if (s.image.u32At(tag) == kBoneMatrixTag) {
      if (packet.slotCount == kMaxBoneSlots) return reject(s, "more than 48 bone slots", tag);
      packet.slots[packet.slotCount++] = s.image.i32At(tag + 4);
    }
    if (s.image.u32At(tag + 11) == kClosingCode) {
      if (!decodeKh2Packet(s, packet) || !checkStripIndices(s, packet)) return false;
      // A read that failed inside the packet refuses the file with the reader's own reason.
      if (s.image.failed()) return reject(s, s.image.error(), tag);
      part.packets.push_back(std::move(packet));
      firstTag = true;
    }
  }
  return true;
}

// Calls visit(group, entry's first index) for every influence-group entry in output order.
template <class Visit>
void forEachEntry(const Kh2Packet& packet, Visit visit) {
  // Entries of group i take i + 1 indices each, so sizes {2, 1} visit (0, 0), (0, 1) and (1, 2),
  // using four indices in all.
  size_t at = 0;
  for (size_t i = 0; i < packet.groupSizes.size(); ++i) {
    for (uint32_t e = 0; e < packet.groupSizes[i]; ++e) {
      visit(i, at);
      at += i + 1;
    }
  }
}

int32_t lowestBone(const Kh2Packet& packet, size_t first, size_t terms) {
  // An entry is filed under the lowest bone that any of its terms uses.
  int32_t lowest = INT32_MAX;
  for (size_t q = 0; q < terms; ++q)
    lowest = std::min(lowest, packet.positionBone[packet.groupIndices[first + q]]);
  return lowest;
}

void countKh2Weighted(Kh2ReaderState& s, const Kh2Packet& packet) {
  forEachEntry(packet, [&](size_t group, size_t first) {
    // Group 0 entries have a single term and are counted as rigid, matching dedupeKh2Weighted,
    // which makes them rigid vertices.
    if (group == 0) {
      ++s.rigidCount[packet.positionBone[packet.groupIndices[first]]];
    } else {
      ++s.groupCount[lowestBone(packet, first, group + 1)];
      s.termTotal += group + 1;
    }
  });
}

bool takeVertex(Kh2ReaderState& s, int32_t* vertex) {
  // Refuses rather than let vertex numbers pass INT32_MAX.
  if (s.vertexCounter == INT32_MAX) return reject(s, "too many vertices", 0);
  *vertex = static_cast<int32_t>(s.vertexCounter++);
  return true;
}

// The vertex of a position on one bone: an earlier one with exactly equal x, y and z, or a new one.
bool rigidVertex(Kh2ReaderState& s, int32_t bone, const Vec4& p, int32_t* vertex) {
  // This is a linear search of this bone's vertices only. Exact float comparison means a NaN
  // coordinate never matches, so it always makes a new vertex.
  for (const Kh2RigidEntry& e : s.rigid[bone]) {
    if (e.x == p.x && e.y == p.y && e.z == p.z) {
      *vertex = e.vertex;
      return true;
    }
  }
  if (!takeVertex(s, vertex)) return false;
  s.rigid[bone].push_back({*vertex, p.x, p.y, p.z});
  return true;
}

bool dedupeKh2Rigid(Kh2ReaderState& s, Kh2Packet& packet) {
  packet.indexMap.resize(packet.outputCount);
  // Output vertex p is position p in a rigid packet.
  for (size_t p = 0; p < packet.positions.size(); ++p)
    if (!rigidVertex(s, packet.positionBone[p], packet.positions[p], &packet.indexMap[p])) return false;
  return true;
}

bool dedupeKh2Weighted(Kh2ReaderState& s, Kh2Packet& packet) {
  packet.indexMap.resize(packet.outputCount);
  size_t out = 0;
  bool ok = true;
  // The lambda cannot stop the walk, so ok skips the remaining entries after a refusal.
  forEachEntry(packet, [&](size_t group, size_t first) {
    if (!ok) return;
    int32_t* vertex = &packet.indexMap[out++];
    if (group == 0) {
      uint32_t p = packet.groupIndices[first];
      ok = rigidVertex(s, packet.positionBone[p], packet.positions[p], vertex);
      return;
    }
    int32_t terms = static_cast<int32_t>(group + 1);
    // Keeps termCounter, which is later cast to int32 for the Mesh, from overflowing.
    if (s.termCounter > INT32_MAX - terms) {
      ok = reject(s, "too many weighted terms", 0);
      return;
    }
    // Weighted entries are never shared: each one gets a vertex of its own.
    if (!(ok = takeVertex(s, vertex))) return;
    s.groups[lowestBone(packet, first, group + 1)].push_back({*vertex, terms, &packet, first});
    s.termCounter += terms;
  });
  return ok;
}

void setCorner(Triangle& t, int c, const Kh2StripCorner& corner) {
  t.positions[c] = corner.vertex;
  // Every corner gets normal index 0 and all colour channels set to 255.
  t.normals[c] = 0;
  t.u[c] = corner.u;
  t.v[c] = corner.v;
  for (uint8_t& channel : t.colours[c]) channel = 255;
}

int32_t emitKh2Strip(Kh2ReaderState& s, const Kh2Packet& packet, Batch& batch, int32_t first) {
  int32_t written = 0;
  Kh2StripCorner* w = s.window;
  // The window slides on every push and outlives the packet, so a packet's first triangle can use
  // corners pushed by the packet before it.
  for (uint32_t i = 0; i < packet.flagCount; ++i) {
    uint8_t flag = s.image.u8At(packet.flagAt + i);
    if (!isPush(flag)) continue;
    w[0] = w[1];
    w[1] = w[2];
    w[2].vertex = packet.indexMap[s.image.u8At(packet.indexAt + i)];
    // Coordinates are signed 16-bit values divided by 4096, so 2048 gives 0.5.
    w[2].u = static_cast<float>(s.image.i16At(packet.uvAt + 4 * i)) / 4096.0f;
    w[2].v = static_cast<float>(s.image.i16At(packet.uvAt + 4 * i + 2)) / 4096.0f;
    if (flag == kPush) continue;
    Triangle& t = batch.triangles[static_cast<size_t>(first + written++)];
    // A backward push swaps the first and last corners: oldest, middle, newest becomes newest,
    // middle, oldest.
    const bool backward = flag == kPushBackward;
    setCorner(t, 0, backward ? w[2] : w[0]);
    setCorner(t, 1, w[1]);
    setCorner(t, 2, backward ? w[0] : w[2]);
  }
  return written;
}

bool readKh2Bones(Kh2ReaderState& s) {
  // The bone count is a 16-bit value at 0x10 and the table's offset from the header is at 0x14.
  // Records are 64 bytes, with the parent at 4, scale at 16, Euler angles at 32 and translation at
  // 48.
  size_t h = s.boneHeader;
  if (!need(s, h + 0x10, 8, "model header outside the file")) return false;
  uint16_t count = s.image.u16At(h + 0x10);
  size_t table;
  if (!resolve(s, h, s.image.i32At(h + 0x14), &table, "bone table outside the file")) return false;
  // Each bone is charged for itself and for its counts and entry lists in buildKh2Meshes.
  if (!needRecords(s, table, count, 64, "bone table outside the file") ||
      !charge(s, count, sizeof(Bone) + 2 * sizeof(size_t) + 2 * sizeof(std::vector<int>), h + 0x10))
    return false;
  s.scene->bones.reset(count);
  for (uint16_t i = 0; i < count; ++i) {
    size_t b = table + 64 * static_cast<size_t>(i);
    Bone& bone = s.scene->bones[i];
    bone.parent = s.image.i32At(b + 4);
    bone.scale.x = s.image.f32At(b + 16);
    bone.scale.y = s.image.f32At(b + 20);
    bone.scale.z = s.image.f32At(b + 24);
    quatFromEuler(&bone.rotation, s.image.f32At(b + 32), s.image.f32At(b + 36), s.image.f32At(b + 40));
    bone.translation.x = s.image.f32At(b + 48);
    bone.translation.y = s.image.f32At(b + 52);
    bone.translation.z = s.image.f32At(b + 56);
  }
  return true;
}

bool buildKh2Meshes(Kh2ReaderState& s) {
  size_t h = s.meshHeader;
  if (!need(s, h + 0x1C, 4, "model header outside the file")) return false;
  // Part records of 32 bytes start at 0x20 in the mesh header, and their count is at 0x1C.
  int32_t partCount = s.image.i32At(h + 0x1C);
  if (partCount < 0) return reject(s, "negative part count", h + 0x1C);
  // Each part record becomes a part and a Batch of one texture slot.
  if (!needRecords(s, h + 0x20, static_cast<uint32_t>(partCount), 32, "part records outside the file") ||
      !charge(s, static_cast<uint32_t>(partCount), sizeof(Kh2Part) + sizeof(Batch) + sizeof(TextureSlot),
              h + 0x1C))
    return false;
  s.parts.resize(static_cast<size_t>(partCount));
  for (size_t i = 0; i < s.parts.size(); ++i)
    if (!readKh2DmaChain(s, h + 0x20 + 32 * i, s.parts[i])) return false;

  size_t boneCount = s.scene->bones.size();
  s.rigidCount.assign(boneCount, 0);
  s.groupCount.assign(boneCount, 0);
  // This counting pass tells how many entries each bone's lists will hold, so they can be charged
  // and reserved before any vertex is made.
  for (const Kh2Part& part : s.parts) {
    for (const Kh2Packet& packet : part.packets) {
      if (packet.weighted)
        countKh2Weighted(s, packet);
      else
        for (int32_t bone : packet.positionBone) ++s.rigidCount[bone];
    }
  }
  // Every rigid entry becomes a single vertex, every group entry an influence group; the terms are
  // charged with the groups' indices.
  size_t rigidTotal = 0, groupTotal = 0;
  for (size_t b = 0; b < boneCount; ++b) {
    rigidTotal += s.rigidCount[b];
    groupTotal += s.groupCount[b];
  }
  if (!charge(s, rigidTotal, sizeof(Kh2RigidEntry) + sizeof(SingleVertex), h + 0x1C) ||
      !charge(s, groupTotal, sizeof(Kh2GroupEntry) + sizeof(InfluenceGroup), h + 0x1C) ||
      !charge(s, s.termTotal, sizeof(WeightedVertex), h + 0x1C))
    return false;
  s.rigid.resize(boneCount);
  s.groups.resize(boneCount);
  for (size_t b = 0; b < boneCount; ++b) {
    s.rigid[b].reserve(s.rigidCount[b]);
    s.groups[b].reserve(s.groupCount[b]);
  }
  // Every packet has been read by now, so the packet pointers the group entries keep stay valid.
  // Vertex numbers follow parts and packets in file order.
  for (Kh2Part& part : s.parts)
    for (Kh2Packet& packet : part.packets)
      if (!(packet.weighted ? dedupeKh2Weighted(s, packet) : dedupeKh2Rigid(s, packet))) return false;

  Scene& scene = *s.scene;
  scene.shapes.reset(1);
  Shape& shape = scene.shapes[0];
  initShape(&shape);
  // One Mesh holds every part, and each part becomes one of its batches.
  newMeshArray(1, &shape);
  shape.drawLists.reset(1);
  shape.drawLists[0].meshIndices.reset(1);
  shape.drawLists[0].meshIndices[0] = 0;
  Mesh& mesh = shape.meshes[0];

  size_t singles = 0, entries = 0;
  for (size_t b = 0; b < boneCount; ++b) {
    singles += s.rigid[b].size();
    entries += s.groups[b].size();
  }
  // Both are bounded by the vertex counter, which stays within int32.
  allocSinglePositions(static_cast<int32_t>(singles), &mesh);
  allocWeightedPositions(static_cast<int32_t>(entries), static_cast<int32_t>(s.termCounter), &mesh);
  size_t k = 0, g = 0, t = 0;
  // Positions are written bone by bone: each bone's single vertices, then its groups, with each
  // group's terms following the previous group's. For groups of 2, 3 and 2 terms, group.first runs
  // 0, 2, 5.
  for (size_t b = 0; b < boneCount; ++b) {
    for (const Kh2RigidEntry& e : s.rigid[b]) {
      SingleVertex& v = mesh.singlePositions[k++];
      v.vertex = e.vertex;
      v.bone = static_cast<int32_t>(b);
      v.value = {e.x, e.y, e.z, 1.0f};
    }
    for (const Kh2GroupEntry& e : s.groups[b]) {
      InfluenceGroup& group = mesh.positionGroups[g++];
      group.vertex = e.vertex;
      group.count = e.termCount;
      group.first = static_cast<int32_t>(t);
      for (int32_t q = 0; q < e.termCount; ++q) {
        uint32_t p = e.packet->groupIndices[e.firstIndex + q];
        WeightedVertex& term = mesh.weightedPositions[t++];
        term.bone = e.packet->positionBone[p];
        term.value = e.packet->positions[p];
      }
    }
  }

  newBatchArray(partCount, &mesh);
  for (size_t i = 0; i < s.parts.size(); ++i) {
    const Kh2Part& part = s.parts[i];
    Batch& batch = mesh.batches[i];
    batch.slots.reset(1);
    TextureSlot& slot = batch.slots[0];
    slot.programSet = makeProgramSet();
    slot.secondPass = part.secondPass;
    slot.textureIndex = part.textureIndex;

    // Only backward and forward flags close triangles, so this count is exactly what emitKh2Strip
    // writes for the part.
    size_t triangles = 0;
    for (const Kh2Packet& packet : part.packets) {
      for (uint32_t e = 0; e < packet.flagCount; ++e) {
        uint8_t flag = s.image.u8At(packet.flagAt + e);
        triangles += flag == kPushBackward || flag == kPushForward;
      }
    }
    if (triangles > INT32_MAX) return reject(s, "too many triangles", h + 0x20 + 32 * i);
    if (!charge(s, triangles, sizeof(Triangle), h + 0x20 + 32 * i)) return false;
    allocTriangles(static_cast<int32_t>(triangles), &batch);
    int32_t first = 0;
    // Each packet writes after the last, and the window carries over from the packet before.
    for (const Kh2Packet& packet : part.packets) first += emitKh2Strip(s, packet, batch, first);
  }
  return true;
}

bool readKh2Textures(Kh2ReaderState& s) {
  size_t t;
  // The texture entry's offset is at 40 in the archive header; an entry that starts with -1 has
  // its header 128 bytes further on.
  if (!resolve(s, 0, s.image.i32At(40), &t, "texture entry outside the file")) return false;
  if (!need(s, t, 4, "texture entry outside the file")) return false;
  if (s.image.i32At(t) == -1) t += 128;
  if (!need(s, t, 36, "texture header outside the file")) return false;
  // The texture count is at 8 and the palette count at 12. Records, pixel data and the palette
  // image lie at offsets from t stored at 20, 28 and 32.
  int32_t n = s.image.i32At(t + 8);
  int32_t p = s.image.i32At(t + 12);
  if (n < 0 || p < 0) return reject(s, "negative texture or palette count", t + 8);
  if (n > 0 && p == 0) return reject(s, "textures without a palette", t + 12);

  // Every counted texture and palette must be present, which also bounds what is allocated.
  size_t area = 0;
  if (n > 0) {
    if (!resolve(s, t, s.image.i32At(t + 20), &area, "texture records outside the file")) return false;
    // Record j sits at 144 j, with its width and height at 208 and 212, so n records need 216 +
    // 144 (n - 1) bytes: 504 for three.
    if (!need(s, area, 216 + 144 * static_cast<size_t>(n - 1), "texture records outside the file"))
      return false;
  }
  int64_t paletteStart = static_cast<int64_t>(t) + s.image.i32At(t + 32);
  if (p > 0) {
    size_t base;
    if (!resolve(s, t, s.image.i32At(t + 32), &base, "palette image outside the file")) return false;
    // The furthest square belongs to the last group of eight; within a group the placement order
    // puts index 7's square furthest.
    uint32_t last = static_cast<uint32_t>(p - 1);
    size_t furthest = 0;
    for (uint32_t i = last & ~7u; i <= last; ++i) furthest = std::max(furthest, clutOffset(i, 0));
    // Each palette square is 16 rows of 64 bytes placed 256 apart, so the last row ends 15 * 256 +
    // 64 bytes past the square's start.
    if (!need(s, base, furthest + 15 * 256 + 64, "palette image outside the file")) return false;
  }

  if (!charge(s, static_cast<uint32_t>(n), sizeof(Texture), t + 8) ||
      !charge(s, static_cast<uint32_t>(p), sizeof(Palette), t + 12))
    return false;
  Scene& scene = *s.scene;
  scene.textures.reset(n);
  scene.palettes.reset(p);
  // Palettes are read only for indices below both counts.
  for (int32_t i = 0; i < std::min(n, p); ++i) {
    Palette& palette = scene.palettes[i];
    size_t square = clutOffset(static_cast<uint32_t>(i), static_cast<size_t>(paletteStart));
    for (int r = 0; r < 16; ++r) {
      // The square's position comes from clutOffset applied to the palette image's start, and each
      // row is taken in one view.
      std::span<const uint8_t> row = s.image.view(square + 256 * r, 64);
      std::copy(row.begin(), row.end(), palette.raw + 64 * r);
    }
    reorderClut(palette.ordered, palette.raw);
  }

  size_t d;
  if (!resolve(s, t, s.image.i32At(t + 28), &d, "pixel data outside the file")) return false;
  std::vector<uint32_t> words;
  std::vector<uint8_t> indices;
  for (int32_t j = 0; j < n; ++j) {
    // Textures whose data would start past the palette image stay empty (0 x 0).
    if (static_cast<int64_t>(d) > paletteStart) break;
    size_t record = area + 144 * static_cast<size_t>(j);
    int32_t w = s.image.i32At(record + 208);
    int32_t h = s.image.i32At(record + 212);
    // Halving the limit keeps the doubled width and height within int32.
    if (w < 0 || h < 0 || w > INT32_MAX / 2 || h > INT32_MAX / 2)
      return reject(s, "texture size out of range", record + 208);
    size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (!needRecords(s, d, count, 4, "pixel data outside the file")) return false;
    // The upload and its indices are used again by the next texture; the texels are kept.
    if (!reserveScratch(s, words, count, record + 208) ||
        !reserveScratch(s, indices, 4 * count, record + 208) || !charge(s, count, 16, record + 208))
      return false;
    words.resize(count);
    for (size_t k = 0; k < count; ++k) words[k] = s.image.u32At(d + 4 * k);
    indices.assign(4 * count, 0);
    // The stored words are written as 32-bit data w wide and h high and read back as 8-bit indices
    // 2w by 2h, so the texture is twice each stored dimension.
    if (!gsWritePsmct32(words, w / 64, w, h) || !gsReadPsmt8(indices, w / 32, 2 * w, 2 * h))
      return reject(s, "texture does not fit the GS memory", d);
    if (indices.size() > INT32_MAX / 4) return reject(s, "texture size out of range", record + 208);

    Texture& texture = scene.textures[j];
    texture.width = 2 * w;
    texture.height = 2 * h;
    texture.pixels = Array<uint8_t>::uninitialised(static_cast<int32_t>(4 * indices.size()));
    // A texture with no palette of its own number uses palette 0, which exists because n > 0
    // requires p > 0.
    expandPaletteIndices(indices, scene.palettes[j < p ? j : 0].ordered, texture.pixels.data());
    // Pixel data for consecutive textures lies back to back.
    d += 4 * count;
  }
  // The scratch blocks are freed on return, so what they were charged goes back to the budget.
  s.budget.giveBack(words.capacity() * sizeof(uint32_t) + indices.capacity());
  return true;
}

// A slot's texture index is used by the renderer to pick a texture, so it must name one.
bool checkTextureIndices(Kh2ReaderState& s) {
  int32_t n = s.scene->textures.count();
  for (size_t i = 0; i < s.parts.size(); ++i) {
    int32_t index = s.parts[i].textureIndex;
    // 0x24 is the part record's texture index field, 4 bytes past the records' 0x20 start.
    if (index < 0 || index >= n) return reject(s, "texture index out of range", s.meshHeader + 0x24 + 32 * i);
  }
  return true;
}

}  // namespace

std::unique_ptr<Scene> loadKh2Scene(std::span<const uint8_t> image, ReadError* failure,
                                    DecodeBudget* budget) {
  DecodeBudget own(kKh2DecodeLimit);
  Kh2ReaderState s(image, budget ? *budget : own);
  s.scene = std::make_unique<Scene>();
  // The archive header must hold 44 bytes, which covers the model entry offset at 24 and the
  // texture entry offset at 40.
  bool ok = need(s, 0, 44, "archive header short");
  size_t model = 0;
  ok = ok && resolve(s, 0, s.image.i32At(24), &model, "model entry outside the file");
  if (ok) {
    // A model entry starting with "PAX" puts the bone header 64 bytes and the mesh header 80 bytes
    // further on.
    bool pax = s.image.inRange(model, 3) && s.image.u8At(model) == 'P' && s.image.u8At(model + 1) == 'A' &&
               s.image.u8At(model + 2) == 'X';
    s.boneHeader = model + (pax ? 64 : 0) + 0x90;
    s.meshHeader = model + (pax ? 80 : 0) + 0x90;
  }
  ok = ok && readKh2Bones(s) && buildKh2Meshes(s) && readKh2Textures(s) && checkTextureIndices(s);
  // A stage can finish with image in a failed state; such a load is refused with the reader's own
  // reason and offset.
  if (ok && s.image.failed()) ok = reject(s, s.image.error(), s.image.errorOffset());
  // The reason is handed back whether or not the load succeeded.
  if (failure) *failure = s.failure;
  if (!ok) return nullptr;
  return std::move(s.scene);
}
