// The reference kernels, one float at a time. Built without auto-vectorisation so that the
// benchmark compares the SSE kernels with plain scalar code.
#include <cmath>

#include "d3dviewer/renderer/skinning.h"

namespace {

// p · M over the first `rows` rows, summed row after row as the SSE kernels sum them.
inline void mulRows(const Vec4& p, const Matrix4& matrix, int rows, float out[4]) {
  const float* m = matrix.m;
  for (int c = 0; c < 4; ++c) {
    float s = p.x * m[c];
    s = s + p.y * m[4 + c];
    s = s + p.z * m[8 + c];
    if (rows == 4) s = s + p.w * m[12 + c];
    out[c] = s;
  }
}

void skin(const SkinInput& in, const Bone* bones, Vec4* out, int rows) {
  for (const SingleVertex& r : *in.singles) {
    float v[4];
    mulRows(r.value, bones[r.bone].matrix, rows, v);
    out[r.vertex] = {v[0], v[1], v[2], v[3]};
  }
  const WeightedVertex* terms = in.terms->data();
  for (const InfluenceGroup& g : *in.groups) {
    float sum[4] = {gZeroVec4.x, gZeroVec4.y, gZeroVec4.z, gZeroVec4.w};
    for (int32_t k = 0; k < g.count; ++k) {
      const WeightedVertex& w = terms[g.first + k];
      float v[4];
      mulRows(w.value, bones[w.bone].matrix, rows, v);
      for (int c = 0; c < 4; ++c) sum[c] = sum[c] + v[c];
    }
    out[g.vertex] = {sum[0], sum[1], sum[2], sum[3]};
  }
}

}  // namespace

void skinPositionsScalar(const SkinInput& in, const Bone* bones, Vec4* out) {
  skin(in, bones, out, 4);
}

void skinNormalsScalar(const SkinInput& in, const Bone* bones, Vec4* out) {
  skin(in, bones, out, 3);
}

void normaliseScalar(Vec4* normals, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    Vec4& n = normals[i];
    float length = sqrtFloat(n.x * n.x + n.y * n.y + n.z * n.z);
    if (length != 0.0f) {
      n.x = n.x / length;
      n.y = n.y / length;
      n.z = n.z / length;
    }
  }
}
