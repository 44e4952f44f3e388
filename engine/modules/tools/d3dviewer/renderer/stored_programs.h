#pragma once
// The nine Cg programs the renderer compiles at run time, each with the entry function "main".

extern const char wireFragmentSource[];
extern const char wireVertexSource[];
extern const char texturedLitSource[];
extern const char textureOnlySource[];
extern const char litSource[];
extern const char whiteSource[];
extern const char lowProfileLitSource[];
extern const char passThroughVertexSource[];
extern const char vertexLightingSource[];
