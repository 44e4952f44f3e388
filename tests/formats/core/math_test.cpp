// quorvane's vector, quaternion and matrix helpers, in the row-vector convention.

#include "formats/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The textbook Hamilton product p q, written from the vector form (pw qv + qw pv + pv x qv).
Quaternion hamilton(const Quaternion& p, const Quaternion& q) {
  // Serves as an independent reference for quatMultiply. The components are x, y, z, w, with w as
  // the scalar part.
  return {p.w * q.x + q.w * p.x + (p.y * q.z - p.z * q.y), p.w * q.y + q.w * p.y + (p.z * q.x - p.x * q.z),
          p.w * q.z + q.w * p.z + (p.x * q.y - p.y * q.x), p.w * q.w - (p.x * q.x + p.y * q.y + p.z * q.z)};
}

// An eps of 0 makes these exact comparisons, used where the results are small integers.
void expectQuatNear(const Quaternion& a, const Quaternion& b, float eps = 1e-6f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
  EXPECT_NEAR(a.w, b.w, eps);
}

void expectMatrixNear(const Matrix4& a, const Matrix4& b, float eps = 1e-6f) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}

void expectIdentity(const Matrix4& m) {
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], gIdentityMatrix.m[i]) << "element " << i;
}

// Fills every element so that a routine which leaves any element unwritten fails the comparison.
Matrix4 filled(float v) {
  Matrix4 m;
  for (float& e : m.m) e = v;
  return m;
}

TEST(QuatMultiply, IsTheHamiltonProductOfTheSecondTimesTheFirst) {
  const Quaternion i = {1, 0, 0, 0}, j = {0, 1, 0, 0}, k = {0, 0, 1, 0};
  struct Case {
    const char* name;
    Quaternion a, b, ba;
  };
  const Case cases[] = {
      {"a=i b=j gives j i = -k", i, j, {0, 0, -1, 0}}, {"a=j b=i gives i j = k", j, i, {0, 0, 1, 0}},
      {"a=k b=j gives j k = i", k, j, {1, 0, 0, 0}},   {"a=i b=k gives k i = j", i, k, {0, 1, 0, 0}},
      {"a=i b=i gives -1", i, i, {0, 0, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Quaternion out;
    // quatMultiply(&out, &a, &b) yields b a, so a = i and b = j give j i = -k.
    quatMultiply(&out, &c.a, &c.b);
    expectQuatNear(out, c.ba, 0);
  }
  const Quaternion a = {0.1f, -0.7f, 0.3f, 0.6f}, b = {-0.4f, 0.2f, 0.9f, -0.25f};
  Quaternion out;
  quatMultiply(&out, &a, &b);
  // Non-unit values off the axes check the general case against the reference with the operands
  // swapped.
  expectQuatNear(out, hamilton(b, a));
}

TEST(QuatFromEuler, ComposesNegatedHalfAngleAxesXThenYThenZ) {
  Quaternion zero;
  quatFromEuler(&zero, 0, 0, 0);
  expectQuatNear(zero, {0, 0, 0, 1}, 0);
  Matrix4 m = filled(9);
  // m starts filled with 9, so the identity check also shows that all sixteen elements are
  // written.
  quatToMatrix(&m, &zero);
  expectIdentity(m);

  const float x = 0.4f, y = -1.1f, z = 2.3f;
  Quaternion q;
  quatFromEuler(&q, x, y, z);
  const Quaternion qx = {-std::sin(x / 2), 0, 0, std::cos(x / 2)};
  const Quaternion qy = {0, -std::sin(y / 2), 0, std::cos(y / 2)};
  const Quaternion qz = {0, 0, -std::sin(z / 2), std::cos(z / 2)};
  // Each axis quaternion uses the negated sine of its half angle, and they are composed x, then y,
  // then z with the reference product.
  expectQuatNear(q, hamilton(hamilton(qx, qy), qz));

  quatFromEuler(&q, kPi / 2, 0, 0);
  // A quarter turn about x alone reduces to (-sin(pi/4), 0, 0, cos(pi/4)).
  expectQuatNear(q, {-std::sin(kPi / 4), 0, 0, std::cos(kPi / 4)});
}

TEST(QuatToMatrix, ZerosGiveIdentityAndUnitQuaternionsRotate) {
  Matrix4 m = filled(5);
  const Quaternion zeros = {0, 0, 0, 0};
  // With all four parts zero the rotation terms vanish, leaving the identity rather than a zero
  // matrix.
  quatToMatrix(&m, &zeros);
  expectIdentity(m);

  // 90 degrees about z: rows (0, -1, 0), (1, 0, 0), (0, 0, 1).
  const float h = std::sqrt(0.5f);
  const Quaternion qz = {0, 0, h, h};
  quatToMatrix(&m, &qz);
  Matrix4 expected = gIdentityMatrix;
  expected.m[0] = 0, expected.m[1] = -1, expected.m[4] = 1, expected.m[5] = 0;
  expectMatrixNear(m, expected);

  // No normalisation: a scaled quaternion scales the off-identity terms.
  const Quaternion twice = {0, 0, 0, 2};
  quatToMatrix(&m, &twice);
  // w appears only in products with x, y or z, so a pure w of 2 still gives the identity.
  expectIdentity(m);
  const Quaternion x2 = {2, 0, 0, 0};
  quatToMatrix(&m, &x2);
  // With x = 2 the diagonal terms for y and z come out as 1 - 2·2² = -7, showing that the
  // quaternion is not normalised first.
  EXPECT_EQ(m.m[5], -7.0f);
  EXPECT_EQ(m.m[10], -7.0f);
}

TEST(QuatNormalize, DividesAllFourByTheLength) {
  struct Case {
    Quaternion in, out;
  };
  const Case cases[] = {
      {{0, 0, 0, 2}, {0, 0, 0, 1}},
      {{3, 0, 4, 0}, {0.6f, 0, 0.8f, 0}},
      {{-1, 1, -1, 1}, {-0.5f, 0.5f, -0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    Quaternion q = c.in;
    // For example, (3, 0, 4, 0) has length 5 and becomes (0.6, 0, 0.8, 0).
    quatNormalize(&q);
    expectQuatNear(q, c.out);
  }
  const Quaternion q = {1, 2, 2, 4};
  // sqrt(1 + 4 + 4 + 16) = 5.
  EXPECT_FLOAT_EQ(quatLength(&q), 5.0f);
}

TEST(QuatSlerp, EndsMidpointShorterArcAndLinearBranch) {
  const Quaternion from = {0, 0, 0, 1};
  const float h = std::sqrt(0.5f);
  const Quaternion to = {0, 0, h, h};  // 90 degrees about z
  const Quaternion negTo = {0, 0, -h, -h};
  struct Case {
    const char* name;
    Quaternion from, to;
    float t;
    Quaternion expected;
  };
  // negTo is the same rotation as to but has a negative dot product with from. The slerp flips it,
  // so t = 1 returns to, and t = 0.5 gives the 45-degree half turn, sin(pi/8) and cos(pi/8).
  const Case cases[] = {
      {"t=0 gives from", from, to, 0, from},
      {"t=1 gives to", from, to, 1, to},
      {"t=0.5 halves the angle", from, to, 0.5f, {0, 0, std::sin(kPi / 8), std::cos(kPi / 8)}},
      {"negative dot, t=1 gives -to", from, negTo, 1, to},
      {"negative dot, t=0.5 takes the shorter arc",
       from,
       negTo,
       0.5f,
       {0, 0, std::sin(kPi / 8), std::cos(kPi / 8)}},
      {"negative dot, t=0 gives from", from, negTo, 0, from},
      // Equal inputs take the linear branch, which normalises: (0, 0, 0, 2) comes out unit.
      {"equal and long", {0, 0, 0, 2}, {0, 0, 0, 2}, 0.3f, {0, 0, 0, 1}},
      {"equal and unit", to, to, 0.7f, to},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Quaternion out;
    quatSlerp(&out, &c.from, &c.to, c.t);
    expectQuatNear(out, c.expected, 1e-6f);
  }
  Quaternion out;
  const Quaternion a = {0, 0, 0, 3}, b = {0, 0, 0, 3};
  quatSlerp(&out, &a, &b, 0.5f);
  // Equal inputs of length 3 still come out with unit length through the linear branch.
  EXPECT_NEAR(quatLength(&out), 1.0f, 1e-6f);
}

TEST(QuatHelpers, NegateScaleAddDotAndAxisAngle) {
  const Quaternion a = {1, -2, 3, -4}, b = {0.5f, 0.5f, 0.5f, 0.5f};
  Quaternion out;
  quatNegate(&out, &a);
  expectQuatNear(out, {-1, 2, -3, 4}, 0);
  quatScale(&out, &a, 2);
  expectQuatNear(out, {2, -4, 6, -8}, 0);
  quatAdd(&out, &a, &b);
  expectQuatNear(out, {1.5f, -1.5f, 3.5f, -3.5f}, 0);
  // 0.5 × (1 - 2 + 3 - 4) = -1.
  EXPECT_EQ(quatDot(&a, &b), -1.0f);
  // The axis is not normalised.
  quatFromAxisAngle(&out, kPi, 2, 0, 0);
  // sin(pi/2) = 1 leaves the axis (2, 0, 0) as it is, and w = cos(pi/2) is zero within the
  // tolerance.
  expectQuatNear(out, {2, 0, 0, 0});
}

TEST(MatrixMultiply, AppliesOtherFirstThenTheOldMatrix) {
  Matrix4 a;
  // i*i - 7 gives a non-symmetric matrix, so a transposed or reordered product would differ from
  // a.
  for (int i = 0; i < 16; ++i) a.m[i] = static_cast<float>(i * i - 7);

  Matrix4 m = gIdentityMatrix;
  matrixMultiply(&m, &a);
  expectMatrixNear(m, a, 0);
  m = a;
  matrixMultiply(&m, &gIdentityMatrix);
  expectMatrixNear(m, a, 0);

  // m = T, other = S: the product scales first, then translates.
  Matrix4 t, s;
  const Vec4 move = {10, 20, 30, 0}, scale = {2, 3, 4, 0};
  matrixTranslation(&t, &move);
  matrixScale(&s, &scale);
  m = t;
  // For a row vector, m now applies S and then T: (1·2 + 10, 1·3 + 20, 1·4 + 30) = (12, 23, 34).
  matrixMultiply(&m, &s);
  Vec4 p = vecMulMatrix({1, 1, 1, 1}, m);
  EXPECT_EQ(p.x, 12);
  EXPECT_EQ(p.y, 23);
  EXPECT_EQ(p.z, 34);
  EXPECT_EQ(p.w, 1);
  // The other way round translates first: (1 + 10) * 2 and so on.
  m = s;
  matrixMultiply(&m, &t);
  p = vecMulMatrix({1, 1, 1, 1}, m);
  EXPECT_EQ(p.x, 22);
  EXPECT_EQ(p.y, 63);
  EXPECT_EQ(p.z, 124);
}

TEST(MatrixRotationEuler, IsRotationXThenYThenZForRowVectors) {
  const Vec4 angles = {0.3f, -0.8f, 1.9f, 0};
  const Vec4 ax = {angles.x, 0, 0, 0}, ay = {0, angles.y, 0, 0}, az = {0, 0, angles.z, 0};
  Matrix4 rx, ry, rz, combined;
  matrixRotationEuler(&rx, &ax);
  matrixRotationEuler(&ry, &ay);
  matrixRotationEuler(&rz, &az);
  matrixRotationEuler(&combined, &angles);
  Matrix4 product = rz;
  // Each matrixMultiply puts the new matrix in front. Starting from rz and multiplying by ry, then
  // rx, builds rx ry rz.
  matrixMultiply(&product, &ry);  // ry rz
  matrixMultiply(&product, &rx);  // rx ry rz
  expectMatrixNear(combined, product);
  EXPECT_EQ(combined.m[3], 0);
  EXPECT_EQ(combined.m[12], 0);
  EXPECT_EQ(combined.m[15], 1);

  // A quarter turn about z takes the x axis to the y axis; about x takes y to z; about y takes z to x.
  struct Case {
    Vec4 angles, in, out;
  };
  const Case cases[] = {
      {{0, 0, kPi / 2, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}},
      {{kPi / 2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
      {{0, kPi / 2, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Matrix4 r;
    matrixRotationEuler(&r, &c.angles);
    Vec4 p = vecMulMatrix(c.in, r);
    EXPECT_NEAR(p.x, c.out.x, 1e-6f);
    EXPECT_NEAR(p.y, c.out.y, 1e-6f);
    EXPECT_NEAR(p.z, c.out.z, 1e-6f);
  }
}

TEST(MatrixMakers, TransposeScaleTranslation) {
  Matrix4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = static_cast<float>(i);
  matrixTranspose(&m);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[4 * r + c], static_cast<float>(4 * c + r));

  const Vec4 v = {2, 3, 4, 9};
  // The w component 9 is ignored: scale sets only the first three diagonal elements, and
  // translation only m[12..14].
  matrixScale(&m, &v);
  Matrix4 expected = gIdentityMatrix;
  expected.m[0] = 2, expected.m[5] = 3, expected.m[10] = 4;
  expectMatrixNear(m, expected, 0);
  matrixTranslation(&m, &v);
  expected = gIdentityMatrix;
  expected.m[12] = 2, expected.m[13] = 3, expected.m[14] = 4;
  expectMatrixNear(m, expected, 0);
}

TEST(MatrixPerspective, RightHandedDepthZeroToOne) {
  Matrix4 m = filled(3);
  // fov pi/4, aspect 1, near 10, far 10000. m[10] matches 10000 / (10 - 10000) ≈ -1.001001, and
  // m[14] matches 10·10000 / (10 - 10000) ≈ -10.01001.
  matrixPerspective(&m, kPi / 4, 1, 10, 10000);
  const float f = 1 / std::tan(kPi / 8);
  EXPECT_NEAR(m.m[0], f, 1e-5f);
  EXPECT_NEAR(m.m[5], f, 1e-5f);
  EXPECT_NEAR(m.m[10], -1.001001f, 1e-6f);
  EXPECT_EQ(m.m[11], -1);
  EXPECT_NEAR(m.m[14], -10.01001f, 1e-5f);
  for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15}) EXPECT_EQ(m.m[i], 0) << "element " << i;

  // The near plane maps to depth 0 and the far plane to depth 1.
  for (float z : {10.0f, 10000.0f}) {
    // At z = 10 the clip z is 10 × 1.001001 - 10.01001 = 0 over w = 10. At z = 10000 it is 10000
    // over 10000 = 1.
    Vec4 p = vecMulMatrix({0, 0, -z, 1}, m);
    EXPECT_NEAR(p.z / p.w, z == 10 ? 0 : 1, 1e-6f);
  }
  matrixPerspective(&m, kPi / 2, 2, 1, 100);
  // fov pi/2 gives f = 1, and dividing by aspect 2 gives m[0] = 0.5.
  EXPECT_NEAR(m.m[0], 0.5f, 1e-6f);
}

TEST(MatrixLookAt, BuildsARightHandedViewAndSurvivesEyeAtTarget) {
  Matrix4 m = filled(7);
  const Vec4 eye = {0, 0, 10, 1}, origin = {0, 0, 0, 1}, up = {0, 1, 0, 0};
  // An eye on +z looking at the origin with y up needs no rotation, only the -10 translation along
  // z in the bottom row.
  matrixLookAt(&m, &eye, &origin, &up);
  Matrix4 expected = gIdentityMatrix;
  expected.m[14] = -10;
  expectMatrixNear(m, expected);

  // Looking along -x from (5, 0, 0): the target lies straight ahead, on the view's -z axis.
  const Vec4 side = {5, 0, 0, 1};
  matrixLookAt(&m, &side, &origin, &up);
  // The target, 5 units from the eye, ends at view z = -5.
  Vec4 p = vecMulMatrix({0, 0, 0, 1}, m);
  EXPECT_NEAR(p.x, 0, 1e-6f);
  EXPECT_NEAR(p.y, 0, 1e-6f);
  EXPECT_NEAR(p.z, -5, 1e-6f);
  p = vecMulMatrix({0, 1, 0, 0}, m);
  EXPECT_NEAR(p.y, 1, 1e-6f);

  // Eye on the target: every axis is zero, yet all sixteen elements are written.
  m = filled(7);
  const Vec4 at = {1, 2, 3, 1};
  matrixLookAt(&m, &at, &at, &up);
  // The loop stops before index 15, which is checked as 1 below.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(m.m[i], 0) << "element " << i;
  EXPECT_EQ(m.m[15], 1);
}

TEST(Vec4, SetAndSqrt) {
  Vec4 v;
  setVec4(&v, 1, 2, 3, 4);
  EXPECT_EQ(v.x, 1);
  EXPECT_EQ(v.w, 4);
  EXPECT_EQ(sqrtFloat(6.25f), 2.5f);
  // Checks at compile time that each of the three types is 16-byte aligned.
  static_assert(alignof(Vec4) == 16 && alignof(Quaternion) == 16 && alignof(Matrix4) == 16);
}

}  // namespace
