#pragma once
// quorvane-gl's Cg side: the one Cg context with the latest OpenGL profiles, the four programs
// compiled from the Cg files in the working directory, and the ProgramSet that every Batch owns.
// The four programs are compiled when the first ProgramSet is made and go with the last one.
// Any error that Cg reports ends the process through checkCgError.

#include <cstdint>
#include <memory>

#include "formats/program_set.h"
#include "platform/cg_gl.h"
#include "viewcore/cg_check.h"

namespace glviewer {

extern CGprofile gVertexProfile;
extern CGprofile gFragmentProfile;
// The eye position with w = 1, written by applyProjection every frame.
extern float gLightPosition[4];

struct FragmentProgram {
  FragmentProgram() = default;
  // Compiles and loads the file in gFragmentProfile with the entry "main".
  explicit FragmentProgram(const char* fileName);
  void bind() const;
  void unbind() const;

  CGprogram program = nullptr;
  CGparameter lightPositionParam = nullptr;
};

struct VertexProgram {
  // Compiles and loads "simpleVertex.cg" in gVertexProfile with the entry "main".
  VertexProgram();
  void bind() const;
  void unbind() const;

  CGprogram program = nullptr;
  CGparameter modelViewProjParam = nullptr;
};

// Null until the first ProgramSet is made and again after the last one is destroyed.
extern std::unique_ptr<FragmentProgram> gShadedProgram;      // "simpleFragment.cg"
extern std::unique_ptr<FragmentProgram> gNoNormalProgram;    // "simpleFragmentNoNormal.cg"
extern std::unique_ptr<FragmentProgram> gNoTextureProgram;   // "simpleFragmentNoTexture.cg"
extern std::unique_ptr<VertexProgram> gSharedVertexProgram;  // "simpleVertex.cg"
extern int32_t gProgramSetCount;

class ProgramSet final : public ProgramSetBase {
 public:
  ProgramSet();
  ~ProgramSet() override;
  // The fragment program for the pair (textured and lit, textured, or lit), then the shared
  // vertex program.
  void bind(bool textureOn, bool useNormals) override;
  void unbind() override;

  const FragmentProgram* fragmentProgram = nullptr;  // chosen by the last bind, not owned
  const VertexProgram* vertexProgram = nullptr;
};

// The fragment program a bind picks for the pair.
const FragmentProgram* chooseFragmentProgram(bool textureOn, bool useNormals);

// Needs the view's OpenGL context current: also fetches the buffer entry points. A missing
// context or profile is reported in a box and the program goes on.
void createCgContext();
CGcontext getCgContext();
void destroyCgContext();

// Makes readers build this edition's ProgramSets.
void installGlProgramSets();

}  // namespace glviewer
