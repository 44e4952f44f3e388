#pragma once
// How the Cg layer's Direct3D 9 side reaches our device.

#include <memory>

#include "platform/cg_compiler.h"
#include "platform/d3d9.h"

namespace d3d9internal {

class ShaderHost {
 public:
  // The program the next draws use for the stage; null unbinds.
  virtual void bindShader(cgcompile::Stage stage, std::shared_ptr<cgcompile::ShaderProgram> shader) = 0;
  // Drops the linked programs made with the shader.
  virtual void forgetShader(uint64_t serial) = 0;
  virtual bool makeCurrent() = 0;

 protected:
  ~ShaderHost() = default;
};

// Null for a device that is not ours (a test's stand-in).
ShaderHost* shaderHost(IDirect3DDevice9* device);

}  // namespace d3d9internal
