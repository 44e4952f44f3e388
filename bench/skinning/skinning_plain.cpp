// The plain C++ skinning loops once more, built with the project's normal flags, auto-vectorisation
// on: the renderer builds its copy of them without it, as the reference of the SSE kernels.
#define skinPositionsScalar skinPositionsPlain
#define skinNormalsScalar skinNormalsPlain
#define normaliseScalar normalisePlain
#include "d3dviewer/renderer/skinning_scalar.cpp"
