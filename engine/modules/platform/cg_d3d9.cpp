// The Direct3D 9 side: programs load into and bind to our device. Parameter values live in the
// program (always shadowed) and reach the device at each draw.

#define GL_GLEXT_PROTOTYPES 1
#include "platform/cg_d3d9.h"

#include <GL/glcorearb.h>

#include "platform/cg_internal.h"
#include "platform/d3d9_internal.h"

namespace {

// Holds a reference taken by cgD3D9SetDevice; null until a device is set.
IDirect3DDevice9* gDevice = nullptr;
// The latest profiles default to vertex and pixel shader 3.0, and overrideD3D9LatestProfiles can
// change them.
CGprofile gLatestVertex = CG_PROFILE_VS_3_0;
CGprofile gLatestPixel = CG_PROFILE_PS_3_0;
// Null-ended, and "-O3" is one of the levels readOptions skips.
const char* gOptimalOptions[] = {"-O3", nullptr};

}  // namespace

namespace cginternal {

// Only a loaded program has device state; with no device or no shader host, nothing is done.
void forgetD3D9Program(CgProgramRecord* program) {
  if (!program->loadedD3D9) return;
  if (d3d9internal::ShaderHost* host = d3d9internal::shaderHost(gDevice))
    host->forgetShader(program->shader->serial);
}

}  // namespace cginternal

HRESULT cgD3D9SetDevice(IDirect3DDevice9* device) {
  // The layer holds a reference while the device is set, as the programs' shaders live on it.
  if (device) device->AddRef();
  if (gDevice) gDevice->Release();
  gDevice = device;
  return D3D_OK;
}

CGprofile cgD3D9GetLatestVertexProfile() {
  return gLatestVertex;
}
CGprofile cgD3D9GetLatestPixelProfile() {
  return gLatestPixel;
}

const char** cgD3D9GetOptimalOptions(CGprofile) {
  return gOptimalOptions;
}

// The shadowing flag and assembler flags are ignored. Without a shader host the program is still
// marked loaded.
HRESULT cgD3D9LoadProgram(CGprogram program, CGbool, uint32_t) {
  if (!cginternal::isProgram(program)) {
    cginternal::setError(CG_INVALID_PROGRAM_HANDLE_ERROR);
    return D3DERR_INVALIDCALL;
  }
  if (!gDevice) {
    cginternal::setError(CG_INVALID_DEVICE_ERROR);
    return D3DERR_INVALIDCALL;
  }
  d3d9internal::ShaderHost* host = d3d9internal::shaderHost(gDevice);
  if (host) {
    // Compiles the stage on its own so that a program OpenGL refuses fails here, not at a draw.
    const cgcompile::CompiledStage& stage = *program->shader->compiled;
    std::string text = stage.stage == cgcompile::Stage::Vertex
                           ? cgcompile::vertexGlsl(stage, nullptr, cgcompile::GlTarget::Core)
                           : cgcompile::fragmentGlsl(stage, cgcompile::GlTarget::Core);
    std::string log;
    // If the device's context cannot be made current, shader stays 0, and the load fails with an
    // empty listing.
    uint32_t shader = host->makeCurrent() ? cgcompile::compileGlShader(stage.stage, text, &log) : 0;
    if (!shader) {
      program->context->listing = log;
      cginternal::setError(CG_PROGRAM_LOAD_ERROR);
      return D3DERR_INVALIDCALL;
    }
    // The shader was only a check; the device rebuilds it when it draws.
    glDeleteShader(shader);
  }
  program->loadedD3D9 = true;
  return D3D_OK;
}

HRESULT cgD3D9SetUniform(CGparameter parameter, const float* values) {
  if (!cginternal::isParameter(parameter)) {
    cginternal::setError(CG_INVALID_PARAMETER_HANDLE_ERROR);
    return D3DERR_INVALIDCALL;
  }
  const cgcompile::Uniform& uniform = parameter->uniform;
  // All of a uniform's floats are taken, in row order: a 4x4 matrix reads 16 floats, a vec3 reads
  // 3.
  int count = uniform.rows * uniform.columns;
  if (!cgcompile::writeUniform(uniform, &parameter->program->shader->values, values, count, uniform.rows > 1,
                               false)) {
    cginternal::setError(CG_INVALID_PARAMETER_ERROR);
    return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

// Binding needs a prior load. With no shader host it still returns D3D_OK; otherwise the host gets
// the shared program, so later parameter writes reach it at the next draw.
HRESULT cgD3D9BindProgram(CGprogram program) {
  if (!cginternal::isProgram(program)) {
    cginternal::setError(CG_INVALID_PROGRAM_HANDLE_ERROR);
    return D3DERR_INVALIDCALL;
  }
  if (!program->loadedD3D9) {
    cginternal::setError(CG_PROGRAM_NOT_LOADED_ERROR);
    return D3DERR_INVALIDCALL;
  }
  if (d3d9internal::ShaderHost* host = d3d9internal::shaderHost(gDevice))
    host->bindShader(program->shader->compiled->stage, program->shader);
  return D3D_OK;
}

void overrideD3D9LatestProfiles(CGprofile vertex, CGprofile pixel) {
  gLatestVertex = vertex;
  gLatestPixel = pixel;
}

void resetD3D9LatestProfiles() {
  overrideD3D9LatestProfiles(CG_PROFILE_VS_3_0, CG_PROFILE_PS_3_0);
}
