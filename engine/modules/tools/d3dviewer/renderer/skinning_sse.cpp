// The kernels drawn with: one bone row per SSE register, four components at once.
#include <xmmintrin.h>

#include "d3dviewer/renderer/skinning.h"

namespace {

// Each component of p is broadcast to all four lanes and multiplied by its matrix row. The rows
// are added x, then y, z and w, the same order as the scalar reference, so the bits match.
// _mm_load_ps needs p and matrix.m on 16-byte boundaries.
template <int Rows>
inline __m128 mulRows(const Vec4& p, const Matrix4& matrix) {
  const __m128 v = _mm_load_ps(&p.x);
  const float* m = matrix.m;
  __m128 s = _mm_mul_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0)), _mm_load_ps(m));
  s = _mm_add_ps(s, _mm_mul_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)), _mm_load_ps(m + 4)));
  s = _mm_add_ps(s, _mm_mul_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2)), _mm_load_ps(m + 8)));
  // With Rows == 3 (normals) the fourth row is skipped, so the bone's translation never moves a
  // normal.
  if constexpr (Rows == 4) {
    s = _mm_add_ps(s, _mm_mul_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)), _mm_load_ps(m + 12)));
  }
  return s;
}

// Single records are stored directly. Each group adds its count terms, starting at index first:
// first = 5, count = 2 sums terms 5 and 6 into out[g.vertex]. A group with count 0 stores zero.
template <int Rows>
void skin(const SkinInput& in, const Bone* bones, Vec4* out) {
  for (const SingleVertex& r : *in.singles) {
    _mm_store_ps(&out[r.vertex].x, mulRows<Rows>(r.value, bones[r.bone].matrix));
  }
  const WeightedVertex* terms = in.terms->data();
  for (const InfluenceGroup& g : *in.groups) {
    // The sum starts from gZeroVec4, as the reference does, so the first addition rounds
    // identically in both kernels.
    __m128 sum = _mm_load_ps(&gZeroVec4.x);
    const WeightedVertex* w = terms + g.first;
    for (int32_t k = 0; k < g.count; ++k) {
      sum = _mm_add_ps(sum, mulRows<Rows>(w[k].value, bones[w[k].bone].matrix));
    }
    _mm_store_ps(&out[g.vertex].x, sum);
  }
}

}  // namespace

void skinPositionsSse(const SkinInput& in, const Bone* bones, Vec4* out) {
  skin<4>(in, bones, out);
}

void skinNormalsSse(const SkinInput& in, const Bone* bones, Vec4* out) {
  skin<3>(in, bones, out);
}

// The dot product lives only in lane 0 (add_ss). The broadcast divide also divides w, so w is
// saved and restored. Example: (3, 4, 0, 1) gives dot 25 and length 5, so (0.6, 0.8, 0, 1).
void normaliseSse(Vec4* normals, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const __m128 n = _mm_load_ps(&normals[i].x);
    const __m128 sq = _mm_mul_ps(n, n);
    // x² + y², then + z², in the reference's order.
    __m128 dot = _mm_add_ss(sq, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(1, 1, 1, 1)));
    dot = _mm_add_ss(dot, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(2, 2, 2, 2)));
    const __m128 length = _mm_sqrt_ss(dot);
    // A zero length skips the divide and leaves the normal as loaded, as the reference does.
    if (_mm_cvtss_f32(length) == 0.0f) continue;
    const float w = normals[i].w;
    _mm_store_ps(&normals[i].x, _mm_div_ps(n, _mm_shuffle_ps(length, length, _MM_SHUFFLE(0, 0, 0, 0))));
    normals[i].w = w;
  }
}
