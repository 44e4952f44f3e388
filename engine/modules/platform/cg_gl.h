#pragma once
// The OpenGL side of our Cg layer, for a compatibility context: vertex programs read OpenGL's
// vertex, normal, colour and texture-coordinate arrays, and uniforms can track its matrices.
// Vertex and fragment programs are bound and enabled separately; while both profiles are
// disabled OpenGL draws with its fixed functions.

#include "platform/cg.h"

enum CGGLenum : int32_t {
  CG_GL_MATRIX_IDENTITY = 0,
  CG_GL_MODELVIEW_PROJECTION_MATRIX = 4,
  CG_GL_VERTEX = 8,
  CG_GL_FRAGMENT = 9,
};

// CG_PROFILE_GLSLV or CG_PROFILE_GLSLF.
CGprofile cgGLGetLatestProfile(CGGLenum profileClass);
// Programs of the profile made afterwards compile with the layer's best options.
void cgGLSetOptimalOptions(CGprofile profile);

// Needs the OpenGL context current, as do the calls below.
void cgGLLoadProgram(CGprogram program);
void cgGLBindProgram(CGprogram program);
void cgGLEnableProfile(CGprofile profile);
void cgGLDisableProfile(CGprofile profile);

void cgGLSetParameter4fv(CGparameter parameter, const float* values);
// The uniform takes OpenGL's current matrix (CG_GL_MODELVIEW_PROJECTION_MATRIX,
// CG_GL_MATRIX_IDENTITY).
void cgGLSetStateMatrixParameter(CGparameter parameter, CGGLenum matrix, CGGLenum transform);
