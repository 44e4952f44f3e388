#pragma once
// Cg-style source to GLSL 3.30 for both Cg sides: glslang's HLSL front end in its DX9 mode makes
// SPIR-V, SPIRV-Cross makes GLSL, and the result is reshaped so that stages meet by semantic
// (varyings as vec4 named after their semantic) and uniforms sit in one vec4 array per stage.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cgcompile {

enum class Stage { Vertex, Fragment };

// A stage input or output, by its semantic ("POSITION0", "NORMAL0", "COLOR0", "TEXCOORD1").
struct StageValue {
  std::string semantic;
  std::string type;  // float, vec2, vec3 or vec4
  int components = 4;
};

enum class UniformKind { Numeric, Sampler };

struct Uniform {
  std::string name;  // the name in the Cg source
  UniformKind kind = UniformKind::Numeric;
  int offset = 0;                  // first float in the stage's uniform array
  int rows = 1;                    // > 1 for a matrix
  int columns = 1;                 // components of a vector, columns of a matrix
  bool vectorsAreColumns = false;  // a matrix: each vec4 of the array holds one column
  int unit = 0;                    // a sampler: its texture unit
};

struct CompiledStage {
  Stage stage = Stage::Vertex;
  std::string extensions;  // lines that must follow #version
  std::string body;        // declarations and qv_main()
  std::vector<StageValue> inputs;
  std::vector<StageValue> outputs;  // the vertex stage's varyings
  std::vector<Uniform> uniforms;
  int uniformVectors = 0;
};

// A compiled program with its uniform values, shared by its Cg handle and whoever draws with it.
struct ShaderProgram {
  std::unique_ptr<CompiledStage> compiled;
  std::vector<float> values;  // uniformVectors x 4
  uint64_t serial = 0;        // unique in the process
};

// Writes count floats into a numeric uniform: a vector's first components, or a whole matrix
// given row after row (columnMajor: column after column). False for a sampler or a matrix given
// as a vector, or the reverse.
bool writeUniform(const Uniform& uniform, std::vector<float>* values, const float* data, int count,
                  bool matrix, bool columnMajor);

// Null on failure, with the compiler's messages in log. A successful translation is kept for the
// life of the process, so the same source, stage, entry and defines are translated once.
std::unique_ptr<CompiledStage> compile(const std::string& source, Stage stage, const std::string& entry,
                                       const std::vector<std::string>& defines, std::string* log);
// Prepares the translator's own tables on a thread of its own, once per process, so the first
// compile finds them made. Translations are the same with or without it.
void startWarmUp();

// The translations kept, and their removal (for measuring a first compile again).
size_t translationCount();
void forgetTranslations();

enum class GlTarget {
  Core,           // our Direct3D 9 device: vertex data from generic attributes
  Compatibility,  // OpenGL's fixed-function arrays
};

// The vertex shader text; with a fragment stage it writes every varying that stage reads.
std::string vertexGlsl(const CompiledStage& vertex, const CompiledStage* fragment, GlTarget target);
// With depthBias the depth written is moved by the uniform kDepthBiasName: (constant, slope
// scale) in depth units, the slope being the larger depth change per pixel in x or y.
std::string fragmentGlsl(const CompiledStage& fragment, GlTarget target, bool depthBias = false);

// Generic attribute of a vertex input semantic on the core target; -1 for none.
int attributeLocation(const std::string& semantic);
const char* uniformArrayName(Stage stage);
constexpr const char* kPixelOffsetName = "qv_pixelOffset";
constexpr const char* kDepthBiasName = "qv_depthBias";

// Need an OpenGL context. Return 0 and fill log on failure.
uint32_t compileGlShader(Stage stage, const std::string& text, std::string* log);
// Links the pair (either may be 0), binding the core target's attribute locations and the
// sampler units.
uint32_t linkGlProgram(uint32_t vertexShader, const CompiledStage* vertex, uint32_t fragmentShader,
                       const CompiledStage* fragment, std::string* log);

}  // namespace cgcompile
