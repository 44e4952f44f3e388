#pragma once
// Skinning on the processor over the OpenGL edition's three-float records: a single-bone value is
// its bone's column-major matrix times (x, y, z, 1); a group is the sum, in order and from
// (0, 0, 0), of its terms' matrix times (value, weight), so each term's weight scales its bone's
// translation. Normals use the upper-left 3 x 3 part only. The SSE kernels are the ones skinned
// with; the plain loops are their reference and give the same bits.

#include <cstdint>

#include "formats/array.h"
#include "glviewer/model/scene.h"

namespace glviewer {

// The three streams of one kind (positions or normals) of a Mesh.
struct SkinStreams {
  const Array<SingleVertex>* singles;
  const Array<InfluenceGroup>* groups;
  const Array<WeightedVertex>* terms;
};

// `out` is indexed by the records' `vertex`, `bones` by their `bone`; the readers give indices
// inside both.
void skinPositionStreams(const SkinStreams& in, const Bone* bones, Vec3* out);
void skinNormalStreams(const SkinStreams& in, const Bone* bones, Vec3* out);
void skinPositionStreamsPlain(const SkinStreams& in, const Bone* bones, Vec3* out);
void skinNormalStreamsPlain(const SkinStreams& in, const Bone* bones, Vec3* out);
// Each normal divided by its length; a normal of length 0 is left as it is.
void normaliseNormals(Vec3* normals, int32_t count);

}  // namespace glviewer
