#pragma once
// Our Cg runtime core: Cg programs compiled from text or files (glslang's HLSL front end, then
// SPIRV-Cross to GLSL 3.30), their uniforms by name, and the error state. One context per
// process, on one thread.

#include <cstdint>

struct CgContextRecord;
struct CgProgramRecord;
struct CgParameterRecord;
using CGcontext = CgContextRecord*;
using CGprogram = CgProgramRecord*;
using CGparameter = CgParameterRecord*;

using CGbool = int32_t;
constexpr CGbool CG_FALSE = 0;
constexpr CGbool CG_TRUE = 1;

enum CGenum : int32_t {
  CG_SOURCE = 4112,
};

enum CGprofile : int32_t {
  CG_PROFILE_UNKNOWN = 6145,
  CG_PROFILE_VS_2_0 = 6160,
  CG_PROFILE_VS_2_X = 6161,
  CG_PROFILE_PS_2_0 = 6162,
  CG_PROFILE_PS_2_X = 6163,
  CG_PROFILE_VS_3_0 = 6164,
  CG_PROFILE_PS_3_0 = 6165,
  CG_PROFILE_GLSLV = 7007,
  CG_PROFILE_GLSLF = 7008,
};

enum CGerror : int32_t {
  CG_NO_ERROR = 0,
  CG_COMPILER_ERROR = 1,
  CG_INVALID_PARAMETER_ERROR = 2,
  CG_INVALID_PROFILE_ERROR = 3,
  CG_FILE_READ_ERROR = 4,
  CG_INVALID_CONTEXT_HANDLE_ERROR = 5,
  CG_INVALID_PROGRAM_HANDLE_ERROR = 6,
  CG_INVALID_PARAMETER_HANDLE_ERROR = 7,
  CG_INVALID_ENUMERANT_ERROR = 8,
  CG_PROGRAM_LOAD_ERROR = 9,
  CG_PROGRAM_BIND_ERROR = 10,
  CG_PROGRAM_NOT_LOADED_ERROR = 11,
  CG_INVALID_DEVICE_ERROR = 12,
};

// Null only when the compiler cannot start.
CGcontext cgCreateContext();
// Destroys every program still in the context.
void cgDestroyContext(CGcontext context);

// type CG_SOURCE; entry the entry function; options a null-ended list of option texts (or null).
// A failed compile returns null and sets CG_COMPILER_ERROR with the compiler's log as the listing.
CGprogram cgCreateProgram(CGcontext context, CGenum type, const char* source, CGprofile profile,
                          const char* entry, const char** options);
// The same with the source read from a file; an unreadable file sets CG_FILE_READ_ERROR.
CGprogram cgCreateProgramFromFile(CGcontext context, CGenum type, const char* fileName, CGprofile profile,
                                  const char* entry, const char** options);
void cgDestroyProgram(CGprogram program);

// A uniform of the program by name; null, with no error, when the program has none.
CGparameter cgGetNamedParameter(CGprogram program, const char* name);
void cgSetParameter1f(CGparameter parameter, float value);
void cgSetParameter3fv(CGparameter parameter, const float* values);

// The last error's text and code (CG_NO_ERROR and "" when none), clearing the error.
const char* cgGetLastErrorString(CGerror* error);
// The log of the context's last compile ("" when there is none).
const char* cgGetLastListing(CGcontext context);
