/*
 * Decodes one model part's record chain in two walks over the same bytes. countKh1Packets checks
 * each tagged vertex block, charges the budget and sizes the part's arrays. decodeKh1Packets then
 * walks the chain again with a ChainDecoder that fills those arrays. The decoder keeps per-chain
 * state: weighted mode, the influence list and the extended table. Bone-map records write the
 * process-wide kh1BoneMap, which later blocks and later chains read.
 */
#include "formats/kh1/kh1_chain.h"

#include <algorithm>
#include <utility>

Kh1BoneMap kh1BoneMap;

// Valid slots are 0 to 255; the int64 parameter lets a negative or 13-bit slot be compared without
// wrapping.
bool Kh1BoneMap::set(int64_t slot, int32_t bone) {
  if (slot < 0 || slot >= kSlots) return false;
  slots[slot] = bone;
  return true;
}

bool Kh1BoneMap::get(int64_t slot, int32_t* bone) const {
  if (slot < 0 || slot >= kSlots) return false;
  *bone = slots[slot];
  return true;
}

namespace {
constexpr size_t kPlainVertexSize = 48;
// A weighted vertex of no influences: its leading words and its coordinates, of which the last
// vertex of a file needs only the first 8 bytes.
constexpr size_t kSmallestVertexSize = 32;
// Lets the count bound accept a last vertex that ends 8 bytes short of a full 32.
constexpr size_t kLastVertexShortfall = 8;
constexpr size_t kVertexDataStart = 32;
constexpr size_t kWeightedListStart = 16;
constexpr size_t kExtendedEntrySize = 16;
constexpr int32_t kExtendedEntryBase = 256;
constexpr uint32_t kPlainSlotMask = 0x1FFF;

// Visits each record of the chain before its end record; `visit(kind, at)` returns false to
// reject. Every step moves forward and every read is inside the file, so the walk always ends.
template <class Visit>
bool walkChain(ByteReader& file, size_t chain, Visit&& visit) {
  size_t at = chain;
  for (;;) {
    // Positions the reader here so that a rejection reports this record's offset.
    kh1Mark(file, at);
    int32_t kind = file.i32At(at);
    int32_t size = file.i32At(at + 4);
    if (file.failed()) return false;
    if (kind == kKh1ChainEnd && size == 0) return true;
    if (!visit(kind, at)) return false;
    // Any record but a bone map advances by its own size, which must be positive; checkedAdd
    // refuses a step that would overflow.
    size_t step = kKh1BoneMapRecordSize;
    if (kind != kKh1BoneMapRecord) {
      if (size <= 0) return file.fail("chain record does not advance");
      step = static_cast<size_t>(size);
    }
    if (!checkedAdd(at, step, &at)) return file.fail("chain runs past the file");
  }
}

// Both passes use this test, so the blocks counted are exactly the blocks filled.
bool taggedBlock(ByteReader& file, size_t at) {
  return file.u32At(at + 22) == kKh1VertexTag;
}

// The state of the decode pass over one chain.
class ChainDecoder {
 public:
  ChainDecoder(ByteReader& file, Kh1PartBuild& part) : file_(file), part_(part) {}

  // A weighted start makes every later tagged block of this chain weighted and restarts the bone
  // list 16 bytes after it; kinds other than these three are passed over.
  bool record(int32_t kind, size_t at) {
    switch (kind) {
      case kKh1BoneMapRecord:
        return boneMapRecord(at);
      case kKh1WeightedStart:
        weighted_ = true;
        list_ = at + kWeightedListStart;
        listPos_ = 0;
        return true;
      case kKh1VertexBlock:
        return taggedBlock(file_, at) ? vertexBlock(at) : file_.ok();
      default:
        return true;
    }
  }

 private:
  // Sub-kind 0 writes value into the process-wide slot; sub-kind 1 keeps this record as the table
  // for extended entries; other sub-kinds change nothing.
  bool boneMapRecord(size_t at) {
    int32_t value = file_.i32At(at + 4);
    int32_t slot = file_.i32At(at + 8);
    int32_t subKind = file_.i32At(at + 12);
    if (file_.failed()) return false;
    if (subKind == 0 && !kh1BoneMap.set(slot, value)) return file_.fail("bone map slot out of range");
    if (subKind == 1) {
      hasTable_ = true;
      table_ = at;
    }
    return true;
  }

  // The bone of the next influence of a weighted vertex, from the list that the weighted start began.
  bool nextListBone(int32_t* bone) {
    // Each influence consumes the next 4-byte entry, in order across all blocks since the weighted
    // start.
    int32_t entry = file_.i32At(list_ + 4 * listPos_++);
    if (file_.failed()) return false;
    if (entry < kExtendedEntryBase) {
      return kh1BoneMap.get(entry, bone) || file_.fail("bone map slot out of range");
    }
    if (!hasTable_) return file_.fail("extended bone entry without a table");
    size_t offset;
    // Extended entry e reads table + (e - 256) * 16 + 4: entry 258 reads table + 36.
    if (!checkedMul(static_cast<size_t>(entry - kExtendedEntryBase), kExtendedEntrySize, &offset) ||
        !checkedAdd(table_, offset, &offset) || !checkedAdd(offset, 4, &offset))
      return file_.fail("extended bone entry outside the file");
    *bone = file_.i32At(offset);
    if (file_.failed()) return false;
    // The resolved bone also overwrites slot 2 of kh1BoneMap, where later lookups find it.
    kh1BoneMap.set(2, *bone);
    return true;
  }

  bool plainVertex(size_t p, Kh1Vertex& v) {
    v.leading[0] = file_.f32At(p);
    v.leading[1] = file_.f32At(p + 4);
    v.leading[2] = file_.f32At(p + 8);
    uint32_t slot = file_.u32At(p + 12) & kPlainSlotMask;
    Kh1Influence& in = v.influences[0];
    in.x = file_.f32At(p + 16);
    in.y = file_.f32At(p + 20);
    in.z = file_.f32At(p + 24);
    // A plain vertex has one influence of full weight; a slot above 255 fails in get.
    in.weight = 1.0f;
    v.u = file_.f32At(p + 32);
    v.v = file_.f32At(p + 36);
    v.influenceCount = 1;
    if (file_.failed()) return false;
    return kh1BoneMap.get(slot, &in.bone) || file_.fail("bone map slot out of range");
  }

  // Reads one weighted vertex at p and moves p past it.
  bool weightedVertex(size_t& p, Kh1Vertex& v) {
    v.leading[0] = file_.f32At(p);
    v.leading[1] = file_.f32At(p + 4);
    v.leading[2] = file_.f32At(p + 8);
    int32_t count = file_.i32At(p + 12);
    if (file_.failed()) return false;
    if (count < 0 || count > kKh1MaxInfluences) return file_.fail("influence count out of range");
    v.influenceCount = count;
    // The head, each influence and the UV pair take 16 bytes apiece: 2 influences give 64 bytes,
    // and none gives 32, the least the count pass assumes.
    p += 16;
    for (int32_t k = 0; k < count; ++k, p += 16) {
      Kh1Influence& in = v.influences[k];
      in.x = file_.f32At(p);
      in.y = file_.f32At(p + 4);
      in.z = file_.f32At(p + 8);
      in.weight = file_.f32At(p + 12);
      if (!nextListBone(&in.bone)) return false;
    }
    v.u = file_.f32At(p);
    v.v = file_.f32At(p + 4);
    p += 16;
    return file_.ok();
  }

  bool vertexBlock(size_t at) {
    int32_t n = file_.i32At(at + 8);
    int32_t parity = file_.i32At(at + 12);
    if (file_.failed()) return false;
    // Vertices are numbered from the chain's first across all its blocks, which is the base that
    // triangle indices use.
    size_t first = vertexCounter_;
    // The count pass sized the arrays from the same records; this only guards the writes.
    if (n < 0 || first + n > part_.vertices.size()) return file_.fail("vertex count out of range");
    size_t p = at + kVertexDataStart;
    for (int32_t i = 0; i < n; ++i) {
      Kh1Vertex& v = part_.vertices[first + i];
      if (weighted_) {
        if (!weightedVertex(p, v)) return false;
      } else {
        if (!plainVertex(p, v)) return false;
        p += kPlainVertexSize;
      }
    }
    vertexCounter_ += n;
    // Each block gives n - 2 strip triangles, none across blocks; the parity word picks the first
    // one's winding, then alternates: n = 4 with parity 0 gives (2,1,0) then (1,2,3).
    for (int32_t t = 0; t + 2 < n; ++t) {
      if (triangleCounter_ >= part_.triangles.size()) return file_.fail("triangle count out of range");
      Kh1StripTriangle& tri = part_.triangles[triangleCounter_++];
      int32_t a = static_cast<int32_t>(first) + t;
      int32_t order[3] = {a, a + 1, a + 2};
      if (parity == 0) std::swap(order[0], order[2]);
      for (int c = 0; c < 3; ++c) {
        tri.vertexIndex[c] = order[c];
        tri.u[c] = part_.vertices[order[c]].u;
        tri.v[c] = part_.vertices[order[c]].v;
      }
      parity = parity == 0 ? 1 : 0;
    }
    return true;
  }

  ByteReader& file_;
  Kh1PartBuild& part_;
  size_t vertexCounter_ = 0;
  size_t triangleCounter_ = 0;
  bool weighted_ = false;
  bool hasTable_ = false;
  size_t table_ = 0;
  size_t list_ = 0;
  size_t listPos_ = 0;
};
}  // namespace

// Charges the budget before anything is allocated, and applies no bone-map records.
bool countKh1Packets(ByteReader& file, size_t chain, Kh1PartBuild& part, DecodeBudget& budget) {
  size_t vertices = 0;
  size_t triangles = 0;
  bool walked = walkChain(file, chain, [&](int32_t kind, size_t at) {
    if (kind != kKh1VertexBlock || !taggedBlock(file, at)) return file.ok();
    int32_t n = file.i32At(at + 8);
    if (file.failed()) return false;
    if (n < 0) return file.fail("vertex count out of range");
    // Every vertex of the block lies after its head; sharing is what the budget is for.
    size_t room = file.size() - std::min(file.size(), at + kVertexDataStart);
    // room is the bytes from the block's vertex data to the file end, 0 past it: a 1000-byte file
    // with a block at 100 leaves 868, so at most (868 + 8) / 32 = 27 vertices.
    if (static_cast<size_t>(n) > (room + kLastVertexShortfall) / kSmallestVertexSize)
      return file.fail("more vertices than the file can hold");
    const size_t strip = n > 2 ? static_cast<size_t>(n - 2) : 0;
    if (!budget.take(static_cast<uint64_t>(n), sizeof(Kh1Vertex)) ||
        !budget.take(strip, sizeof(Kh1StripTriangle)))
      return file.fail(kOverBudget);
    vertices += static_cast<size_t>(n);
    triangles += strip;
    return true;
  });
  if (!walked) return false;
  // Triangles never exceed vertices, so this bound covers both int32 counts.
  if (vertices > INT32_MAX) return file.fail("more vertices than the file can hold");
  part.vertexCount = static_cast<int32_t>(vertices);
  part.triangleCount = static_cast<int32_t>(triangles);
  part.vertices.reset(part.vertexCount);
  part.triangles.reset(part.triangleCount);
  return true;
}

bool decodeKh1Packets(ByteReader& file, size_t chain, Kh1PartBuild& part, DecodeBudget& budget) {
  if (!countKh1Packets(file, chain, part, budget)) return false;
  ChainDecoder decoder(file, part);
  return walkChain(file, chain, [&](int32_t kind, size_t at) { return decoder.record(kind, at); });
}
