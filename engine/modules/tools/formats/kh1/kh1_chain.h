#pragma once
// The record chains of Kingdom Hearts model parts: the process-wide bone map, the decoded vertex and
// strip records, and the two passes over a chain. Both viewers decode their chains with these, so
// nothing here knows a Scene.

#include <cstddef>
#include <cstdint>

#include "formats/array.h"
#include "formats/byte_reader.h"

enum Kh1RecordKind : int32_t {
  kKh1BoneMapRecord = 0,
  kKh1VertexBlock = 1,
  kKh1WeightedStart = 2,
  kKh1ChainEnd = 0x8000,
};

// A bone-map record is read as 128 bytes whatever its size field says.
constexpr size_t kKh1BoneMapRecordSize = 128;
// The word at +22 of a vertex block that carries vertices.
constexpr uint32_t kKh1VertexTag = 0x0412303E;
constexpr int32_t kKh1MaxInfluences = 15;

struct Kh1Influence {
  float x, y, z, weight;
  int32_t bone;
};

struct Kh1Vertex {
  int32_t influenceCount;
  Kh1Influence influences[kKh1MaxInfluences];
  float leading[3];  // decoded, unused by the model
  float u;
  float v;
};

struct Kh1StripTriangle {
  int32_t vertexIndex[3];  // from the first vertex of the triangle's own chain
  float u[3];
  float v[3];
};

// One mesh entry while its Mesh is built.
struct Kh1PartBuild {
  uint8_t secondPass = 0;
  int32_t textureIndex = 0;
  int32_t meshIndex = 0;
  uint8_t flag = 0;  // entry word +2 equal to 1; kept, not used
  int32_t vertexCount = 0;
  int32_t triangleCount = 0;
  Array<Kh1Vertex> vertices;
  Array<Kh1StripTriangle> triangles;
};

// Maps the bone slots of chains to bone indices. Never cleared: slots keep their values from
// earlier chains and earlier files until a chain overwrites them.
struct Kh1BoneMap {
  static constexpr int32_t kSlots = 256;
  int32_t slots[kSlots] = {};

  // Both refuse, changing nothing, a slot outside the map.
  bool set(int64_t slot, int32_t bone);
  bool get(int64_t slot, int32_t* bone) const;
};

extern Kh1BoneMap kh1BoneMap;

// Moves the reader to the record about to be read, so that a rejection keeps that record's offset
// (reads at absolute offsets leave the position where it is).
inline void kh1Mark(ByteReader& file, size_t at) {
  if (file.ok() && at <= file.size()) file.seek(at);
}

// Both passes read the chain at byte `chain` of `file` (the whole model file) and charge the chain's
// vertices and triangles to the load's `budget`, which keeps a small crafted file whose chains
// overlap from multiplying itself in memory. They return false, with the reason in `file`, for a
// chain that leaves the file, does not advance, holds counts, slots or influences outside the model
// or decodes to more than the budget holds.
//
// Counts the chain's vertices and triangles into `part` and allocates its two arrays.
bool countKh1Packets(ByteReader& file, size_t chain, Kh1PartBuild& part, DecodeBudget& budget);
// Counts, then fills both arrays; applies the chain's bone-map records to kh1BoneMap.
bool decodeKh1Packets(ByteReader& file, size_t chain, Kh1PartBuild& part, DecodeBudget& budget);
