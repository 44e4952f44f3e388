#pragma once
// Vectors, quaternions and 4 x 4 matrices. Row vectors: p' = p · M, translation in m[12..14],
// and A · B applies A first. Every result is stored as a 32-bit float; angles are radians.

#include <cstdint>

struct alignas(16) Vec4 {
  float x, y, z, w;
};

// Vector part first, scalar last.
struct alignas(16) Quaternion {
  float x, y, z, w;
};

// m[4r + c] is row r, column c.
struct alignas(16) Matrix4 {
  float m[16];
};

inline constexpr Matrix4 gIdentityMatrix = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
inline constexpr Vec4 gZeroVec4 = {0, 0, 0, 0};

void setVec4(Vec4* out, float x, float y, float z, float w);
float sqrtFloat(float x);

void quatNegate(Quaternion* out, const Quaternion* q);
void quatScale(Quaternion* out, const Quaternion* q, float s);
void quatAdd(Quaternion* out, const Quaternion* a, const Quaternion* b);
float quatDot(const Quaternion* a, const Quaternion* b);
float quatLength(const Quaternion* q);
void quatNormalize(Quaternion* q);
// The Hamilton product b a.
void quatMultiply(Quaternion* out, const Quaternion* a, const Quaternion* b);
void quatFromAxisAngle(Quaternion* out, float angle, float ax, float ay, float az);
void quatFromEuler(Quaternion* out, float x, float y, float z);
// The turn about one axis (0 x, 1 y, 2 z) by an angle, as quatFromEuler makes it, and the
// product quatFromEuler makes of the three: quatFromEuler(x, y, z) is quatFromAxisTurns of the
// turns about x, y and z by those angles.
Quaternion axisTurn(int axis, float angle);
void quatFromAxisTurns(Quaternion* out, const Quaternion& qx, const Quaternion& qy, const Quaternion& qz);
void quatToMatrix(Matrix4* out, const Quaternion* q);
void quatSlerp(Quaternion* out, const Quaternion* from, const Quaternion* to, float t);

void matrixTranspose(Matrix4* m);
// m = other · m: other is applied first, then the old m.
void matrixMultiply(Matrix4* m, const Matrix4* other);
void matrixScale(Matrix4* out, const Vec4* s);
void matrixTranslation(Matrix4* out, const Vec4* t);
void matrixRotationEuler(Matrix4* out, const Vec4* angles);
void matrixPerspective(Matrix4* out, float fovY, float aspect, float zNear, float zFar);
void matrixLookAt(Matrix4* out, const Vec4* eye, const Vec4* target, const Vec4* up);

// p · M with all four components.
Vec4 vecMulMatrix(const Vec4& p, const Matrix4& m);
