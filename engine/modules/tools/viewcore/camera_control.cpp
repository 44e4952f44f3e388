/*
 * The camera's orbit state is held in globals shared with the viewers, and wheel and drag events
 * become changes of distance, angles and target. A drag keeps the last angles or pan offsets and
 * applies only the difference from them, so its first event moves nothing. cameraPlacement then
 * rebuilds the orbit matrices from the angles and returns where the camera goes.
 */
#include "viewcore/camera_control.h"

#include <numbers>

const Vec4 gYOffsetVec4 = {0.0f, 0.1f, 0.0f, 0.0f};

float gCameraDistance = 400.0f;
float gCameraYaw = 0.0f;
float gCameraPitch = 0.0f;
float gCameraTarget[3] = {0, 0, 0};
Matrix4 gOrbitMatrix = gIdentityMatrix;
Matrix4 gInverseOrbitMatrix = gIdentityMatrix;
bool gOrbiting = false;
bool gPanning = false;
float gLastOrbitAngles[2] = {0, 0};
float gLastPanOffset[2] = {0, 0};

void resetCameraControl() {
  gCameraDistance = 400.0f;
  gCameraYaw = gCameraPitch = 0.0f;
  gCameraTarget[0] = gCameraTarget[1] = gCameraTarget[2] = 0.0f;
  gOrbiting = gPanning = false;
  updateOrbitMatrices();
}

void updateOrbitMatrices() {
  Vec4 angles = {gCameraPitch, gCameraYaw, 0, 1};
  matrixRotationEuler(&gOrbitMatrix, &angles);
  Vec4 inverse = {-gCameraPitch, -gCameraYaw, 0, 1};
  matrixRotationEuler(&gInverseOrbitMatrix, &inverse);
}

CameraPlacement cameraPlacement() {
  updateOrbitMatrices();
  Vec4 offset = vecMulMatrix({0, 0, gCameraDistance, 1}, gOrbitMatrix);
  Vec4 up = vecMulMatrix(gYOffsetVec4, gOrbitMatrix);
  return {{gCameraTarget[0], gCameraTarget[1], gCameraTarget[2], 1}, up, {offset.x, offset.y, offset.z, 1}};
}

void zoomCamera(int wheelRotation) {
  // The step is proportional to the distance: a 120 notch at distance 400 gives 400 - 12 * 1 =
  // 388, and at 200 it gives 194.
  gCameraDistance = gCameraDistance - wheelRotation / 10.0f * (gCameraDistance / 400.0f);
  if (gCameraDistance < 0) gCameraDistance = 0;
}

PanStep panWithOrbitMatrix(float dx, float dy) {
  Vec4 v = vecMulMatrix({dx, dy, 0, 1}, gInverseOrbitMatrix);
  return {v.x, v.y, v.z};
}

bool dragCamera(const MouseMotion& m, PanToWorld panToWorld) {
  // A zero-sized view gives no angles or offsets to work with.
  if (m.width <= 0 || m.height <= 0) return false;
  if (m.left) {
    // A drag across the whole view width is a full turn; moving right lowers the yaw.
    float ax = static_cast<float>(static_cast<double>(m.x) / m.width * std::numbers::pi * 2);
    float ay = static_cast<float>(static_cast<double>(m.y) / m.height * std::numbers::pi * 2);
    if (gOrbiting) {
      gCameraYaw += gLastOrbitAngles[0] - ax;
      gCameraPitch += gLastOrbitAngles[1] - ay;
    }
    gLastOrbitAngles[0] = ax;
    gLastOrbitAngles[1] = ay;
    gOrbiting = true;
    return true;
  }
  if (m.middle) {
    float s = gCameraDistance / 400.0f;
    // At distance 400 a drag across the whole width pans 600 units, and the pan grows with the
    // distance.
    float px = s * (static_cast<float>(m.x) / m.width * 600.0f);
    float py = s * (static_cast<float>(m.y) / m.height * -400.0f);
    if (gPanning) {
      PanStep v = panToWorld(gLastPanOffset[0] - px, gLastPanOffset[1] - py);
      gCameraTarget[0] += v.x;
      gCameraTarget[1] += v.y;
      gCameraTarget[2] -= v.z;
    }
    gLastPanOffset[0] = px;
    gLastPanOffset[1] = py;
    gPanning = true;
    return true;
  }
  // With no button held, both drags end, so the next press starts from fresh offsets without a
  // jump.
  gOrbiting = gPanning = false;
  return false;
}

float frameStepBetween(uint32_t lastTick, uint32_t now) {
  // Unsigned subtraction keeps a wrapped count right: 0xFFFFFFF0 to 0x10 is 32 ms, 1.28 frames at
  // 25 ms each.
  return static_cast<float>(now - lastTick) / 25.0f;
}
