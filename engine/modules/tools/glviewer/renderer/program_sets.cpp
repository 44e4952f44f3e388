/*
 * Compiles and binds the Cg programs that draw model parts. createCgContext sets the context and
 * profiles, and the first ProgramSet compiles the four shared programs. gProgramSetCount counts
 * the live sets, so the last destructor frees the programs. A bind picks a fragment program from
 * the texture and normal flags, then binds the shared vertex program.
 */
#include "glviewer/renderer/program_sets.h"

#include "glviewer/renderer/vertex_streams.h"
#include "platform/system.h"

namespace glviewer {

// These stay CG_PROFILE_UNKNOWN until createCgContext asks Cg for the latest ones, so it has to
// run before the first ProgramSet compiles anything.
CGprofile gVertexProfile = CG_PROFILE_UNKNOWN;
CGprofile gFragmentProfile = CG_PROFILE_UNKNOWN;
float gLightPosition[4] = {0.0f, 0.0f, 0.0f, 1.0f};

std::unique_ptr<FragmentProgram> gShadedProgram;
std::unique_ptr<FragmentProgram> gNoNormalProgram;
std::unique_ptr<FragmentProgram> gNoTextureProgram;
std::unique_ptr<VertexProgram> gSharedVertexProgram;
int32_t gProgramSetCount = 0;

namespace {

// Each Cg call is followed by checkCgError, so a missing file or a compile error stops here before
// the load.
CGprogram compileFile(const char* fileName, CGprofile profile) {
  CGprogram program = cgCreateProgramFromFile(gCgContext, CG_SOURCE, fileName, profile, "main", nullptr);
  checkCgError("Creating program from file");
  cgGLLoadProgram(program);
  checkCgError("Loading program");
  return program;
}

void enable(CGprofile profile) {
  cgGLEnableProfile(profile);
  checkCgError("Enabling profile");
}

void bindProgram(CGprogram program) {
  cgGLBindProgram(program);
  checkCgError("bind program");
}

// The records go with the last ProgramSet, and so do their programs in Cg: each open compiles
// them again, and keeping the old ones would grow the context with every file opened.
template <typename Program>
void deleteProgram(std::unique_ptr<Program>& slot) {
  if (!slot) return;
  if (gCgContext && slot->program) cgDestroyProgram(slot->program);
  slot.reset();
}

}  // namespace

FragmentProgram::FragmentProgram(const char* fileName) {
  program = compileFile(fileName, gFragmentProfile);
  lightPositionParam = cgGetNamedParameter(program, "lightPosition");
  checkCgError("Getting LightPosition");
}

void FragmentProgram::bind() const {
  enable(gFragmentProfile);
  // A program without the uniform fails here, in the check, as any other Cg error does.
  cgGLSetParameter4fv(lightPositionParam, gLightPosition);
  checkCgError("Set light position");
  bindProgram(program);
}

void FragmentProgram::unbind() const {
  cgGLDisableProfile(gFragmentProfile);
}

VertexProgram::VertexProgram() {
  program = compileFile("simpleVertex.cg", gVertexProfile);
  modelViewProjParam = cgGetNamedParameter(program, "ModelViewProj");
  checkCgError("Getting ModelViewProj");
}

void VertexProgram::bind() const {
  enable(gVertexProfile);
  // The matrix is taken from OpenGL's current model-view and projection at every bind, so parts
  // drawn after applyProjection use that frame's camera.
  cgGLSetStateMatrixParameter(modelViewProjParam, CG_GL_MODELVIEW_PROJECTION_MATRIX, CG_GL_MATRIX_IDENTITY);
  checkCgError("Set model view matrix");
  bindProgram(program);
}

void VertexProgram::unbind() const {
  cgGLDisableProfile(gVertexProfile);
}

// Each global is compiled only while it is null, so the first set compiles all four files and
// later sets share them.
ProgramSet::ProgramSet() {
  ++gProgramSetCount;
  if (!gShadedProgram) gShadedProgram = std::make_unique<FragmentProgram>("simpleFragment.cg");
  if (!gNoNormalProgram) gNoNormalProgram = std::make_unique<FragmentProgram>("simpleFragmentNoNormal.cg");
  if (!gNoTextureProgram) gNoTextureProgram = std::make_unique<FragmentProgram>("simpleFragmentNoTexture.cg");
  if (!gSharedVertexProgram) gSharedVertexProgram = std::make_unique<VertexProgram>();
}

ProgramSet::~ProgramSet() {
  // Only the set that brings the count to 0 frees the programs; a set made afterwards compiles
  // them again from the files.
  if (--gProgramSetCount != 0) return;
  deleteProgram(gShadedProgram);
  deleteProgram(gNoNormalProgram);
  deleteProgram(gNoTextureProgram);
  deleteProgram(gSharedVertexProgram);
}

// (true, true) gives gShadedProgram and (false, true) gives gNoTextureProgram; (true, false) and
// (false, false) both give gNoNormalProgram.
const FragmentProgram* chooseFragmentProgram(bool textureOn, bool useNormals) {
  if (textureOn && useNormals) return gShadedProgram.get();
  if (!textureOn && useNormals) return gNoTextureProgram.get();
  return gNoNormalProgram.get();  // the parts never ask for neither
}

void ProgramSet::bind(bool textureOn, bool useNormals) {
  fragmentProgram = chooseFragmentProgram(textureOn, useNormals);
  vertexProgram = gSharedVertexProgram.get();
  if (fragmentProgram) fragmentProgram->bind();
  if (vertexProgram) vertexProgram->bind();
}

void ProgramSet::unbind() {
  // Both profiles are switched off whichever programs the last bind chose, so later drawing goes
  // back to fixed-function OpenGL.
  cgGLDisableProfile(gFragmentProfile);
  cgGLDisableProfile(gVertexProfile);
}

void createCgContext() {
  gCgContext = cgCreateContext();
  // A failure is only reported, and the calls below go on with a null context.
  if (!gCgContext) MessageBoxA(nullptr, "Failed To Create Cg Context", "Error", MB_OK);
  loadBufferEntryPoints();
  gVertexProfile = cgGLGetLatestProfile(CG_GL_VERTEX);
  if (gVertexProfile == CG_PROFILE_UNKNOWN) MessageBoxA(nullptr, "Invalid profile type", "Error", MB_OK);
  cgGLSetOptimalOptions(gVertexProfile);
  gFragmentProfile = cgGLGetLatestProfile(CG_GL_FRAGMENT);
  if (gFragmentProfile == CG_PROFILE_UNKNOWN) MessageBoxA(nullptr, "Invalid profile type", "Error", MB_OK);
  cgGLSetOptimalOptions(gFragmentProfile);
}

CGcontext getCgContext() {
  return gCgContext;
}

void destroyCgContext() {
  // Nulling the handle lets deleteProgram skip cgDestroyProgram for programs whose context is
  // already gone.
  if (gCgContext) cgDestroyContext(gCgContext);
  gCgContext = nullptr;
}

void installGlProgramSets() {
  // Each call of the factory makes one ProgramSet, which raises gProgramSetCount.
  installProgramSetFactory([] { return std::make_unique<ProgramSet>(); });
}

}  // namespace glviewer
