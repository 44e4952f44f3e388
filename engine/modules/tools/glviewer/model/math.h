#pragma once
// The OpenGL edition's own small matrix library: three-float vectors and column-major 4 x 4
// matrices in the OpenGL manner. Points are column vectors, and a transform is composed by
// multiplying on the right, so M · T applies T first.

#include <cstdint>

namespace glviewer {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

// Element 4c + r holds row r, column c; elements 12, 13 and 14 hold the translation.
struct Matrix4 {
  float m[16];
};

inline constexpr Vec3 gZeroVec3 = {0.0f, 0.0f, 0.0f};
inline constexpr Vec3 gUpVec3 = {0.0f, 0.1f, 0.0f};  // the camera's up vector at rest

// Element 4c + r of the result is the sum over k of a[4k + r] · b[4c + k].
Matrix4 matrixMultiply(const Matrix4& a, const Matrix4& b);
constexpr Matrix4 identityMatrix() {
  return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}
Matrix4 translationMatrix(float tx, float ty, float tz);
Matrix4 scaleMatrix(float sx, float sy, float sz);
// Angles in radians; the sines and cosines are stored as floats.
Matrix4 rotationXMatrix(float a);
Matrix4 rotationYMatrix(float a);
Matrix4 rotationZMatrix(float a);

// m · translation, m · scale and m · Rz(az) · Ry(ay) · Rx(ax).
Matrix4 applyTranslation(const Matrix4& m, float tx, float ty, float tz);
Matrix4 applyScale(const Matrix4& m, float sx, float sy, float sz);
Matrix4 applyRotationZYX(const Matrix4& m, float az, float ay, float ax);
// start · T(translation) · S(scale) · Rz · Ry · Rx of the Euler rotation: how a node, the model
// instance and each bone are placed under their parent.
Matrix4 applyTransform(const Matrix4& start, const Vec3& translation, const Vec3& scale,
                       const Vec3& rotation);

// m · (x, y, z, 1), without the fourth row.
Vec3 transformPoint(const Matrix4& m, const Vec3& p);

}  // namespace glviewer
