/*
 * Keeps the orbit rotation and its inverse as globals built from the shared yaw and pitch. Drags
 * rebuild them, pans are mapped through the inverse, and placeCamera turns the up vector and a
 * point at the camera distance on z through the orbit matrix.
 */
#include "glviewer/app/orbit_camera.h"

namespace glviewer {

Matrix4 gOrbitMatrix = identityMatrix();
Matrix4 gInverseOrbitMatrix = identityMatrix();

void rebuildOrbitMatrices() {
  gOrbitMatrix = applyRotationZYX(identityMatrix(), 0.0f, gCameraYaw, gCameraPitch);
  gInverseOrbitMatrix = applyRotationZYX(identityMatrix(), 0.0f, -gCameraYaw, -gCameraPitch);
}

PanStep panToWorld(float dx, float dy) {
  Vec3 v = transformPoint(gInverseOrbitMatrix, {dx, dy, 0.0f});
  return {v.x, v.y, v.z};
}

bool dragOrbitCamera(const MouseMotion& motion) {
  if (!dragCamera(motion, panToWorld)) return false;
  // Only a left-button drag rebuilds the matrices; other drags leave them as they are.
  if (motion.left) rebuildOrbitMatrices();
  return true;
}

void placeCamera(CameraNode* camera) {
  if (!camera) return;
  camera->target = {gCameraTarget[0], gCameraTarget[1], gCameraTarget[2]};
  camera->up = transformPoint(gOrbitMatrix, gUpVec3);
  camera->position = transformPoint(gOrbitMatrix, {0.0f, 0.0f, gCameraDistance});
}

}  // namespace glviewer
