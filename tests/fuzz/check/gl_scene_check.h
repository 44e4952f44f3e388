#pragma once
// Checks on a Scene that quorvane-gl's readers gave every index its model instance follows without
// checking: the skinning records' vertices and bones and the channels of each animation's bones.
// (Its renderer checks the triangles' indices, the texture indices and sizes itself.) Aborts on
// the first one out of range, saying which and where.
#include "glviewer/model/scene.h"

namespace glviewer {
void checkSceneIndices(const Scene& scene);
}
