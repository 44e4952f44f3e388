#pragma once
// The Direct3D 9 side of our Cg layer: programs become shaders of our Direct3D 9 device and are
// bound to it for DrawPrimitive.

#include "platform/cg.h"
#include "platform/d3d9.h"

// The device programs load into and bind to; null lets go of it.
HRESULT cgD3D9SetDevice(IDirect3DDevice9* device);
CGprofile cgD3D9GetLatestVertexProfile();
CGprofile cgD3D9GetLatestPixelProfile();
// A null-ended list of option texts owned by the layer.
const char** cgD3D9GetOptimalOptions(CGprofile profile);

// Makes the device shader. Parameter values are always shadowed in the program and reach the
// device when it draws with the program bound.
HRESULT cgD3D9LoadProgram(CGprogram program, CGbool parameterShadowing, uint32_t assemblerFlags);
// A matrix uniform: values holds the rows one after another (row r, column c at 4r + c).
HRESULT cgD3D9SetUniform(CGparameter parameter, const float* values);
// Makes the program the device's vertex or pixel shader, by its profile.
HRESULT cgD3D9BindProgram(CGprogram program);

// Tests make the latest profiles report other values (ps_2_0, or CG_PROFILE_UNKNOWN);
// resetD3D9LatestProfiles goes back to what the layer supports.
void overrideD3D9LatestProfiles(CGprofile vertex, CGprofile pixel);
void resetD3D9LatestProfiles();
