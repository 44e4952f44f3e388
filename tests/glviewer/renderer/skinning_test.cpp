// The OpenGL edition's SSE skinning kernels against their plain reference: the same bits for
// positions and normals over random bones and records, written only where the records say.

#include "glviewer/renderer/skinning.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace glviewer {
namespace {

struct Streams {
  Array<SingleVertex> singles;
  Array<InfluenceGroup> groups;
  Array<WeightedVertex> terms;
  SkinStreams view() const { return {&singles, &groups, &terms}; }
};

// `count` single-bone records on even vertices and `count` groups of 0 to 4 terms on odd ones.
Streams randomStreams(int32_t count, int32_t bones, std::mt19937& rng) {
  std::uniform_real_distribution<float> value(-100.0f, 100.0f);
  std::uniform_int_distribution<int32_t> bone(0, bones - 1), terms(0, 4);
  Streams s;
  s.singles.reset(count);
  s.groups.reset(count);
  std::vector<WeightedVertex> all;
  for (int32_t i = 0; i < count; ++i) {
    s.singles[i] = {2 * i, bone(rng), {value(rng), value(rng), value(rng)}};
    const int32_t n = terms(rng);
    s.groups[i] = {2 * i + 1, n, static_cast<int32_t>(all.size())};
    for (int32_t k = 0; k < n; ++k)
      all.push_back({bone(rng), {value(rng), value(rng), value(rng)}, value(rng) / 100});
  }
  s.terms.reset(static_cast<int32_t>(all.size()));
  for (size_t k = 0; k < all.size(); ++k) s.terms[k] = all[k];
  return s;
}

TEST(GlSkinning, TheSseKernelsGiveThePlainLoopsBits) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> element(-2.0f, 2.0f);
  Array<Bone> bones(16);
  for (Bone& b : bones)
    for (float& f : b.matrix.m) f = element(rng);
  const Streams s = randomStreams(500, bones.count(), rng);
  using Kernel = void (*)(const SkinStreams&, const Bone*, Vec3*);
  const struct {
    const char* what;
    Kernel sse, plain;
  } kernels[] = {{"positions", skinPositionStreams, skinPositionStreamsPlain},
                 {"normals", skinNormalStreams, skinNormalStreamsPlain}};
  for (const auto& k : kernels) {
    SCOPED_TRACE(k.what);
    std::vector<Vec3> a(1001, Vec3{9, 9, 9}), b(1001, Vec3{9, 9, 9});
    k.sse(s.view(), bones.data(), a.data());
    k.plain(s.view(), bones.data(), b.data());
    ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(Vec3)), 0);
    EXPECT_EQ(a[1000].x, 9.0f);  // past the records' vertices: untouched
    // A group of no terms is the zero vector.
    for (int32_t i = 0; i < s.groups.count(); ++i)
      if (s.groups[i].count == 0) {
        EXPECT_EQ(a[s.groups[i].vertex].y, 0.0f);
        break;
      }
  }
}

TEST(GlSkinning, NormalisingLeavesAZeroNormalAlone) {
  Vec3 normals[] = {{0, 3, 4}, {0, 0, 0}, {-2, 0, 0}};
  normaliseNormals(normals, 3);
  EXPECT_FLOAT_EQ(normals[0].y, 0.6f);
  EXPECT_FLOAT_EQ(normals[0].z, 0.8f);
  EXPECT_EQ(normals[1].x + normals[1].y + normals[1].z, 0.0f);
  EXPECT_EQ(normals[2].x, -1.0f);
}

}  // namespace
}  // namespace glviewer
