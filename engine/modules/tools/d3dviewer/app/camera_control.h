#pragma once
// The orbit, pan and zoom state of the 3D view and the camera moves made from mouse input. Kept
// apart from the window code so the arithmetic can be checked without a display.

#include <cstdint>

#include "formats/math.h"

class CameraNode;

extern float gCameraDistance;
extern float gCameraYaw;
extern float gCameraPitch;
extern float gCameraTarget[3];
extern Matrix4 gOrbitMatrix;
extern Matrix4 gInverseOrbitMatrix;
extern bool gOrbiting;
extern bool gPanning;
extern float gLastOrbitAngles[2];
extern float gLastPanOffset[2];

// What one mouse-motion event carries.
struct MouseMotion {
  int x, y;           // position in client pixels
  int width, height;  // client size
  bool alt, left, middle;
};

// Back to the start-up orbit: distance 400, no angles, target at the origin.
void resetCameraControl();
// The orbit matrices from the current angles.
void updateOrbitMatrices();
// Places the camera from the orbit state (the caller then repaints).
void placeCamera(CameraNode* camera);
// The wheel: each notch changes the distance by a share of itself; never below 0.
void zoomCamera(int wheelRotation);
// True when the event moved or started a drag (the caller then places the camera).
bool dragCamera(const MouseMotion& motion);
// Frames to advance for the milliseconds between two tick counts (wrap included).
float frameStepBetween(uint32_t lastTick, uint32_t now);
