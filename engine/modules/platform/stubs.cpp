// Placeholder bodies until the layers land.
#include "platform/cg_d3d9.h"
#include "platform/cg_gl.h"
#include "platform/egl_surface.h"

// No Direct3D object is created, so callers that check for null take their failure path.
IDirect3D9* Direct3DCreate9(uint32_t) {
  return nullptr;
}
void installDirect3DFactory(Direct3DFactory) {}
CGcontext cgCreateContext() {
  return nullptr;
}
void cgDestroyContext(CGcontext) {}
CGprogram cgCreateProgram(CGcontext, CGenum, const char*, CGprofile, const char*, const char**) {
  return nullptr;
}
CGprogram cgCreateProgramFromFile(CGcontext, CGenum, const char*, CGprofile, const char*, const char**) {
  return nullptr;
}
void cgDestroyProgram(CGprogram) {}
CGparameter cgGetNamedParameter(CGprogram, const char*) {
  return nullptr;
}
void cgSetParameter1f(CGparameter, float) {}
void cgSetParameter3fv(CGparameter, const float*) {}
// Reports no error and an empty message, and writes through e only when it is non-null.
const char* cgGetLastErrorString(CGerror* e) {
  if (e) *e = CG_NO_ERROR;
  return "";
}
const char* cgGetLastListing(CGcontext) {
  return "";
}
HRESULT cgD3D9SetDevice(IDirect3DDevice9*) {
  return D3D_OK;
}
// Returns fixed shader model 3.0 profiles; overrideD3D9LatestProfiles below does nothing, so no
// override changes them.
CGprofile cgD3D9GetLatestVertexProfile() {
  return CG_PROFILE_VS_3_0;
}
CGprofile cgD3D9GetLatestPixelProfile() {
  return CG_PROFILE_PS_3_0;
}
const char** cgD3D9GetOptimalOptions(CGprofile) {
  // A static array holding only the null terminator, so the option list reads as empty and the
  // pointer stays valid after the call.
  static const char* none[] = {nullptr};
  return none;
}
HRESULT cgD3D9LoadProgram(CGprogram, CGbool, uint32_t) {
  return D3D_OK;
}
HRESULT cgD3D9SetUniform(CGparameter, const float*) {
  return D3D_OK;
}
HRESULT cgD3D9BindProgram(CGprogram) {
  return D3D_OK;
}
void overrideD3D9LatestProfiles(CGprofile, CGprofile) {}
void resetD3D9LatestProfiles() {}
// CG_GL_VERTEX gets the GLSL vertex profile; any other value gets the fragment profile.
CGprofile cgGLGetLatestProfile(CGGLenum c) {
  return c == CG_GL_VERTEX ? CG_PROFILE_GLSLV : CG_PROFILE_GLSLF;
}
void cgGLSetOptimalOptions(CGprofile) {}
void cgGLLoadProgram(CGprogram) {}
void cgGLBindProgram(CGprogram) {}
void cgGLEnableProfile(CGprofile) {}
void cgGLDisableProfile(CGprofile) {}
void cgGLSetParameter4fv(CGparameter, const float*) {}
void cgGLSetStateMatrixParameter(CGparameter, CGGLenum, CGGLenum) {}
// create always returns null, so no surface is made from these definitions. The other members give
// false, an empty image, empty text or zero.
std::unique_ptr<EglOffscreenSurface> EglOffscreenSurface::create(int, int, GlProfile) {
  return nullptr;
}
// An empty definition completes Egl so the defaulted destructor can destroy the unique_ptr member.
struct EglOffscreenSurface::Egl {};
EglOffscreenSurface::~EglOffscreenSurface() = default;
bool EglOffscreenSurface::makeCurrent() {
  return false;
}
void EglOffscreenSurface::present() {}
void EglOffscreenSurface::resize(int, int) {}
PixelImage EglOffscreenSurface::readPixels() {
  return {};
}
const char* EglOffscreenSurface::renderer() {
  return "";
}
uint32_t PixelImage::at(int, int) const {
  return 0;
}
