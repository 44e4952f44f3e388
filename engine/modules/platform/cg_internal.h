#pragma once
// What the Cg core shares with its Direct3D 9 and OpenGL sides.

#include <memory>
#include <string>
#include <vector>

#include "platform/cg.h"
#include "platform/cg_compiler.h"

struct CgParameterRecord {
  CgProgramRecord* program = nullptr;
  cgcompile::Uniform uniform;
};

struct CgProgramRecord {
  CgContextRecord* context = nullptr;
  CGprofile profile = CG_PROFILE_UNKNOWN;
  std::shared_ptr<cgcompile::ShaderProgram> shader;
  std::vector<std::unique_ptr<CgParameterRecord>> parameters;
  bool loadedD3D9 = false;
  bool loadedGl = false;
};

struct CgContextRecord {
  std::vector<std::unique_ptr<CgProgramRecord>> programs;
  std::string listing;
};

namespace cginternal {

void setError(CGerror error);
bool isContext(CGcontext context);
bool isProgram(CGprogram program);
bool isParameter(CGparameter parameter);
bool isVertexProfile(CGprofile profile);
bool isFragmentProfile(CGprofile profile);

// The sides let go of a program that is being destroyed (the OpenGL side deletes what it made
// for it, so the OpenGL context must be current when a program it loaded goes).
void forgetD3D9Program(CgProgramRecord* program);
void forgetGlProgram(CgProgramRecord* program);

}  // namespace cginternal
