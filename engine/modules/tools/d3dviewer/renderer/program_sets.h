#pragma once
// The Cg programs that draw every texture slot, the program sets that bind them, the wireframe
// overlay's program set, and the four vertex streams of a drawn batch with their draw call.

#include <cstdint>
#include <memory>

#include "d3dviewer/renderer/device_ref.h"
#include "formats/program_set.h"
#include "platform/cg.h"
#include "platform/d3d9.h"

// A uniform's handle is null when the program has no uniform of that name.
struct FragmentProgram {
  CGprogram program = nullptr;
  CGparameter lightPositionParam = nullptr;
  CGparameter eyePositionParam = nullptr;
  CGparameter globalAmbientParam = nullptr;
  CGparameter lightColorParam = nullptr;
  CGparameter shininessParam = nullptr;
  CGparameter KeParam = nullptr;
  CGparameter KaParam = nullptr;
  CGparameter KdParam = nullptr;
  CGparameter KsParam = nullptr;
};

struct VertexProgram {
  CGprogram program = nullptr;
  CGparameter modelViewProjParam = nullptr;
  CGparameter vertexLightPositionParam = nullptr;
};

// The records do not own their Cg programs: the shared ones are destroyed with the last
// ProgramSet, the wireframe ones with the WireProgramSet or the context.
extern std::unique_ptr<FragmentProgram> gTexturedLitProgram;
extern std::unique_ptr<FragmentProgram> gTexturedProgram;
extern std::unique_ptr<FragmentProgram> gPlainProgram;
extern std::unique_ptr<FragmentProgram> gLitProgram;
extern std::unique_ptr<VertexProgram> gSharedVertexProgram;
extern int32_t gProgramSetCount;
extern std::unique_ptr<FragmentProgram> gWireFragmentProgram;
extern std::unique_ptr<VertexProgram> gWireVertexProgram;

// Both compile in gCgContext; any Cg error ends the process through checkCgError.
std::unique_ptr<FragmentProgram> createFragmentProgram(const char* source);
std::unique_ptr<VertexProgram> createVertexProgram(const char* source);
void uploadVertexParameters(const VertexProgram* vertexProgram);
void uploadFragmentParameters(const FragmentProgram* fragmentProgram);

// The stored source a shared slot compiles from, for the normal or the low pixel profile.
enum class SharedProgram { TexturedLit, Textured, Plain, Lit, Vertex };
const char* sharedProgramSource(SharedProgram slot, bool lowFragmentProfile);

// The program set of one texture slot. Made only after startRenderer: the first one compiles the
// shared programs, the last one destroys them.
class ProgramSet final : public ProgramSetBase {
 public:
  ProgramSet();
  ~ProgramSet() override;
  void bind(bool textureOn, bool useNormals) override;
  void unbind() override {}

  FragmentProgram* fragmentProgram = nullptr;  // chosen by the last bind
  VertexProgram* vertexProgram = nullptr;
};

// Draws the red wireframe overlay; one per process, made on first use.
class WireProgramSet final : public ProgramSetBase {
 public:
  WireProgramSet();
  ~WireProgramSet() override;
  void bind(bool textureOn, bool useNormals) override;
  void unbind() override {}
};

extern std::unique_ptr<WireProgramSet> gWireProgramSet;
void destroyWireProgramSet();

// Makes readers build ProgramSets for the slots they draw.
void installD3dProgramSets();

// The vertex buffers of one drawn batch: positions (Vec4), texture coordinates (two floats),
// normals (Vec4) and colours (one D3DCOLOR). Corner c of triangle t is vertex 3t + c.
struct VertexStreams {
  int32_t bufferCount = 4;
  int32_t vertexCount = 0;
  DeviceRef<IDirect3DVertexBuffer9> buffers[4];
};

constexpr uint32_t kVertexStreamStrides[4] = {16, 8, 16, 4};

// A buffer that cannot be made stays null, and the streams are then never drawn.
std::unique_ptr<VertexStreams> createVertexStreams(int32_t count);
void drawVertexStreams(const VertexStreams* streams);
void releaseVertexStreams(VertexStreams* streams);
void drawWireframe(const VertexStreams* streams);
