/*
 * Turns one Cg stage into GLSL 3.30 pieces and then into linked OpenGL programs. translate runs
 * the source with a preamble through glslang's HLSL front end to SPIR-V, then through SPIRV-Cross
 * to GLSL. Along the way it records the numeric uniforms as float offsets in one vec4 array per
 * stage, the samplers as texture units, and the stage interface values by canonical semantic.
 * compile keeps each successful translation in a process-wide cache under a mutex. vertexGlsl and
 * fragmentGlsl wrap a stage's body in a generated main that copies attributes and varyings around
 * qv_main; compileGlShader and linkGlProgram then build the GL objects, binding attribute
 * locations and sampler units by the same names.
 */
#include "platform/cg_compiler.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <malloc.h>
#include <spirv_cross_c.h>

#include <cctype>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

namespace cgcompile {
namespace {

// Cg words that HLSL reads differently: texture and sampler are keywords there, fixed is not a type.
constexpr const char* kPreamble =
    "#define texture qvcg_texture\n"
    "#define sampler qvcg_sampler\n"
    "#define fixed float\n"
    "#define fixed2 float2\n"
    "#define fixed3 float3\n"
    "#define fixed4 float4\n"
    "#define fixed3x3 float3x3\n"
    "#define fixed4x4 float4x4\n";
constexpr const char* kRenamePrefix = "qvcg_";
constexpr unsigned kHlslSemanticDecoration = 5635;  // UserSemantic / HlslSemanticGOOGLE

// Strips the qvcg_ prefix that kPreamble puts on texture and sampler, so reflected names read as
// the Cg source wrote them; a null name gives "".
std::string cgName(const char* name) {
  std::string text = name ? name : "";
  if (text.rfind(kRenamePrefix, 0) == 0) text.erase(0, std::char_traits<char>::length(kRenamePrefix));
  return text;
}

// "TEXCOORD" and "texcoord0" both become "TEXCOORD0".
std::string canonicalSemantic(const char* semantic) {
  // Upper-cases the text, then appends '0' when it is empty or does not end in a digit: "color"
  // gives "COLOR0", "TEXCOORD3" stays, and a null pointer gives "0".
  std::string text;
  for (const char* p = semantic; p && *p; ++p)
    text += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.back()))) text += '0';
  return text;
}

// Only the float vector types SPIRV-Cross writes count; any other type gives 0, which translate
// reports as an error.
int componentsOf(const std::string& type) {
  if (type == "float") return 1;
  if (type == "vec2") return 2;
  if (type == "vec3") return 3;
  if (type == "vec4") return 4;
  return 0;
}

// A vec4 narrowed to the type, or the value widened to a vec4 with (0, 0, 0, 1) filling.
std::string narrow(const std::string& from, int components) {
  // Indexed by component count: 3 gives from + ".xyz", and 4 keeps the whole vec4.
  static const char* swizzles[] = {"", ".x", ".xy", ".xyz", ""};
  return from + swizzles[components];
}

// For example, a vec2 value becomes "vec4(value, 0.0, 1.0)"; four components, or any other count,
// return the value unchanged.
std::string widen(const std::string& value, int components) {
  switch (components) {
    case 1:
      return "vec4(" + value + ", 0.0, 0.0, 1.0)";
    case 2:
      return "vec4(" + value + ", 0.0, 1.0)";
    case 3:
      return "vec4(" + value + ", 1.0)";
    default:
      return value;
  }
}

// glslang needs InitializeProcess before any shader; call_once runs it only once even when the
// warm-up thread and a first compile reach it together.
void initialiseGlslang() {
  static std::once_flag once;
  std::call_once(once, [] { glslang::InitializeProcess(); });
}

// spirv is optimised; declared keeps every uniform of the source, used or not.
bool toSpirv(const std::string& source, Stage stage, const std::string& entry,
             const std::vector<std::string>& defines, std::vector<unsigned>* spirv,
             std::vector<unsigned>* declared, std::string* log) {
  initialiseGlslang();
  EShLanguage language = stage == Stage::Vertex ? EShLangVertex : EShLangFragment;
  std::string preamble = kPreamble;
  // "NAME=VALUE" becomes "#define NAME VALUE" and a define without '=' becomes "#define NAME"; for
  // example "LIGHTS=2" gives "#define LIGHTS 2", added after kPreamble.
  for (const std::string& define : defines) {
    size_t equals = define.find('=');
    preamble +=
        "#define " +
        (equals == std::string::npos ? define : define.substr(0, equals) + " " + define.substr(equals + 1)) +
        "\n";
  }
  glslang::TShader shader(language);
  const char* text = source.c_str();
  shader.setStrings(&text, 1);
  shader.setPreamble(preamble.c_str());
  shader.setEntryPoint(entry.c_str());
  shader.setSourceEntryPoint(entry.c_str());
  shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  // Keeps the semantics in the SPIR-V, where the stages are matched by them.
  shader.setEnvTargetHlslFunctionality1();
  // glslang picks locations and bindings itself here; translate later unsets them, because the
  // GLSL output matches values by name instead.
  shader.setAutoMapLocations(true);
  shader.setAutoMapBindings(true);
  auto messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl |
                                           EShMsgHlslLegalization | EShMsgHlslDX9Compatible);
  // The info log is appended even when parsing succeeds, so warnings reach the caller too.
  bool parsed = shader.parse(GetDefaultResources(), 100, false, messages);
  *log += shader.getInfoLog();
  if (!parsed) return false;
  glslang::TProgram program;
  program.addShader(&shader);
  // mapIO applies the automatic locations and bindings; a failure of either counts as a failed
  // link.
  bool linked = program.link(messages) && program.mapIO();
  *log += program.getInfoLog();
  if (!linked) return false;
  glslang::SpvOptions options;
  options.disableOptimizer = false;  // HLSL needs the legalisation passes
  spv::SpvBuildLogger logger;
  glslang::GlslangToSpv(*program.getIntermediate(language), *spirv, &logger, &options);
  *log += logger.getAllMessages();
  glslang::SpvOptions plain;
  spv::SpvBuildLogger quiet;
  // Second pass with default options and a discarded log: its output keeps the uniforms the
  // optimised pass dropped. Only the optimised result decides success.
  glslang::GlslangToSpv(*program.getIntermediate(language), *declared, &quiet, &plain);
  return !spirv->empty();
}

// Owns the SPIRV-Cross context; destroying it frees the parsed IR, compiler and resources made
// from it, so early returns leak nothing.
struct SpvcContext {
  spvc_context context = nullptr;
  ~SpvcContext() {
    if (context) spvc_context_destroy(context);
  }
};

// On failure the count is forced to 0, so callers' loops run no times whatever the list pointer
// holds.
const spvc_reflected_resource* resourceList(spvc_resources resources, spvc_resource_type type,
                                            size_t* count) {
  const spvc_reflected_resource* list = nullptr;
  *count = 0;
  if (spvc_resources_get_resource_list_for_type(resources, type, &list, count) != SPVC_SUCCESS) *count = 0;
  return list;
}

// For example, an input with semantic TEXCOORD0 is named qv_in_TEXCOORD0, and an output with
// COLOR0 is named qv_out_COLOR0.
std::string valueName(bool input, const std::string& semantic) {
  return (input ? "qv_in_" : "qv_out_") + semantic;
}

// Turns the stage-interface declaration of name into a private global; returns its type, or ""
// when the text does not declare it (SPIRV-Cross dropped it).
std::string privatise(std::string* text, const std::string& name) {
  // Looks for the first line ending in " name;" whose earlier words include in or out; the last
  // word before the name is taken as the type. So "in vec4 qv_in_POSITION0;" becomes "vec4
  // qv_in_POSITION0;" and the function returns "vec4".
  std::string ending = " " + name + ";";
  size_t begin = 0;
  while (begin < text->size()) {
    size_t end = text->find('\n', begin);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(begin, end - begin);
    if (line.size() > ending.size() &&
        line.compare(line.size() - ending.size(), ending.size(), ending) == 0) {
      std::istringstream words(line.substr(0, line.size() - ending.size()));
      std::string word, type;
      bool interface = false;
      while (words >> word) {
        if (word == "in" || word == "out") interface = true;
        type = word;
      }
      if (interface && type != "in" && type != "out") {
        text->replace(begin, end - begin, type + ending);
        return type;
      }
    }
    // Skips past the newline; after the last line begin passes the text's size and the loop ends.
    begin = end + 1;
  }
  return "";
}

}  // namespace

// Separate names per stage keep the two flattened arrays apart when both stages are linked into
// one program.
const char* uniformArrayName(Stage stage) {
  return stage == Stage::Vertex ? "qv_vs_uniforms" : "qv_fs_uniforms";
}

// For example, fragment unit 2 is named qv_fs_sampler2; linkGlProgram looks the same name up to
// assign the unit.
static std::string samplerName(Stage stage, int unit) {
  return std::string(stage == Stage::Vertex ? "qv_vs_sampler" : "qv_fs_sampler") + std::to_string(unit);
}

namespace {

// The numeric uniforms of the block and the samplers, in the order the program holds them.
bool readUniforms(spvc_compiler compiler, spvc_resources resources, std::vector<Uniform>* uniforms,
                  int* vectors, std::string* log) {
  size_t count = 0;
  const spvc_reflected_resource* list = resourceList(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &count);
  // The layout is one block per stage, so a second block fails the whole translation.
  if (count > 1) {
    *log += "error: more than one uniform block\n";
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    spvc_type block = spvc_compiler_get_type_handle(compiler, list[i].base_type_id);
    size_t size = 0;
    spvc_compiler_get_declared_struct_size(compiler, block, &size);
    *vectors = static_cast<int>((size + 15) / 16);
    for (unsigned m = 0; m < spvc_type_get_num_member_types(block); ++m) {
      spvc_type member = spvc_compiler_get_type_handle(compiler, spvc_type_get_member_type(block, m));
      unsigned offset = 0;
      spvc_compiler_type_struct_member_offset(compiler, block, m, &offset);
      Uniform uniform;
      uniform.name = cgName(spvc_compiler_get_member_name(compiler, list[i].base_type_id, m));
      // Byte offsets become float indices into the stage's value array: byte 32 gives offset 8.
      uniform.offset = static_cast<int>(offset / 4);
      unsigned columns = spvc_type_get_columns(member);
      unsigned vectorSize = spvc_type_get_vector_size(member);
      if (spvc_type_get_basetype(member) != SPVC_BASETYPE_FP32) {
        *log += "error: uniform " + uniform.name + " is not made of floats\n";
        return false;
      }
      if (columns > 1) {
        unsigned stride = 0;
        spvc_compiler_type_struct_member_matrix_stride(compiler, block, m, &stride);
        // Each row or column must fill exactly one vec4 of the array, so only square matrices with
        // a 16-byte stride are accepted, such as float4x4 or float3x3.
        if (stride != 16 || columns != vectorSize) {
          *log += "error: uniform " + uniform.name + " is not a square matrix\n";
          return false;
        }
        uniform.rows = uniform.columns = static_cast<int>(columns);
        // The HLSL front end stores Cg's column-major matrices as SPIR-V row-major ones.
        uniform.vectorsAreColumns =
            spvc_compiler_has_member_decoration(compiler, list[i].base_type_id, m, SpvDecorationRowMajor);
      } else {
        // A scalar or vector keeps only its component count; writeUniform treats anything without
        // rows above 1 as a vector.
        uniform.columns = static_cast<int>(vectorSize);
      }
      uniforms->push_back(uniform);
    }
  }
  // Each sampler's unit is its index in its type's list, in list order; translate names sampled
  // images by the same index, so unit and name agree.
  for (spvc_resource_type type : {SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, SPVC_RESOURCE_TYPE_SEPARATE_IMAGE}) {
    list = resourceList(resources, type, &count);
    for (size_t i = 0; i < count; ++i) {
      Uniform uniform;
      uniform.name = cgName(list[i].name);
      uniform.kind = UniformKind::Sampler;
      uniform.unit = static_cast<int>(i);
      uniforms->push_back(uniform);
    }
  }
  return true;
}

// Reflection only, with no GLSL backend, over the unoptimised SPIR-V. Its errors go to a discarded
// string, and any failure makes translate keep just the used uniforms.
bool declaredUniforms(const std::vector<unsigned>& spirv, std::vector<Uniform>* uniforms, int* vectors) {
  SpvcContext owner;
  spvc_parsed_ir ir = nullptr;
  spvc_compiler compiler = nullptr;
  spvc_resources resources = nullptr;
  std::string ignored;
  return spvc_context_create(&owner.context) == SPVC_SUCCESS &&
         spvc_context_parse_spirv(owner.context, spirv.data(), spirv.size(), &ir) == SPVC_SUCCESS &&
         spvc_context_create_compiler(owner.context, SPVC_BACKEND_NONE, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                      &compiler) == SPVC_SUCCESS &&
         spvc_compiler_create_shader_resources(compiler, &resources) == SPVC_SUCCESS &&
         readUniforms(compiler, resources, uniforms, vectors, &ignored);
}

}  // namespace

namespace {

std::unique_ptr<CompiledStage> translate(const std::string& source, Stage stage, const std::string& entry,
                                         const std::vector<std::string>& defines, std::string* log) {
  std::vector<unsigned> spirv, declaredSpirv;
  if (!toSpirv(source, stage, entry, defines, &spirv, &declaredSpirv, log)) return nullptr;

  SpvcContext owner;
  if (spvc_context_create(&owner.context) != SPVC_SUCCESS) return nullptr;
  spvc_parsed_ir ir = nullptr;
  spvc_compiler compiler = nullptr;
  spvc_resources resources = nullptr;
  spvc_compiler_options options = nullptr;
  // Adds SPIRV-Cross's last error to the log under the given heading and yields null for the
  // caller to return.
  auto failed = [&](const char* what) {
    *log += std::string(what) + ": " + spvc_context_get_last_error_string(owner.context) + "\n";
    return nullptr;
  };
  if (spvc_context_parse_spirv(owner.context, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
      spvc_context_create_compiler(owner.context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                   &compiler) != SPVC_SUCCESS ||
      spvc_compiler_create_shader_resources(compiler, &resources) != SPVC_SUCCESS ||
      spvc_compiler_create_compiler_options(compiler, &options) != SPVC_SUCCESS)
    return failed("SPIR-V reflection");
  // Desktop GLSL 3.30 without Vulkan semantics or the 420pack extension, so no binding layout
  // qualifiers appear in the text.
  spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
  spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
  spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
  spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE);
  spvc_compiler_install_compiler_options(compiler, options);

  auto result = std::make_unique<CompiledStage>();
  result->stage = stage;
  std::vector<std::pair<bool, std::string>> renamed;  // (input, semantic) of each interface value

  size_t count = 0;
  // The comma expression fills count first; any separate image fails the translation, since only
  // combined sampler2D parameters become GL samplers.
  if (resourceList(resources, SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, &count), count) {
    *log += "error: textures must be sampler2D parameters\n";
    return nullptr;
  }
  // Used uniforms come first with their real offsets and units.
  if (!readUniforms(compiler, resources, &result->uniforms, &result->uniformVectors, log)) return nullptr;
  // Cg gives a handle for every uniform the source declares, so the ones the optimiser dropped
  // stay as parameters that hold nothing.
  std::vector<Uniform> declared;
  int declaredVectors = 0;
  // A declared uniform whose name is not among the used ones gets offset and unit -1. writeUniform
  // then accepts writes to it and ignores them, and linkGlProgram skips it.
  if (!declaredSpirv.empty() && declaredUniforms(declaredSpirv, &declared, &declaredVectors))
    for (Uniform uniform : declared) {
      bool present = false;
      for (const Uniform& used : result->uniforms) present |= used.name == uniform.name;
      if (present) continue;
      uniform.offset = -1;
      uniform.unit = -1;
      result->uniforms.push_back(uniform);
    }

  // Flattening turns the block into a vec4 array; both the block type and the variable get the
  // stage's array name, and binding and set are removed because GLSL 3.30 cannot state them.
  const spvc_reflected_resource* list = resourceList(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &count);
  for (size_t i = 0; i < count; ++i) {
    spvc_compiler_set_name(compiler, list[i].base_type_id, uniformArrayName(stage));
    // One vec4 array per stage: no uniform-buffer objects, the same in core and compatibility
    // contexts, and the matrices keep their layout.
    spvc_compiler_flatten_buffer_block(compiler, list[i].id);
    spvc_compiler_set_name(compiler, list[i].id, uniformArrayName(stage));
    spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationBinding);
    spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationDescriptorSet);
  }
  list = resourceList(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &count);
  for (size_t i = 0; i < count; ++i) {
    spvc_compiler_set_name(compiler, list[i].id, samplerName(stage, static_cast<int>(i)).c_str());
    spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationBinding);
    spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationDescriptorSet);
  }

  // Vertex inputs, vertex outputs and fragment inputs meet by semantic; fragment outputs stay.
  for (bool input : {true, false}) {
    // Fragment outputs keep the names SPIRV-Cross gives them; only the three other kinds are
    // renamed.
    if (!input && stage == Stage::Fragment) continue;
    list = resourceList(resources, input ? SPVC_RESOURCE_TYPE_STAGE_INPUT : SPVC_RESOURCE_TYPE_STAGE_OUTPUT,
                        &count);
    for (size_t i = 0; i < count; ++i) {
      const char* semantic = spvc_compiler_get_decoration_string(
          compiler, list[i].id, static_cast<SpvDecoration>(kHlslSemanticDecoration));
      // Matching between stages needs a semantic, so a value without one fails the whole stage.
      if (!semantic || !*semantic) {
        *log += std::string("error: ") + (list[i].name ? list[i].name : "a value") + " has no semantic\n";
        return nullptr;
      }
      std::string canonical = canonicalSemantic(semantic);
      spvc_compiler_set_name(compiler, list[i].id, valueName(input, canonical).c_str());
      // The location is dropped because the stages are matched by the qv_ names instead.
      spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationLocation);
      renamed.emplace_back(input, canonical);
    }
  }

  const char* glsl = nullptr;
  if (spvc_compiler_compile(compiler, &glsl) != SPVC_SUCCESS) return failed("GLSL generation");
  std::string text = glsl;

  // Each renamed interface value becomes a plain global that the generated main fills or reads. A
  // value the GLSL text no longer declares is left out of inputs and outputs.
  for (const auto& [input, semantic] : renamed) {
    std::string type = privatise(&text, valueName(input, semantic));
    if (type.empty()) continue;
    int components = componentsOf(type);
    if (!components) {
      *log += "error: " + semantic + " must be a float vector, not " + type + "\n";
      return nullptr;
    }
    // Vertex inputs need a fixed attribute slot: TEXCOORD9 or TEXCOORD10 gives -1 from
    // attributeLocation and fails here.
    if (stage == Stage::Vertex && input && attributeLocation(semantic) < 0) {
      *log += "error: no vertex data has the semantic " + semantic + "\n";
      return nullptr;
    }
    (input ? result->inputs : result->outputs).push_back({semantic, type, components});
  }
  // main is renamed qv_main so the wrapper can own main; the 12 replaced characters are "\nvoid
  // main()", and the following newline stays.
  size_t main = text.find("\nvoid main()\n");
  if (main == std::string::npos) {
    *log += "error: no entry function in the generated text\n";
    return nullptr;
  }
  text.replace(main, 12, "\nvoid qv_main()");

  // The #version line goes; the directives after it must stay ahead of our declarations.
  std::istringstream lines(text);
  std::string line;
  bool leading = true;
  while (std::getline(lines, line)) {
    if (line.rfind("#version", 0) == 0) continue;
    if (leading && (line.empty() || line[0] == '#')) {
      result->extensions += line + "\n";
      continue;
    }
    leading = false;
    result->body += line + "\n";
  }
  return result;
}

// What each successful translation gave, by everything that decides it.
struct Translation {
  CompiledStage stage;
  std::string log;
};

// The translations kept for the process, by translationKey; made on first use.
struct TranslationCache {
  std::mutex lock;
  std::unordered_map<std::string, std::shared_ptr<const Translation>> entries;
};
TranslationCache& translations() {
  static TranslationCache cache;
  return cache;
}

// For example, entry "main", no defines and source "x" for a vertex stage give "v4:main0;1:x".
std::string translationKey(const std::string& source, Stage stage, const std::string& entry,
                           const std::vector<std::string>& defines) {
  // Sizes before the texts keep the fields apart whatever they hold.
  std::string key = stage == Stage::Vertex ? "v" : "f";
  auto add = [&](const std::string& text) { key += std::to_string(text.size()) + ":" + text; };
  add(entry);
  key += std::to_string(defines.size()) + ";";
  for (const std::string& define : defines) add(define);
  add(source);
  return key;
}

}  // namespace

// The lock covers only the lookup and the insert. Two threads missing on one key both translate
// it, and emplace keeps the first entry. Each caller gets its own copy of the stage.
std::unique_ptr<CompiledStage> compile(const std::string& source, Stage stage, const std::string& entry,
                                       const std::vector<std::string>& defines, std::string* log) {
  TranslationCache& cache = translations();
  std::string key = translationKey(source, stage, entry, defines);
  {
    std::lock_guard<std::mutex> hold(cache.lock);
    auto found = cache.entries.find(key);
    if (found != cache.entries.end()) {
      *log += found->second->log;
      return std::make_unique<CompiledStage>(found->second->stage);
    }
  }
  std::string own;
  std::unique_ptr<CompiledStage> result = translate(source, stage, entry, defines, &own);
  *log += own;
  if (!result) return nullptr;  // failures are translated again, so each shows its messages
  auto kept = std::make_shared<Translation>(Translation{*result, own});
  std::lock_guard<std::mutex> hold(cache.lock);
  cache.entries.emplace(std::move(key), std::move(kept));
  return result;
}

// The function-local static starts the thread only on the first call; later calls do nothing.
void startWarmUp() {
  // Built once, on the first parse of each stage: glslang's HLSL built-in tables cost a first
  // compile tens of milliseconds. A thread builds them while the program starts; a compile that
  // comes first waits for them on glslang's own lock, then shares them. The holder is made here,
  // after glslang's own statics, so it is gone (and the thread joined) before they are.
  struct WarmUp {
    std::thread thread;
    ~WarmUp() {
      if (thread.joinable()) thread.join();
    }
  };
  static WarmUp warmUp{std::thread([] {
    std::vector<unsigned> spirv, declared;
    std::string log;
    // One vertex and one fragment compile, since the tables are built per stage; the results are
    // thrown away.
    toSpirv("float4 main(float4 p : POSITION) : POSITION { return p; }", Stage::Vertex, "main", {}, &spirv,
            &declared, &log);
    spirv.clear();
    declared.clear();
    toSpirv("float4 main(uniform float4 tint) : COLOR { return tint; }", Stage::Fragment, "main", {}, &spirv,
            &declared, &log);
    // The thread's own heap gives back the pages of what the translation let go; the tables stay.
    malloc_trim(0);
  })};
}

size_t translationCount() {
  TranslationCache& cache = translations();
  std::lock_guard<std::mutex> hold(cache.lock);
  return cache.entries.size();
}

// Later compiles translate again; stages already returned are copies and are not affected.
void forgetTranslations() {
  TranslationCache& cache = translations();
  std::lock_guard<std::mutex> hold(cache.lock);
  cache.entries.clear();
}

// Rejects a sampler, a mismatch between the matrix flag and the uniform's rows, null data, and a
// matrix with fewer than rows² values. A vector copies at most columns values: a float3 given 4
// floats writes 3.
bool writeUniform(const Uniform& uniform, std::vector<float>* values, const float* data, int count,
                  bool matrix, bool columnMajor) {
  if (uniform.kind != UniformKind::Numeric || matrix != (uniform.rows > 1) || !data) return false;
  if (matrix && count < uniform.rows * uniform.rows) return false;
  if (uniform.offset < 0) return true;  // the program never reads it
  float* base = values->data() + uniform.offset;
  if (!matrix) {
    for (int c = 0; c < uniform.columns && c < count; ++c) base[c] = data[c];
    return true;
  }
  int n = uniform.rows;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      // For example, with n = 3 and row-major data, r = 1 and c = 2 read data[5]. When
      // vectorsAreColumns is set, the value lands at base[2 * 4 + 1], which is base[9].
      float value = columnMajor ? data[c * n + r] : data[r * n + c];
      // Each vec4 of the array is one column or one row of the matrix.
      base[uniform.vectorsAreColumns ? c * 4 + r : r * 4 + c] = value;
    }
  return true;
}

// TEXCOORD0 to TEXCOORD7 take locations 4 to 11; linkGlProgram binds these same numbers.
int attributeLocation(const std::string& semantic) {
  if (semantic == "POSITION0") return 0;
  if (semantic == "NORMAL0") return 1;
  if (semantic == "COLOR0") return 2;
  if (semantic == "COLOR1") return 3;
  if (semantic.size() == 9 && semantic.rfind("TEXCOORD", 0) == 0 && semantic[8] >= '0' && semantic[8] <= '7')
    return 4 + (semantic[8] - '0');
  return -1;
}

namespace {

// Compatibility-profile built-ins for each semantic. The normal is padded with w = 1.0, and
// TEXCOORDn maps to gl_MultiTexCoordn through the character after "TEXCOORD".
std::string fixedFunctionInput(const std::string& semantic) {
  if (semantic == "POSITION0") return "gl_Vertex";
  if (semantic == "NORMAL0") return "vec4(gl_Normal, 1.0)";
  if (semantic == "COLOR0") return "gl_Color";
  if (semantic == "COLOR1") return "gl_SecondaryColor";
  return "gl_MultiTexCoord" + semantic.substr(8);
}

std::string versionLine(GlTarget target) {
  return target == GlTarget::Core ? "#version 330 core\n" : "#version 330 compatibility\n";
}

}  // namespace

// In core profile the inputs are qv_attr_ attributes, whose locations linkGlProgram binds; in
// compatibility profile they are read from the built-ins.
std::string vertexGlsl(const CompiledStage& vertex, const CompiledStage* fragment, GlTarget target) {
  std::string head = versionLine(target) + vertex.extensions;
  std::string start, finish;
  for (const StageValue& value : vertex.inputs) {
    std::string source = "qv_attr_" + value.semantic;
    if (target == GlTarget::Core)
      head += "in vec4 " + source + ";\n";
    else
      source = fixedFunctionInput(value.semantic);
    start += "  " + valueName(true, value.semantic) + " = " + narrow(source, value.components) + ";\n";
  }
  // Without a fragment stage every output is passed on; with one, exactly what it reads.
  std::vector<std::string> varyings;
  if (fragment) {
    for (const StageValue& value : fragment->inputs) varyings.push_back(value.semantic);
  } else {
    for (const StageValue& value : vertex.outputs) varyings.push_back(value.semantic);
  }
  for (const std::string& semantic : varyings) {
    head += "out vec4 qv_vary_" + semantic + ";\n";
    std::string value = "vec4(0.0)";
    for (const StageValue& output : vertex.outputs)
      if (output.semantic == semantic) value = widen(valueName(false, semantic), output.components);
    finish += "  qv_vary_" + semantic + " = " + value + ";\n";
  }
  if (target == GlTarget::Core) {
    head += std::string("uniform vec2 ") + kPixelOffsetName + ";\n";
    // Scaling by w makes the offset a fixed shift in normalised device coordinates after the
    // perspective divide.
    finish += std::string("  gl_Position.xy += ") + kPixelOffsetName + " * gl_Position.w;\n";
  }
  return head + vertex.body + "\nvoid main()\n{\n" + start + "  qv_main();\n" + finish + "}\n";
}

std::string fragmentGlsl(const CompiledStage& fragment, GlTarget target, bool depthBias) {
  std::string head = versionLine(target) + fragment.extensions;
  std::string start, finish;
  for (const StageValue& value : fragment.inputs) {
    head += "in vec4 qv_vary_" + value.semantic + ";\n";
    start += "  " + valueName(true, value.semantic) + " = " +
             narrow("qv_vary_" + value.semantic, value.components) + ";\n";
  }
  if (depthBias) {
    // The depth is taken from gl_FragDepth only if the body text mentions it.
    std::string depth =
        fragment.body.find("gl_FragDepth") != std::string::npos ? "gl_FragDepth" : "gl_FragCoord.z";
    head += std::string("uniform vec2 ") + kDepthBiasName + ";\n";
    finish += "  float qv_depth = " + depth + ";\n";
    // The bias is x plus y times the depth slope: x = 0.001, y = 2 and a slope of 0.01 add 0.021.
    finish += std::string("  gl_FragDepth = qv_depth + ") + kDepthBiasName + ".x + " + kDepthBiasName +
              ".y * max(abs(dFdx(qv_depth)), abs(dFdy(qv_depth)));\n";
  }
  return head + fragment.body + "\nvoid main()\n{\n" + start + "  qv_main();\n" + finish + "}\n";
}

uint32_t compileGlShader(Stage stage, const std::string& text, std::string* log) {
  GLuint shader = glCreateShader(stage == Stage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
  if (!shader) {
    *log += "error: no OpenGL shader could be made\n";
    return 0;
  }
  const char* source = text.c_str();
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE, length = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  if (!ok) {
    // The buffer is at least one character; appending through c_str stops at the terminating nul.
    std::string message(length > 0 ? length : 1, '\0');
    glGetShaderInfoLog(shader, static_cast<GLsizei>(message.size()), nullptr, message.data());
    *log += message.c_str();
    *log += "\n" + text;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

uint32_t linkGlProgram(uint32_t vertexShader, const CompiledStage* vertex, uint32_t fragmentShader,
                       const CompiledStage* fragment, std::string* log) {
  GLuint program = glCreateProgram();
  if (vertexShader) glAttachShader(program, vertexShader);
  if (fragmentShader) glAttachShader(program, fragmentShader);
  if (vertex)
    for (const StageValue& value : vertex->inputs) {
      int location = attributeLocation(value.semantic);
      // Attribute locations only take effect at link time, so they are bound before glLinkProgram.
      if (location >= 0) glBindAttribLocation(program, location, ("qv_attr_" + value.semantic).c_str());
    }
  glLinkProgram(program);
  GLint ok = GL_FALSE, length = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  // Detached whether or not linking worked; the shaders themselves stay with the caller.
  if (vertexShader) glDetachShader(program, vertexShader);
  if (fragmentShader) glDetachShader(program, fragmentShader);
  if (!ok) {
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string message(length > 0 ? length : 1, '\0');
    glGetProgramInfoLog(program, static_cast<GLsizei>(message.size()), nullptr, message.data());
    *log += message.c_str();
    glDeleteProgram(program);
    return 0;
  }
  // glUniform1i acts on the current program, so this one is made current for the sampler units and
  // the previous program is restored after.
  GLint previous = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
  glUseProgram(program);
  for (const CompiledStage* stage : {vertex, fragment}) {
    if (!stage) continue;
    for (const Uniform& uniform : stage->uniforms)
      if (uniform.kind == UniformKind::Sampler && uniform.unit >= 0) {
        GLint location = glGetUniformLocation(program, samplerName(stage->stage, uniform.unit).c_str());
        if (location >= 0) glUniform1i(location, uniform.unit);
      }
  }
  glUseProgram(static_cast<GLuint>(previous));
  return program;
}

}  // namespace cgcompile
