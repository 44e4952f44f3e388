#pragma once
// The OpenGL edition's orbit matrices, column-major, built from the view's orbit angles, and the
// camera placed from them. The angles, distance and target are the view state both editions
// share; only the matrices and the pan's turn into world space are this edition's own.

#include "glviewer/model/math.h"
#include "glviewer/renderer/scene_graph.h"
#include "viewcore/camera_control.h"

namespace glviewer {

// The identity until the first orbit drag.
extern Matrix4 gOrbitMatrix;
extern Matrix4 gInverseOrbitMatrix;

// Rotation about z by 0, about y by the yaw, about x by the pitch; the inverse with both negated.
void rebuildOrbitMatrices();
// A pan step as a point through the inverse orbit matrix.
PanStep panToWorld(float dx, float dy);
// The view's drag rule over these matrices: true when the event moved or started a drag (the
// caller then places the camera). An orbit step rebuilds the matrices from the new angles.
bool dragOrbitCamera(const MouseMotion& motion);
// The camera looks at the orbit target from the distance along the orbit, its up turned with it.
void placeCamera(CameraNode* camera);

}  // namespace glviewer
