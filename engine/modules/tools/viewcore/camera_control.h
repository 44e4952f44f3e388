#pragma once
// The orbit, pan and zoom state of the 3D view and the camera moves made from mouse input. Kept
// apart from the window code so the arithmetic can be checked without a display.

#include <cstdint>

#include "formats/math.h"

// The camera's up vector at rest.
extern const Vec4 gYOffsetVec4;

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

// What one mouse-motion event carries. Whether Alt is held does not matter: many Linux desktops
// take Alt + drag to move the window, so the view would never see those drags, and a drag without
// Alt does the same.
struct MouseMotion {
  int x, y;           // position in client pixels
  int width, height;  // client size
  bool left, middle;
};

// Back to the start-up orbit: distance 400, no angles, target at the origin.
void resetCameraControl();
// The orbit matrices from the current angles.
void updateOrbitMatrices();
// Where the orbit state puts the camera: the point looked at, the up vector and the eye's offset
// from the target. Each viewer hands these to its own camera node (and then repaints).
struct CameraPlacement {
  Vec4 target;
  Vec4 up;
  Vec4 offset;
};
// The placement from the current orbit state; the orbit matrices are brought up to date first.
CameraPlacement cameraPlacement();
// The wheel: each notch changes the distance by a share of itself; never below 0.
void zoomCamera(int wheelRotation);
// A pan step (the change of the pan offsets) turned into the world-space change of the target.
struct PanStep {
  float x, y, z;
};
using PanToWorld = PanStep (*)(float dx, float dy);
// quorvane's rule: the step as a row vector times gInverseOrbitMatrix.
PanStep panWithOrbitMatrix(float dx, float dy);
// The left button orbits, the middle button pans, and a drag ends when its button is released.
// True when the event moved or started a drag (the caller then places the camera). The OpenGL
// edition turns pan steps into world space with its own matrices.
bool dragCamera(const MouseMotion& motion, PanToWorld panToWorld = panWithOrbitMatrix);
// Frames to advance for the milliseconds between two tick counts (wrap included).
float frameStepBetween(uint32_t lastTick, uint32_t now);
