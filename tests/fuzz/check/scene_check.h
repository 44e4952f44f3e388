#pragma once
// Checks on a Scene that quorvane's readers gave every index its renderer follows without checking:
// the skinning records' vertices and bones, the triangles' positions and normals, the draw lists'
// meshes and the texture sizes. Aborts on the first one out of range, saying which and where.
#include "formats/scene.h"

void checkSceneIndices(const Scene& scene);
