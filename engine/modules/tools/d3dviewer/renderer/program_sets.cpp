/*
 * Compiles the Cg programs that draw model batches and binds them with the camera's matrices and a
 * light at the eye. The first ProgramSet compiles the five shared programs, and they are destroyed
 * when gProgramSetCount falls back to zero. Each bind picks one of four fragment programs by
 * texture and normals, then uploads the vertex parameters before the fragment ones. The wireframe
 * programs live apart in gWireProgramSet, which drawWireframe makes on first use. A batch's
 * vertices sit in four separate buffers, one per element, drawn as a list of vertexCount / 3
 * triangles.
 */
#include "d3dviewer/renderer/program_sets.h"

#include "d3dviewer/renderer/device.h"
#include "d3dviewer/renderer/scene_graph.h"
#include "d3dviewer/renderer/stored_programs.h"

std::unique_ptr<FragmentProgram> gTexturedLitProgram;
std::unique_ptr<FragmentProgram> gTexturedProgram;
std::unique_ptr<FragmentProgram> gPlainProgram;
std::unique_ptr<FragmentProgram> gLitProgram;
std::unique_ptr<VertexProgram> gSharedVertexProgram;
// Number of live ProgramSets; the shared programs above exist while it is above zero.
int32_t gProgramSetCount = 0;
std::unique_ptr<FragmentProgram> gWireFragmentProgram;
std::unique_ptr<VertexProgram> gWireVertexProgram;
// After the program slots, so that it goes before them at process end.
std::unique_ptr<WireProgramSet> gWireProgramSet;

namespace {

// Each element reads offset 0 of its own stream (0 positions, 1 texture coordinates, 2 normals, 3
// colours), matching kVertexStreamStrides; a FLOAT3 read from a 16-byte Vec4 takes its first three
// floats.
const D3DVERTEXELEMENT9 kVertexElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {2, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {3, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {1, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

CGparameter lookUp(CGprogram program, const char* name, const char* step) {
  CGparameter parameter = cgGetNamedParameter(program, name);
  checkCgError(step);
  return parameter;
}

// Skips a uniform the program does not declare, so one upload routine serves every fragment
// program whatever lighting uniforms it has.
void set3(CGparameter parameter, float x, float y, float z) {
  if (!parameter) return;
  const float values[3] = {x, y, z};
  cgSetParameter3fv(parameter, values);
  checkCgError("");
}

// Destroys the Cg program before dropping the record and does nothing for an empty slot, so a
// second call on one slot changes nothing.
template <class Program>
void destroyProgram(std::unique_ptr<Program>& slot) {
  if (!slot) return;
  cgDestroyProgram(slot->program);
  slot.reset();
}

}  // namespace

std::unique_ptr<FragmentProgram> createFragmentProgram(const char* source) {
  auto fp = std::make_unique<FragmentProgram>();
  fp->program = cgCreateProgram(gCgContext, CG_SOURCE, source, gFragmentProfile, "main", gFragmentOptions);
  checkCgError("Creating program from file");
  cgD3D9LoadProgram(fp->program, CG_TRUE, 0);
  checkCgError("Loading program");
  fp->lightPositionParam = lookUp(fp->program, "lightPosition", "Getting lightPosition");
  fp->eyePositionParam = lookUp(fp->program, "eyePosition", "Getting eyePosition");
  fp->globalAmbientParam = lookUp(fp->program, "globalAmbient", "Getting globalAmbient");
  fp->lightColorParam = lookUp(fp->program, "lightColor", "Getting lightColor");
  fp->shininessParam = lookUp(fp->program, "shininess", "Getting shininess");
  fp->KeParam = lookUp(fp->program, "Ke", "Getting Ke");
  fp->KaParam = lookUp(fp->program, "Ka", "Getting Ka");
  fp->KdParam = lookUp(fp->program, "Kd", "Getting Kd");
  fp->KsParam = lookUp(fp->program, "Ks", "Getting Ks");
  return fp;
}

std::unique_ptr<VertexProgram> createVertexProgram(const char* source) {
  auto vp = std::make_unique<VertexProgram>();
  vp->program = cgCreateProgram(gCgContext, CG_SOURCE, source, gVertexProfile, "main", nullptr);
  checkCgError("Creating program from file");
  // The declaration is remade each time a vertex program is created, so the latest creation leaves
  // the one that uploadVertexParameters binds; with no device it stays null.
  gVertexDeclaration.reset();
  if (gDevice) gDevice->CreateVertexDeclaration(kVertexElements, gVertexDeclaration.put());
  cgD3D9LoadProgram(vp->program, CG_TRUE, 0);
  checkCgError("Loading program");
  vp->modelViewProjParam = lookUp(vp->program, "ModelViewProj", "Getting ModelViewProj");
  vp->vertexLightPositionParam = cgGetNamedParameter(vp->program, "LightPosition");
  return vp;
}

void uploadVertexParameters(const VertexProgram* vertexProgram) {
  // View · world · projection, transposed because the programs multiply column vectors.
  Matrix4 m = gProjectionMatrix;
  matrixMultiply(&m, &gWorldMatrix);
  matrixMultiply(&m, &gViewMatrix);
  matrixTranspose(&m);
  cgD3D9SetUniform(vertexProgram->modelViewProjParam, m.m);
  checkCgError("Set model view matrix");
  // The per-vertex light sits at the eye, as the per-pixel one does.
  if (vertexProgram->vertexLightPositionParam) {
    cgSetParameter3fv(vertexProgram->vertexLightPositionParam, gEyePosition);
    checkCgError("");
  }
  // The declaration is set at every bind, so the streams are read with the layout of
  // kVertexElements.
  if (gDevice) gDevice->SetVertexDeclaration(gVertexDeclaration.get());
  cgD3D9BindProgram(vertexProgram->program);
  checkCgError("bind program");
}

void uploadFragmentParameters(const FragmentProgram* fp) {
  // The light sits at the eye.
  const float* eye = gEyePosition;
  // A fixed material: dim ambient of 0.1, no emission, full ambient and diffuse reflectance, a
  // white light and a zero specular colour.
  set3(fp->globalAmbientParam, 0.1f, 0.1f, 0.1f);
  set3(fp->lightPositionParam, eye[0], eye[1], eye[2]);
  set3(fp->eyePositionParam, eye[0], eye[1], eye[2]);
  set3(fp->KeParam, 0.0f, 0.0f, 0.0f);
  set3(fp->KaParam, 1.0f, 1.0f, 1.0f);
  set3(fp->KdParam, 1.0f, 1.0f, 1.0f);
  set3(fp->lightColorParam, 1.0f, 1.0f, 1.0f);
  set3(fp->KsParam, 0.0f, 0.0f, 0.0f);
  if (fp->shininessParam) {
    cgSetParameter1f(fp->shininessParam, 16.0f);
    checkCgError("");
  }
  cgD3D9BindProgram(fp->program);
  checkCgError("bind program");
}

// With low set, TexturedLit falls back to the texture-only source, and Lit and Vertex take their
// low-profile sources; Textured and Plain use one source either way.
const char* sharedProgramSource(SharedProgram slot, bool low) {
  switch (slot) {
    case SharedProgram::TexturedLit:
      return low ? textureOnlySource : texturedLitSource;
    case SharedProgram::Textured:
      return textureOnlySource;
    case SharedProgram::Plain:
      return whiteSource;
    case SharedProgram::Lit:
      return low ? lowProfileLitSource : litSource;
    case SharedProgram::Vertex:
      return low ? vertexLightingSource : passThroughVertexSource;
  }
  return nullptr;
}

ProgramSet::ProgramSet() {
  ++gProgramSetCount;
  // The profile is read only for a program still missing, so later sets reuse programs compiled
  // under the flag's value at the first creation.
  const bool low = gLowFragmentProfile;
  if (!gTexturedLitProgram)
    gTexturedLitProgram = createFragmentProgram(sharedProgramSource(SharedProgram::TexturedLit, low));
  if (!gTexturedProgram)
    gTexturedProgram = createFragmentProgram(sharedProgramSource(SharedProgram::Textured, low));
  if (!gPlainProgram) gPlainProgram = createFragmentProgram(sharedProgramSource(SharedProgram::Plain, low));
  if (!gLitProgram) gLitProgram = createFragmentProgram(sharedProgramSource(SharedProgram::Lit, low));
  if (!gSharedVertexProgram)
    gSharedVertexProgram = createVertexProgram(sharedProgramSource(SharedProgram::Vertex, low));
}

ProgramSet::~ProgramSet() {
  // Only the last set to go destroys the shared programs; the next ProgramSet made compiles them
  // afresh.
  if (--gProgramSetCount != 0) return;
  destroyProgram(gTexturedLitProgram);
  destroyProgram(gTexturedProgram);
  destroyProgram(gPlainProgram);
  destroyProgram(gLitProgram);
  destroyProgram(gSharedVertexProgram);
}

void ProgramSet::bind(bool textureOn, bool useNormals) {
  // Texture and normals pick textured-lit, normals alone lit, texture alone textured, neither
  // plain; for example textureOn false with useNormals true selects gLitProgram.
  if (textureOn && useNormals) {
    fragmentProgram = gTexturedLitProgram.get();
  } else if (useNormals) {
    fragmentProgram = gLitProgram.get();
  } else if (textureOn) {
    fragmentProgram = gTexturedProgram.get();
  } else {
    fragmentProgram = gPlainProgram.get();
  }
  vertexProgram = gSharedVertexProgram.get();
  uploadVertexParameters(vertexProgram);
  uploadFragmentParameters(fragmentProgram);
}

WireProgramSet::WireProgramSet() {
  gWireFragmentProgram = createFragmentProgram(wireFragmentSource);
  gWireVertexProgram = createVertexProgram(wireVertexSource);
}

WireProgramSet::~WireProgramSet() {
  destroyProgram(gWireFragmentProgram);
  destroyProgram(gWireVertexProgram);
}

// The texture and normal flags are ignored: the overlay always uses its own pair of programs.
void WireProgramSet::bind(bool, bool) {
  uploadVertexParameters(gWireVertexProgram.get());
  uploadFragmentParameters(gWireFragmentProgram.get());
}

void destroyWireProgramSet() {
  gWireProgramSet.reset();
}

void installD3dProgramSets() {
  installProgramSetFactory([] { return std::make_unique<ProgramSet>(); });
}

// Each buffer's length is count times its stride, so a count of 300 gives 4800, 2400, 4800 and
// 1200 bytes; a zero or negative count, or no device, makes no buffers.
std::unique_ptr<VertexStreams> createVertexStreams(int32_t count) {
  auto streams = std::make_unique<VertexStreams>();
  streams->vertexCount = count;
  for (int i = 0; i < 4; ++i) {
    // A count whose buffer length does not fit 32 bits makes no buffer.
    uint64_t length = count > 0 ? static_cast<uint64_t>(count) * kVertexStreamStrides[i] : 0;
    if (!gDevice || length == 0 || length > UINT32_MAX) continue;
    gDevice->CreateVertexBuffer(static_cast<uint32_t>(length), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED,
                                streams->buffers[i].put(), nullptr);
  }
  return streams;
}

void drawVertexStreams(const VertexStreams* streams) {
  if (!gDevice) return;
  // One missing buffer stops the whole draw, since all four streams of the declaration must be
  // bound.
  for (const auto& buffer : streams->buffers) {
    if (!buffer) return;
  }
  for (uint32_t i = 0; i < 4; ++i) {
    gDevice->SetStreamSource(i, streams->buffers[i].get(), 0, kVertexStreamStrides[i]);
  }
  gDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<uint32_t>(streams->vertexCount / 3));
}

// Drops the buffers but keeps vertexCount; a later draw returns early because the buffers are
// null.
void releaseVertexStreams(VertexStreams* streams) {
  for (auto& buffer : streams->buffers) buffer.reset();
}

void drawWireframe(const VertexStreams* streams) {
  // Made on the first overlay draw and kept until destroyWireProgramSet; no unbind follows, since
  // drawMeshPart binds the slot's own programs next.
  if (!gWireProgramSet) gWireProgramSet = std::make_unique<WireProgramSet>();
  gWireProgramSet->bind(false, false);
  drawVertexStreams(streams);
}
