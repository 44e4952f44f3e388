/*
 * Sines and cosines are taken in double and stored as floats. Every builder starts from the
 * identity and writes only the elements its transform changes, and each apply function multiplies
 * its new matrix on the right.
 */
#include "glviewer/model/math.h"

#include <cmath>

namespace glviewer {

namespace {
float sine(float a) {
  return static_cast<float>(std::sin(static_cast<double>(a)));
}
float cosine(float a) {
  return static_cast<float>(std::cos(static_cast<double>(a)));
}
}  // namespace

Matrix4 matrixMultiply(const Matrix4& a, const Matrix4& b) {
  Matrix4 out;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      // The sum starts with the k = 0 term and adds k = 1 to 3 in order, so the float rounding
      // follows that fixed order.
      float s = a.m[r] * b.m[4 * c];
      for (int k = 1; k < 4; ++k) s = s + a.m[4 * k + r] * b.m[4 * c + k];
      out.m[4 * c + r] = s;
    }
  }
  return out;
}

Matrix4 translationMatrix(float tx, float ty, float tz) {
  Matrix4 out = identityMatrix();
  out.m[12] = tx;
  out.m[13] = ty;
  out.m[14] = tz;
  return out;
}

Matrix4 scaleMatrix(float sx, float sy, float sz) {
  Matrix4 out = identityMatrix();
  out.m[0] = sx;
  out.m[5] = sy;
  out.m[10] = sz;
  return out;
}

Matrix4 rotationXMatrix(float a) {
  Matrix4 out = identityMatrix();
  out.m[5] = cosine(a);
  // Column 1 becomes (0, cos, sin), so a positive angle turns y towards z: at pi/2, (0, 1, 0) maps
  // to about (0, 0, 1).
  out.m[6] = sine(a);
  out.m[9] = -sine(a);
  out.m[10] = cosine(a);
  return out;
}

Matrix4 rotationYMatrix(float a) {
  Matrix4 out = identityMatrix();
  out.m[0] = cosine(a);
  out.m[2] = -sine(a);
  out.m[8] = sine(a);
  out.m[10] = cosine(a);
  return out;
}

Matrix4 rotationZMatrix(float a) {
  Matrix4 out = identityMatrix();
  out.m[0] = cosine(a);
  out.m[1] = sine(a);
  out.m[4] = -sine(a);
  out.m[5] = cosine(a);
  return out;
}

Matrix4 applyTranslation(const Matrix4& m, float tx, float ty, float tz) {
  return matrixMultiply(m, translationMatrix(tx, ty, tz));
}

Matrix4 applyScale(const Matrix4& m, float sx, float sy, float sz) {
  return matrixMultiply(m, scaleMatrix(sx, sy, sz));
}

Matrix4 applyRotationZYX(const Matrix4& m, float az, float ay, float ax) {
  // Rx is rightmost, so it acts on a point first, then Ry, then Rz.
  return matrixMultiply(matrixMultiply(matrixMultiply(m, rotationZMatrix(az)), rotationYMatrix(ay)),
                        rotationXMatrix(ax));
}

Matrix4 applyTransform(const Matrix4& start, const Vec3& translation, const Vec3& scale,
                       const Vec3& rotation) {
  return applyRotationZYX(applyScale(applyTranslation(start, translation.x, translation.y, translation.z),
                                     scale.x, scale.y, scale.z),
                          rotation.z, rotation.y, rotation.x);
}

Vec3 transformPoint(const Matrix4& m, const Vec3& p) {
  const float* e = m.m;
  // Row r is read as e[r], e[4 + r] and e[8 + r], plus e[12 + r]; there is no divide by w.
  return {e[0] * p.x + e[4] * p.y + e[8] * p.z + e[12], e[1] * p.x + e[5] * p.y + e[9] * p.z + e[13],
          e[2] * p.x + e[6] * p.y + e[10] * p.z + e[14]};
}

}  // namespace glviewer
