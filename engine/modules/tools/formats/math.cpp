/*
 * Scalar, quaternion and 4 x 4 matrix helpers that write their result through an `out` pointer or
 * return it by value. Quaternion products go through quatMultiply: quatFromEuler builds three
 * single-axis turns with axisTurn and combines them in quatFromAxisTurns. Matrix builders start
 * from gIdentityMatrix or a zeroed matrix and fill only the cells they need. No function keeps
 * state between calls.
 */
#include "formats/math.h"

#include <cmath>

void setVec4(Vec4* out, float x, float y, float z, float w) {
  *out = {x, y, z, w};
}

float sqrtFloat(float x) {
  return std::sqrt(x);
}

void quatNegate(Quaternion* out, const Quaternion* q) {
  *out = {-q->x, -q->y, -q->z, -q->w};
}

void quatScale(Quaternion* out, const Quaternion* q, float s) {
  *out = {q->x * s, q->y * s, q->z * s, q->w * s};
}

void quatAdd(Quaternion* out, const Quaternion* a, const Quaternion* b) {
  *out = {a->x + b->x, a->y + b->y, a->z + b->z, a->w + b->w};
}

float quatDot(const Quaternion* a, const Quaternion* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

float quatLength(const Quaternion* q) {
  return sqrtFloat(quatDot(q, q));
}

void quatNormalize(Quaternion* q) {
  float len = quatLength(q);
  q->x /= len;
  q->y /= len;
  q->z /= len;
  q->w /= len;
}

void quatMultiply(Quaternion* out, const Quaternion* a, const Quaternion* b) {
  Quaternion r;
  // The sums are built in a local and copied out at the end, so `out` may be the same object as
  // `a` or `b`.
  r.x = a->x * b->w + b->x * a->w + a->z * b->y - a->y * b->z;
  r.y = a->y * b->w - a->z * b->x + b->y * a->w + b->z * a->x;
  r.z = a->z * b->w + a->y * b->x - b->y * a->x + b->z * a->w;
  r.w = a->w * b->w - a->x * b->x - a->y * b->y - b->z * a->z;
  *out = r;
}

// The result has the length of (ax, ay, az), so only a unit axis gives a unit quaternion.
void quatFromAxisAngle(Quaternion* out, float angle, float ax, float ay, float az) {
  float s = std::sin(angle / 2.0f);
  *out = {ax * s, ay * s, az * s, std::cos(angle / 2.0f)};
}

// The negated sine makes this the turn of quatFromAxisAngle by -angle about that axis; any axis
// value other than 0 or 1 selects z.
Quaternion axisTurn(int axis, float angle) {
  Quaternion q = {0, 0, 0, std::cos(angle / 2.0f)};
  (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = -std::sin(angle / 2.0f);
  return q;
}

// Because quatMultiply(out, a, b) yields b a, the two calls give t = qx qy and then out = qx qy
// qz.
void quatFromAxisTurns(Quaternion* out, const Quaternion& qx, const Quaternion& qy, const Quaternion& qz) {
  Quaternion t;
  quatMultiply(&t, &qy, &qx);
  quatMultiply(out, &qz, &t);
}

void quatFromEuler(Quaternion* out, float x, float y, float z) {
  quatFromAxisTurns(out, axisTurn(0, x), axisTurn(1, y), axisTurn(2, z));
}

// Assumes a unit quaternion; the last row and column are left as those of the identity, so there
// is no translation.
void quatToMatrix(Matrix4* out, const Quaternion* q) {
  float x = q->x, y = q->y, z = q->z, w = q->w;
  float* m = out->m;
  m[0] = 1 - 2 * (y * y + z * z);
  m[1] = 2 * (x * y - w * z);
  m[2] = 2 * (x * z + y * w);
  m[3] = 0;
  m[4] = 2 * (x * y + w * z);
  m[5] = 1 - 2 * (x * x + z * z);
  m[6] = 2 * (y * z - x * w);
  m[7] = 0;
  m[8] = 2 * (x * z - y * w);
  m[9] = 2 * (y * z + x * w);
  m[10] = 1 - 2 * (x * x + y * y);
  m[11] = 0;
  m[12] = 0;
  m[13] = 0;
  m[14] = 0;
  m[15] = 1;
}

void quatSlerp(Quaternion* out, const Quaternion* from, const Quaternion* to, float t) {
  Quaternion target = *to;
  float c = quatDot(from, to);
  // q and -q are the same rotation, so flipping the target when the dot is negative makes the
  // blend take the shorter arc.
  if (c < 0) {
    quatNegate(&target, to);
    c = -c;
  }
  // Near c = 1 the angle's sine nears zero and k0, k1 would divide by almost nothing, so a
  // straight blend is used and then renormalised.
  if (std::fabs(c) < 0.99999f) {
    float s = sqrtFloat(1 - c * c);
    float angle = std::atan2(s, c);
    float k0 = std::sin((1 - t) * angle) / s;
    float k1 = std::sin(t * angle) / s;
    *out = {k0 * from->x + k1 * target.x, k0 * from->y + k1 * target.y, k0 * from->z + k1 * target.z,
            k0 * from->w + k1 * target.w};
  } else {
    float k0 = 1 - t;
    *out = {k0 * from->x + t * target.x, k0 * from->y + t * target.y, k0 * from->z + t * target.z,
            k0 * from->w + t * target.w};
    quatNormalize(out);
  }
}

void matrixTranspose(Matrix4* m) {
  for (int r = 0; r < 4; ++r)
    for (int c = r + 1; c < 4; ++c) {
      float t = m->m[4 * r + c];
      m->m[4 * r + c] = m->m[4 * c + r];
      m->m[4 * c + r] = t;
    }
}

void matrixMultiply(Matrix4* m, const Matrix4* other) {
  // The product is built in a temporary because cells of m are still read after earlier ones of
  // the result are known; `other` may also be m itself.
  Matrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += other->m[4 * i + k] * m->m[4 * k + j];
      r.m[4 * i + j] = s;
    }
  *m = r;
}

void matrixScale(Matrix4* out, const Vec4* s) {
  *out = gIdentityMatrix;
  out->m[0] = s->x;
  out->m[5] = s->y;
  out->m[10] = s->z;
}

void matrixTranslation(Matrix4* out, const Vec4* t) {
  *out = gIdentityMatrix;
  out->m[12] = t->x;
  out->m[13] = t->y;
  out->m[14] = t->z;
}

void matrixRotationEuler(Matrix4* out, const Vec4* angles) {
  float cx = std::cos(angles->x), sx = std::sin(angles->x);
  float cy = std::cos(angles->y), sy = std::sin(angles->y);
  float cz = std::cos(angles->z), sz = std::sin(angles->z);
  *out = gIdentityMatrix;
  float* m = out->m;
  m[0] = cy * cz;
  m[1] = cy * sz;
  m[2] = -sy;
  m[4] = sx * sy * cz - cx * sz;
  m[5] = sx * sy * sz + cx * cz;
  m[6] = sx * cy;
  m[8] = cx * sy * cz + sx * sz;
  m[9] = cx * sy * sz - sx * cz;
  m[10] = cx * cy;
}

void matrixPerspective(Matrix4* out, float fovY, float aspect, float zNear, float zFar) {
  // f is the cotangent of half the vertical field of view.
  float f = std::cos(fovY / 2.0f) / std::sin(fovY / 2.0f);
  *out = {};
  out->m[0] = f / aspect;
  out->m[5] = f;
  // Depth maps to 0..1 with the camera looking down -z: with zNear 1 and zFar 100, m[10] = -100/99
  // and m[14] = -100/99, so z = -1 gives 0/1 = 0 and z = -100 gives 100/100 = 1.
  out->m[10] = zFar / (zNear - zFar);
  out->m[11] = -1;
  out->m[14] = zNear * zFar / (zNear - zFar);
}

namespace {
float length3(const float v[3]) {
  return sqrtFloat(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
// A zero vector is left as it is instead of dividing by zero.
void normalise3(float v[3]) {
  float len = length3(v);
  if (len != 0) {
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
  }
}
}  // namespace

void matrixLookAt(Matrix4* out, const Vec4* eye, const Vec4* target, const Vec4* up) {
  // The camera's z axis points from target to eye, so the view looks down -z; x is up × z and y is
  // z × x.
  float z[3] = {eye->x - target->x, eye->y - target->y, eye->z - target->z};
  normalise3(z);
  float x[3] = {up->y * z[2] - z[1] * up->z, up->z * z[0] - z[2] * up->x, z[1] * up->x - up->y * z[0]};
  normalise3(x);
  float y[3] = {z[1] * x[2] - x[1] * z[2], z[2] * x[0] - x[2] * z[0], z[0] * x[1] - z[1] * x[0]};
  float* m = out->m;
  m[0] = x[0], m[4] = x[1], m[8] = x[2];
  m[1] = y[0], m[5] = y[1], m[9] = y[2];
  m[2] = z[0], m[6] = z[1], m[10] = z[2];
  m[3] = m[7] = m[11] = 0;
  // The translation is the eye position expressed in the new axes, negated, so the eye maps to the
  // origin.
  m[12] = -(x[0] * eye->x + x[1] * eye->y + x[2] * eye->z);
  m[13] = -(y[0] * eye->x + y[1] * eye->y + y[2] * eye->z);
  m[14] = -(z[0] * eye->x + z[1] * eye->y + z[2] * eye->z);
  m[15] = 1;
}

// Pass w = 1 for a point so the translation row applies, or w = 0 for a direction.
Vec4 vecMulMatrix(const Vec4& p, const Matrix4& m) {
  const float* a = m.m;
  return {p.x * a[0] + p.y * a[4] + p.z * a[8] + p.w * a[12],
          p.x * a[1] + p.y * a[5] + p.z * a[9] + p.w * a[13],
          p.x * a[2] + p.y * a[6] + p.z * a[10] + p.w * a[14],
          p.x * a[3] + p.y * a[7] + p.z * a[11] + p.w * a[15]};
}
