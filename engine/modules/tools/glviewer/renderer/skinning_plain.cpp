// The reference kernels: plain loops, one float at a time in the source, built with the project's
// usual flags (so the compiler may vectorise them).
#include "glviewer/renderer/skinning.h"

namespace glviewer {

namespace {

// m · (x, y, z, w) over the first `columns` columns, summed column after column.
inline Vec3 transform(const Matrix4& matrix, float x, float y, float z, float w, int columns) {
  const float* m = matrix.m;
  float out[3];
  for (int r = 0; r < 3; ++r) {
    float s = m[r] * x;
    s = s + m[4 + r] * y;
    s = s + m[8 + r] * z;
    if (columns == 4) s = s + m[12 + r] * w;
    out[r] = s;
  }
  return {out[0], out[1], out[2]};
}

void skin(const SkinStreams& in, const Bone* bones, Vec3* out, int columns) {
  for (const SingleVertex& r : *in.singles)
    out[r.vertex] = transform(bones[r.bone].matrix, r.value.x, r.value.y, r.value.z, 1.0f, columns);
  const WeightedVertex* terms = in.terms->data();
  for (const InfluenceGroup& g : *in.groups) {
    Vec3 sum = gZeroVec3;
    for (int32_t k = 0; k < g.count; ++k) {
      const WeightedVertex& t = terms[g.first + k];
      const Vec3 v = transform(bones[t.bone].matrix, t.value.x, t.value.y, t.value.z, t.weight, columns);
      sum = {sum.x + v.x, sum.y + v.y, sum.z + v.z};
    }
    out[g.vertex] = sum;
  }
}

}  // namespace

void skinPositionStreamsPlain(const SkinStreams& in, const Bone* bones, Vec3* out) {
  skin(in, bones, out, 4);
}

void skinNormalStreamsPlain(const SkinStreams& in, const Bone* bones, Vec3* out) {
  skin(in, bones, out, 3);
}

}  // namespace glviewer
