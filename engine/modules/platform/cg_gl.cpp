// The OpenGL side: the bound vertex and fragment programs of the enabled profiles are linked
// into one OpenGL program (cached by pair) and made current as soon as the binding changes.

#define GL_GLEXT_PROTOTYPES 1
#include "platform/cg_gl.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <memory>
#include <vector>

#include "platform/cg_internal.h"

namespace {

using cgcompile::Stage;

// A link is keyed by the pair of stage serials; a location stays -1 when the linked program has no
// such uniform array.
struct LinkedProgram {
  uint64_t vertex = 0, fragment = 0;  // serials; 0 for a stage left to fixed functions
  GLuint program = 0;
  GLint vertexUniforms = -1, fragmentUniforms = -1;
};

// Index 0 is the vertex slot and 1 the fragment slot, as slot and profileSlot give. The bound
// pointers do not own their records, and forgetGlProgram clears them.
struct GlSide {
  CgProgramRecord* bound[2] = {};
  bool enabled[2] = {};
  std::vector<std::unique_ptr<LinkedProgram>> links;
  const LinkedProgram* current = nullptr;  // ours in use, null when OpenGL draws fixed-function
};

// Made on first use.
GlSide& glSide() {
  static GlSide side;
  return side;
}

int slot(Stage stage) {
  return stage == Stage::Vertex ? 0 : 1;
}

// For any other profile it sets CG_INVALID_PROFILE_ERROR and leaves index unchanged.
bool profileSlot(CGprofile profile, int* index) {
  if (cginternal::isVertexProfile(profile)) {
    *index = 0;
    return true;
  }
  if (cginternal::isFragmentProfile(profile)) {
    *index = 1;
    return true;
  }
  cginternal::setError(CG_INVALID_PROFILE_ERROR);
  return false;
}

// Cached pairs are found by a linear search on serials. The vertex text is made with the fragment
// stage, so it writes every varying that stage reads. A failed link is not cached, so the next
// update tries again.
const LinkedProgram* link(CgProgramRecord* vertex, CgProgramRecord* fragment, std::string* log) {
  uint64_t v = vertex ? vertex->shader->serial : 0, f = fragment ? fragment->shader->serial : 0;
  for (const auto& linked : glSide().links)
    if (linked->vertex == v && linked->fragment == f) return linked.get();
  const cgcompile::CompiledStage* vs = vertex ? vertex->shader->compiled.get() : nullptr;
  const cgcompile::CompiledStage* fs = fragment ? fragment->shader->compiled.get() : nullptr;
  GLuint vertexShader = 0, fragmentShader = 0;
  if (vs)
    vertexShader = cgcompile::compileGlShader(
        Stage::Vertex, cgcompile::vertexGlsl(*vs, fs, cgcompile::GlTarget::Compatibility), log);
  if (fs)
    fragmentShader = cgcompile::compileGlShader(
        Stage::Fragment, cgcompile::fragmentGlsl(*fs, cgcompile::GlTarget::Compatibility), log);
  GLuint program = 0;
  // Linking is tried only if every stage present compiled; a missing stage counts as compiled.
  if ((!vs || vertexShader) && (!fs || fragmentShader))
    program = cgcompile::linkGlProgram(vertexShader, vs, fragmentShader, fs, log);
  // The shaders are released once linking is over, whether or not it succeeded.
  if (vertexShader) glDeleteShader(vertexShader);
  if (fragmentShader) glDeleteShader(fragmentShader);
  if (!program) return nullptr;
  auto linked = std::make_unique<LinkedProgram>();
  linked->vertex = v;
  linked->fragment = f;
  linked->program = program;
  linked->vertexUniforms = glGetUniformLocation(program, cgcompile::uniformArrayName(Stage::Vertex));
  linked->fragmentUniforms = glGetUniformLocation(program, cgcompile::uniformArrayName(Stage::Fragment));
  std::vector<std::unique_ptr<LinkedProgram>>& links = glSide().links;
  links.push_back(std::move(linked));
  return links.back().get();
}

// The whole array is sent as vec4s: 12 floats give 3 vectors. An empty array or a missing location
// sends nothing.
void upload(GLint location, CgProgramRecord* program) {
  if (location < 0 || !program) return;
  const std::vector<float>& values = program->shader->values;
  if (!values.empty()) glUniform4fv(location, static_cast<GLsizei>(values.size() / 4), values.data());
}

// Makes OpenGL draw with what is bound and enabled now.
void update() {
  GlSide& side = glSide();
  // A profile that is disabled counts as having no program bound.
  CgProgramRecord* vertex = side.enabled[0] ? side.bound[0] : nullptr;
  CgProgramRecord* fragment = side.enabled[1] ? side.bound[1] : nullptr;
  const LinkedProgram* linked = nullptr;
  if (vertex || fragment) {
    std::string log;
    linked = link(vertex, fragment, &log);
    // Only a complete pair is drawn with; the steps towards one are not worth an error.
    if (!linked && vertex && fragment) {
      vertex->context->listing = log;
      cginternal::setError(CG_PROGRAM_BIND_ERROR);
    }
  }
  // Without a link OpenGL draws fixed-function; glUseProgram(0) is called only when one of ours
  // was in use.
  if (!linked) {
    if (side.current) glUseProgram(0);
    side.current = nullptr;
    return;
  }
  // Every update re-uploads both stages' whole uniform arrays.
  glUseProgram(linked->program);
  side.current = linked;
  upload(linked->vertexUniforms, vertex);
  upload(linked->fragmentUniforms, fragment);
}

bool usable(CGparameter parameter) {
  if (cginternal::isParameter(parameter)) return true;
  cginternal::setError(CG_INVALID_PARAMETER_HANDLE_ERROR);
  return false;
}

// A value set on a program in use reaches OpenGL at once.
void refresh(CgProgramRecord* program) {
  // Matched by serial; update finds the pair already cached, so the cost is a glUseProgram and the
  // uploads.
  const LinkedProgram* current = glSide().current;
  if (current && (current->vertex == program->shader->serial || current->fragment == program->shader->serial))
    update();
}

}  // namespace

namespace cginternal {

// Bindings are cleared even for a program never loaded. Links exist only for loaded programs, so
// only they have links to delete; a deleted current link leaves OpenGL fixed-function until the
// next update.
void forgetGlProgram(CgProgramRecord* program) {
  GlSide& side = glSide();
  for (CgProgramRecord*& bound : side.bound)
    if (bound == program) bound = nullptr;
  if (!program->loadedGl) return;
  uint64_t serial = program->shader->serial;
  std::erase_if(side.links, [&](const std::unique_ptr<LinkedProgram>& linked) {
    if (linked->vertex != serial && linked->fragment != serial) return false;
    if (side.current == linked.get()) {
      glUseProgram(0);
      side.current = nullptr;
    }
    glDeleteProgram(linked->program);
    return true;
  });
}

}  // namespace cginternal

CGprofile cgGLGetLatestProfile(CGGLenum profileClass) {
  if (profileClass == CG_GL_VERTEX) return CG_PROFILE_GLSLV;
  if (profileClass == CG_GL_FRAGMENT) return CG_PROFILE_GLSLF;
  cginternal::setError(CG_INVALID_ENUMERANT_ERROR);
  return CG_PROFILE_UNKNOWN;
}

// Every program is compiled with full optimisation already.
void cgGLSetOptimalOptions(CGprofile profile) {
  // Only validates the profile, setting an error for an unknown one.
  int index = 0;
  profileSlot(profile, &index);
}

// A trial compile of the stage on its own, which needs a current OpenGL context; the shader is
// discarded, and loadedGl only allows binding.
void cgGLLoadProgram(CGprogram program) {
  if (!cginternal::isProgram(program)) {
    cginternal::setError(CG_INVALID_PROGRAM_HANDLE_ERROR);
    return;
  }
  const cgcompile::CompiledStage& stage = *program->shader->compiled;
  std::string text = stage.stage == Stage::Vertex
                         ? cgcompile::vertexGlsl(stage, nullptr, cgcompile::GlTarget::Compatibility)
                         : cgcompile::fragmentGlsl(stage, cgcompile::GlTarget::Compatibility);
  std::string log;
  GLuint shader = cgcompile::compileGlShader(stage.stage, text, &log);
  if (!shader) {
    program->context->listing = log;
    cginternal::setError(CG_PROGRAM_LOAD_ERROR);
    return;
  }
  glDeleteShader(shader);
  program->loadedGl = true;
}

void cgGLBindProgram(CGprogram program) {
  if (!cginternal::isProgram(program)) {
    cginternal::setError(CG_INVALID_PROGRAM_HANDLE_ERROR);
    return;
  }
  if (!program->loadedGl) {
    cginternal::setError(CG_PROGRAM_NOT_LOADED_ERROR);
    return;
  }
  // The slot follows the compiled stage, and update relinks at once.
  glSide().bound[slot(program->shader->compiled->stage)] = program;
  update();
}

void cgGLEnableProfile(CGprofile profile) {
  int index = 0;
  if (!profileSlot(profile, &index)) return;
  // Enabling makes update draw with this slot's bound program, linking the pair if needed.
  glSide().enabled[index] = true;
  update();
}

void cgGLDisableProfile(CGprofile profile) {
  int index = 0;
  if (!profileSlot(profile, &index)) return;
  // Disabling leaves the binding in place, and update stops drawing with it.
  glSide().enabled[index] = false;
  update();
}

void cgGLSetParameter4fv(CGparameter parameter, const float* values) {
  if (!usable(parameter)) return;
  if (!cgcompile::writeUniform(parameter->uniform, &parameter->program->shader->values, values, 4, false,
                               false)) {
    cginternal::setError(CG_INVALID_PARAMETER_ERROR);
    return;
  }
  refresh(parameter->program);
}

void cgGLSetStateMatrixParameter(CGparameter parameter, CGGLenum matrix, CGGLenum transform) {
  if (!usable(parameter)) return;
  // Only the identity-transformed model-view-projection matrix is accepted.
  if (matrix != CG_GL_MODELVIEW_PROJECTION_MATRIX || transform != CG_GL_MATRIX_IDENTITY) {
    cginternal::setError(CG_INVALID_ENUMERANT_ERROR);
    return;
  }
  float modelView[16], projection[16], product[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  // projection x model-view, all column after column as OpenGL keeps them.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      float sum = 0.0f;
      // In column-major storage element (row r, column k) sits at k * 4 + r, so this is the sum
      // over k of P(r,k) times MV(k,c).
      for (int k = 0; k < 4; ++k) sum += projection[k * 4 + r] * modelView[c * 4 + k];
      product[c * 4 + r] = sum;
    }
  // Passed as a 16-float matrix in column order, so writeUniform does not read it as rows.
  if (!cgcompile::writeUniform(parameter->uniform, &parameter->program->shader->values, product, 16, true,
                               true)) {
    cginternal::setError(CG_INVALID_PARAMETER_ERROR);
    return;
  }
  refresh(parameter->program);
}
