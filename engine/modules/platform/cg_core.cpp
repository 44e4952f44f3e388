// Our Cg runtime's core: contexts, programs and their parameters as checked handles, the error
// state, and the compile of a program from source or a file.
#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_set>

#include "platform/cg_internal.h"

namespace {

// One error slot for the whole process: each failure overwrites it, so only the latest unread
// error is reported, and cgGetLastErrorString clears it when read.
CGerror gLastError = CG_NO_ERROR;
// The handles that are alive, so that a stale or foreign handle is refused rather than followed.
struct LiveHandles {
  // Raw pointers of every record now alive; the is* checks in cginternal look handles up here, so
  // these sets must gain a record when it is handed out and lose it before it is freed.
  std::unordered_set<const CgContextRecord*> contexts;
  std::unordered_set<const CgProgramRecord*> programs;
  std::unordered_set<const CgParameterRecord*> parameters;
};
// Made on first use.
LiveHandles& live() {
  static LiveHandles handles;
  return handles;
}
// Serials start at 1 so that 0 is never a program's serial; the OpenGL side uses 0 for a stage
// left to fixed functions.
std::atomic<uint64_t> gNextSerial{1};

// Returns a string literal, so the pointer stays valid; CG_NO_ERROR gives the empty string, and a
// value outside the switch gives "Unknown error."
const char* errorText(CGerror error) {
  switch (error) {
    case CG_NO_ERROR:
      return "";
    case CG_COMPILER_ERROR:
      return "The compile returned an error.";
    case CG_INVALID_PARAMETER_ERROR:
      return "The parameter used is invalid.";
    case CG_INVALID_PROFILE_ERROR:
      return "The profile is not supported.";
    case CG_FILE_READ_ERROR:
      return "The file could not be read.";
    case CG_INVALID_CONTEXT_HANDLE_ERROR:
      return "Invalid context handle.";
    case CG_INVALID_PROGRAM_HANDLE_ERROR:
      return "Invalid program handle.";
    case CG_INVALID_PARAMETER_HANDLE_ERROR:
      return "Invalid parameter handle.";
    case CG_INVALID_ENUMERANT_ERROR:
      return "Invalid enumerant parameter.";
    case CG_PROGRAM_LOAD_ERROR:
      return "The program could not be loaded.";
    case CG_PROGRAM_BIND_ERROR:
      return "The program could not be bound.";
    case CG_PROGRAM_NOT_LOADED_ERROR:
      return "The program must be loaded before this operation may be used.";
    case CG_INVALID_DEVICE_ERROR:
      return "There is no device to load the program into.";
  }
  return "Unknown error.";
}

// Options our compiler takes: -DNAME[=VALUE] defines, -O levels (always optimised) and the
// profile's own options.
bool readOptions(const char** options, std::vector<std::string>* defines, std::string* log) {
  // A null list means no options, and reading stops at the first null entry. "-DFOO=1" adds
  // "FOO=1", while a bare "-D" is unknown. "-O0" to "-O3" are skipped, but "-O4" or "-O10" are
  // unknown. The first unknown option is written to the log and ends the read.
  for (const char** option = options; option && *option; ++option) {
    std::string text = *option;
    if (text.rfind("-D", 0) == 0 && text.size() > 2)
      defines->push_back(text.substr(2));
    else if (text.rfind("-O", 0) == 0 && text.size() == 3 && text[2] >= '0' && text[2] <= '3')
      continue;
    else {
      *log += "error: unknown option " + text + "\n";
      return false;
    }
  }
  return true;
}

// Drops the program's Direct3D 9 and OpenGL state and its handles, but does not free it, since the
// context's list owns it. It must run while the record is alive, because both forget calls read
// its shader serial.
void destroyProgramRecord(CgProgramRecord* program) {
  cginternal::forgetD3D9Program(program);
  cginternal::forgetGlProgram(program);
  for (const auto& parameter : program->parameters) live().parameters.erase(parameter.get());
  live().programs.erase(program);
}

}  // namespace

namespace cginternal {

void setError(CGerror error) {
  gLastError = error;
}
// The null test comes first, so a null handle is refused without a lookup.
bool isContext(CGcontext context) {
  return context && live().contexts.count(context);
}
bool isProgram(CGprogram program) {
  return program && live().programs.count(program);
}
bool isParameter(CGparameter parameter) {
  return parameter && live().parameters.count(parameter);
}

// Direct3D shader-model profiles and the GLSL profile share one vertex test; isFragmentProfile
// below mirrors it, and a profile passing neither is refused by cgCreateProgram and profileSlot.
bool isVertexProfile(CGprofile profile) {
  return profile == CG_PROFILE_VS_2_0 || profile == CG_PROFILE_VS_2_X || profile == CG_PROFILE_VS_3_0 ||
         profile == CG_PROFILE_GLSLV;
}

bool isFragmentProfile(CGprofile profile) {
  return profile == CG_PROFILE_PS_2_0 || profile == CG_PROFILE_PS_2_X || profile == CG_PROFILE_PS_3_0 ||
         profile == CG_PROFILE_GLSLF;
}

}  // namespace cginternal

CGcontext cgCreateContext() {
  auto* context = new CgContextRecord;
  live().contexts.insert(context);
  return context;
}

// Each program is unregistered first; deleting the context then frees its programs and, through
// them, their parameters.
void cgDestroyContext(CGcontext context) {
  if (!cginternal::isContext(context)) {
    cginternal::setError(CG_INVALID_CONTEXT_HANDLE_ERROR);
    return;
  }
  for (const auto& program : context->programs) destroyProgramRecord(program.get());
  live().contexts.erase(context);
  delete context;
}

// Checks run in order (context, type, source, profile), and the first that fails sets its own
// error; option and compile failures both report CG_COMPILER_ERROR, with details in the context's
// listing.
CGprogram cgCreateProgram(CGcontext context, CGenum type, const char* source, CGprofile profile,
                          const char* entry, const char** options) {
  if (!cginternal::isContext(context)) {
    cginternal::setError(CG_INVALID_CONTEXT_HANDLE_ERROR);
    return nullptr;
  }
  if (type != CG_SOURCE) {
    cginternal::setError(CG_INVALID_ENUMERANT_ERROR);
    return nullptr;
  }
  if (!source) {
    cginternal::setError(CG_INVALID_PARAMETER_ERROR);
    return nullptr;
  }
  bool vertex = cginternal::isVertexProfile(profile);
  if (!vertex && !cginternal::isFragmentProfile(profile)) {
    cginternal::setError(CG_INVALID_PROFILE_ERROR);
    return nullptr;
  }
  // Cleared on every call, so the listing holds only this attempt's messages, whether from option
  // reading or the compiler.
  context->listing.clear();
  std::vector<std::string> defines;
  std::unique_ptr<cgcompile::CompiledStage> compiled;
  // The compiler runs only when every option was read; otherwise compiled stays null and the call
  // fails.
  if (readOptions(options, &defines, &context->listing))
    compiled = cgcompile::compile(source, vertex ? cgcompile::Stage::Vertex : cgcompile::Stage::Fragment,
                                  entry ? entry : "main", defines, &context->listing);
  if (!compiled) {
    cginternal::setError(CG_COMPILER_ERROR);
    return nullptr;
  }
  auto program = std::make_unique<CgProgramRecord>();
  program->context = context;
  program->profile = profile;
  program->shader = std::make_shared<cgcompile::ShaderProgram>();
  // Four floats per uniform vector, all zero at first: a stage with 3 uniform vectors gets 12
  // floats.
  program->shader->values.assign(static_cast<size_t>(compiled->uniformVectors) * 4, 0.0f);
  program->shader->serial = gNextSerial++;
  // Each uniform becomes a parameter holding its own copy of the layout, and back-pointing to the
  // program record that owns it.
  for (const cgcompile::Uniform& uniform : compiled->uniforms) {
    auto parameter = std::make_unique<CgParameterRecord>();
    parameter->program = program.get();
    parameter->uniform = uniform;
    live().parameters.insert(parameter.get());
    program->parameters.push_back(std::move(parameter));
  }
  // Moved only after the loop, because the loop reads compiled->uniforms.
  program->shader->compiled = std::move(compiled);
  CGprogram handle = program.get();
  live().programs.insert(handle);
  context->programs.push_back(std::move(program));
  return handle;
}

// The file is read whole in binary mode, and everything else is checked by cgCreateProgram. The
// string from text.str() lives until the end of the return statement, so its c_str stays valid for
// the call.
CGprogram cgCreateProgramFromFile(CGcontext context, CGenum type, const char* fileName, CGprofile profile,
                                  const char* entry, const char** options) {
  if (!cginternal::isContext(context)) {
    cginternal::setError(CG_INVALID_CONTEXT_HANDLE_ERROR);
    return nullptr;
  }
  std::ifstream file(fileName ? fileName : "", std::ios::binary);
  std::ostringstream text;
  // A null name, a file that cannot be opened or a failed read all give CG_FILE_READ_ERROR.
  if (!fileName || !file || !(text << file.rdbuf())) {
    cginternal::setError(CG_FILE_READ_ERROR);
    return nullptr;
  }
  return cgCreateProgram(context, type, text.str().c_str(), profile, entry, options);
}

void cgDestroyProgram(CGprogram program) {
  if (!cginternal::isProgram(program)) {
    cginternal::setError(CG_INVALID_PROGRAM_HANDLE_ERROR);
    return;
  }
  // Unregistered first, while the record still exists; erasing it from the context's list then
  // frees it, and the handle is stale afterwards.
  destroyProgramRecord(program);
  auto& programs = program->context->programs;
  programs.erase(
      std::find_if(programs.begin(), programs.end(), [&](const auto& p) { return p.get() == program; }));
}

// A null or unknown name returns null without setting an error.
CGparameter cgGetNamedParameter(CGprogram program, const char* name) {
  if (!cginternal::isProgram(program)) {
    cginternal::setError(CG_INVALID_PROGRAM_HANDLE_ERROR);
    return nullptr;
  }
  for (const auto& parameter : program->parameters)
    if (name && parameter->uniform.name == name) return parameter.get();
  return nullptr;
}

namespace {

// Vector-only writes: writeUniform refuses a matrix or sampler, and the failure is only recorded
// in the error state.
void setVector(CGparameter parameter, const float* values, int count) {
  if (!cginternal::isParameter(parameter)) {
    cginternal::setError(CG_INVALID_PARAMETER_HANDLE_ERROR);
    return;
  }
  if (!cgcompile::writeUniform(parameter->uniform, &parameter->program->shader->values, values, count, false,
                               false))
    cginternal::setError(CG_INVALID_PARAMETER_ERROR);
}

}  // namespace

void cgSetParameter1f(CGparameter parameter, float value) {
  setVector(parameter, &value, 1);
}
void cgSetParameter3fv(CGparameter parameter, const float* values) {
  setVector(parameter, values, 3);
}

const char* cgGetLastErrorString(CGerror* error) {
  CGerror last = gLastError;
  gLastError = CG_NO_ERROR;
  if (error) *error = last;
  return errorText(last);
}

// An invalid context yields "" without setting an error; the pointer is valid until the listing
// next changes.
const char* cgGetLastListing(CGcontext context) {
  if (!cginternal::isContext(context)) return "";
  return context->listing.c_str();
}
