// The kernels skinned with: a bone's four columns in SSE registers, four components at once.
#include "glviewer/renderer/skinning.h"

#include <emmintrin.h>

#include <cmath>
#include <cstddef>

namespace glviewer {

namespace {

template <int Lane>
inline __m128 broadcast(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
}

// The matrix's columns 0 to 2 times the lanes X, Y and Z of v, summed column after column as the
// plain loops sum them.
template <int X, int Y, int Z>
inline __m128 rotate(const float* m, __m128 v) {
  __m128 s = _mm_mul_ps(_mm_loadu_ps(m), broadcast<X>(v));
  s = _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(m + 4), broadcast<Y>(v)));
  return _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(m + 8), broadcast<Z>(v)));
}

// A single-bone record read from its bone on: its last 16 bytes hold the bone, x, y and z, so one
// load takes the value without reading past the record. Its weight is 1: positions add column 3
// as it is.
template <int Columns>
inline __m128 transformSingle(const SingleVertex& r, const Bone* bones) {
  static_assert(offsetof(SingleVertex, value) == offsetof(SingleVertex, bone) + 4 &&
                sizeof(SingleVertex) == 20);
  const __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(&r.bone));
  const float* m = bones[r.bone].matrix.m;
  const __m128 s = rotate<1, 2, 3>(m, v);
  if constexpr (Columns == 4) return _mm_add_ps(s, _mm_loadu_ps(m + 12));
  return s;
}

// A term's weight follows its value, so one load takes x, y, z and the weight.
template <int Columns>
inline __m128 transformTerm(const WeightedVertex& t, const Bone* bones) {
  static_assert(offsetof(WeightedVertex, weight) == offsetof(WeightedVertex, value) + 12);
  const __m128 v = _mm_loadu_ps(&t.value.x);
  const float* m = bones[t.bone].matrix.m;
  const __m128 s = rotate<0, 1, 2>(m, v);
  if constexpr (Columns == 4) return _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(m + 12), broadcast<3>(v)));
  return s;
}

inline void store3(Vec3* out, __m128 v) {
  _mm_storel_pi(reinterpret_cast<__m64*>(&out->x), v);
  _mm_store_ss(&out->z, _mm_movehl_ps(v, v));
}

template <int Columns>
void skin(const SkinStreams& in, const Bone* bones, Vec3* out) {
  for (const SingleVertex& r : *in.singles) store3(&out[r.vertex], transformSingle<Columns>(r, bones));
  const WeightedVertex* terms = in.terms->data();
  for (const InfluenceGroup& g : *in.groups) {
    __m128 sum = _mm_setzero_ps();
    const WeightedVertex* t = terms + g.first;
    for (int32_t k = 0; k < g.count; ++k) sum = _mm_add_ps(sum, transformTerm<Columns>(t[k], bones));
    store3(&out[g.vertex], sum);
  }
}

}  // namespace

void skinPositionStreams(const SkinStreams& in, const Bone* bones, Vec3* out) {
  skin<4>(in, bones, out);
}

void skinNormalStreams(const SkinStreams& in, const Bone* bones, Vec3* out) {
  skin<3>(in, bones, out);
}

void normaliseNormals(Vec3* normals, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    Vec3& n = normals[i];
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (length == 0.0f) continue;
    n.x = n.x / length;
    n.y = n.y / length;
    n.z = n.z / length;
  }
}

}  // namespace glviewer
