#pragma once
// Skinning on the processor: each record's four-float value times its bone's matrix, a group the
// sum of its weighted terms. Positions use all four rows, so a term's w scales the translation
// row; normals use rows 0 to 2 and are then made unit length. The SSE kernels are the ones
// drawn with; the scalar ones are their reference and give the same bits.

#include <cstdint>

#include "formats/array.h"
#include "formats/math.h"
#include "formats/scene.h"

struct SkinInput {
  const Array<SingleVertex>* singles;
  const Array<InfluenceGroup>* groups;
  const Array<WeightedVertex>* terms;
};

// out is indexed by the records' `vertex`; bones by their `bone`.
void skinPositionsSse(const SkinInput& in, const Bone* bones, Vec4* out);
void skinNormalsSse(const SkinInput& in, const Bone* bones, Vec4* out);
// A zero-length normal is left as it is; w is not touched.
void normaliseSse(Vec4* normals, int32_t count);

void skinPositionsScalar(const SkinInput& in, const Bone* bones, Vec4* out);
void skinNormalsScalar(const SkinInput& in, const Bone* bones, Vec4* out);
void normaliseScalar(Vec4* normals, int32_t count);
