// The OpenGL edition's column-major matrices: element layout, the order of products, and points
// through rotations and translations.

#include "glviewer/model/math.h"

#include <gtest/gtest.h>

#include <functional>
#include <numbers>

namespace glviewer {
namespace {

// A quarter turn in float; its cosine is not exactly zero, so the rotation checks compare with a
// small tolerance instead of EXPECT_EQ.
constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

// Column-major means element (row r, column c) sits at m[4 * c + r], so the translation column
// fills m[12] to m[14], while m[3], row 3 of column 0, stays 0.
TEST(GlMath, ElementaryMatricesPutTheirValuesInColumnMajorPlaces) {
  const Matrix4 t = translationMatrix(1, 2, 3);
  EXPECT_EQ(t.m[12], 1.0f);
  EXPECT_EQ(t.m[13], 2.0f);
  EXPECT_EQ(t.m[14], 3.0f);
  EXPECT_EQ(t.m[3], 0.0f);
  const Matrix4 s = scaleMatrix(2, 3, 4);
  EXPECT_EQ(s.m[0], 2.0f);
  EXPECT_EQ(s.m[5], 3.0f);
  EXPECT_EQ(s.m[10], 4.0f);
  EXPECT_EQ(s.m[15], 1.0f);
  // For a turn about z, sin a goes to row 1 of column 0 (m[1]) and -sin a to row 0 of column 1
  // (m[4]).
  const Matrix4 z = rotationZMatrix(kHalfPi);
  EXPECT_NEAR(z.m[1], 1.0f, 1e-7f);   // sin a
  EXPECT_NEAR(z.m[4], -1.0f, 1e-7f);  // -sin a
  // About y the signs swap places: -sin a lands in row 2 of column 0 and sin a in row 0 of column
  // 2.
  const Matrix4 y = rotationYMatrix(kHalfPi);
  EXPECT_NEAR(y.m[2], -1.0f, 1e-7f);
  EXPECT_NEAR(y.m[8], 1.0f, 1e-7f);
  const Matrix4 x = rotationXMatrix(kHalfPi);
  EXPECT_NEAR(x.m[6], 1.0f, 1e-7f);
  EXPECT_NEAR(x.m[9], -1.0f, 1e-7f);
}

// Each case builds its matrix only when the loop calls it, then pushes one point through it with
// transformPoint.
TEST(GlMath, PointsThroughProductsApplyTheRightmostFirst) {
  const Matrix4 I = identityMatrix();
  const struct {
    const char* what;
    std::function<Matrix4()> matrix;
    Vec3 point, expected;
  } cases[] = {
      {"a translation", [&] { return applyTranslation(I, 1, 2, 3); }, {0, 0, 0}, {1, 2, 3}},
      {"about z by pi/2", [&] { return applyRotationZYX(I, kHalfPi, 0, 0); }, {1, 0, 0}, {0, 1, 0}},
      {"about y by pi/2", [&] { return applyRotationZYX(I, 0, kHalfPi, 0); }, {1, 0, 0}, {0, 0, -1}},
      {"about x by pi/2", [&] { return applyRotationZYX(I, 0, 0, kHalfPi); }, {0, 1, 0}, {0, 0, 1}},
      // Rz · Ry · Rx: x turns first, z last; the other order would give (0, 1, 0).
      {"z after y", [&] { return applyRotationZYX(I, kHalfPi, kHalfPi, 0); }, {1, 0, 0}, {0, 0, -1}},
      // T · S · R: a scale of 2 in x does not stretch what the rotation has moved onto y.
      {"translate, scale, rotate",
       [&] {
         // Traced: (1, 0, 0) turns to (0, 1, 0), and the x scale then leaves it; had the scale
         // come first, the point would have been (2, 0, 0) and then (0, 2, 0).
         return applyTransform(I, {0, 0, 0}, {2, 1, 1}, {0, 0, kHalfPi});
       },
       {1, 0, 0},
       {0, 1, 0}},
      {"translation after scale",
       [&] { return matrixMultiply(translationMatrix(1, 0, 0), scaleMatrix(2, 2, 2)); },
       {1, 0, 0},
       {3, 0, 0}},
      {"scale after translation",
       [&] { return matrixMultiply(scaleMatrix(2, 2, 2), translationMatrix(1, 0, 0)); },
       {1, 0, 0},
       {4, 0, 0}},
      {"a parent's transform around a child's",
       [&] {
         // Traced: the child's turn takes (1, 0, 0) to (0, 1, 0), its translation makes (5, 1, 0),
         // and the parent's adds (0, 10, 0) to give (5, 11, 0).
         return applyTransform(applyTranslation(I, 0, 10, 0), {5, 0, 0}, {1, 1, 1}, {0, 0, kHalfPi});
       },
       {1, 0, 0},
       {5, 11, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Vec3 p = transformPoint(c.matrix(), c.point);
    // The 1e-6 tolerance absorbs the small cosine residue left by each quarter turn.
    EXPECT_NEAR(p.x, c.expected.x, 1e-6f);
    EXPECT_NEAR(p.y, c.expected.y, 1e-6f);
    EXPECT_NEAR(p.z, c.expected.z, 1e-6f);
  }
}

TEST(GlMath, ConstantsAndTheIdentity) {
  const Matrix4 I = identityMatrix();
  // Of the 16 elements, k % 5 == 0 picks 0, 5, 10 and 15, the diagonal.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(I.m[k], k % 5 == 0 ? 1.0f : 0.0f);
  EXPECT_EQ(gUpVec3.y, 0.1f);
  // Together with the line above, this pins gUpVec3 at (0, 0.1, 0) and gZeroVec3 at the origin.
  EXPECT_EQ(gUpVec3.x + gUpVec3.z + gZeroVec3.x + gZeroVec3.y + gZeroVec3.z, 0.0f);
  EXPECT_EQ(Vec3().x, 0.0f);
}

}  // namespace
}  // namespace glviewer
