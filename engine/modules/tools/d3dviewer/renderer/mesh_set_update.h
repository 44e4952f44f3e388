#pragma once
// The box and centre of skinned meshes and of the mesh set around them. Free of any device, so
// that both viewers build their mesh-set update from it.

#include <cstdint>

#include "formats/math.h"

constexpr float kBoundsStart = 1000000.0f;

// A box that contains nothing: any point replaces both corners.
inline void startBounds(float boundsMin[3], float boundsMax[3]) {
  for (int a = 0; a < 3; ++a) {
    boundsMin[a] = kBoundsStart;
    boundsMax[a] = -kBoundsStart;
  }
}

inline void boundsOfPoints(const Vec4* points, int32_t count, float boundsMin[3], float boundsMax[3]) {
  startBounds(boundsMin, boundsMax);
  for (int32_t i = 0; i < count; ++i) {
    const float p[3] = {points[i].x, points[i].y, points[i].z};
    for (int a = 0; a < 3; ++a) {
      if (p[a] < boundsMin[a]) boundsMin[a] = p[a];
      if (p[a] > boundsMax[a]) boundsMax[a] = p[a];
    }
  }
}

inline void centreOfBounds(const float boundsMin[3], const float boundsMax[3], float centre[3]) {
  for (int a = 0; a < 3; ++a) centre[a] = (boundsMin[a] + boundsMax[a]) * 0.5f;
}

// Skins every mesh of the set through the edition's updateSkinnedMesh, then boxes the set around
// the meshes' boxes. A mesh with no positions keeps its empty box and changes nothing.
template <class MeshSetT>
void updateMeshSetOf(MeshSetT* meshSet) {
  const int32_t count = meshSet->skinnedMeshes.count();
  for (int32_t i = 0; i < count; ++i) updateSkinnedMesh(&meshSet->skinnedMeshes[i]);
  startBounds(meshSet->boundsMin, meshSet->boundsMax);
  for (int32_t i = 0; i < count; ++i) {
    const auto& mesh = meshSet->skinnedMeshes[i];
    for (int a = 0; a < 3; ++a) {
      if (mesh.boundsMin[a] < meshSet->boundsMin[a]) meshSet->boundsMin[a] = mesh.boundsMin[a];
      if (mesh.boundsMax[a] > meshSet->boundsMax[a]) meshSet->boundsMax[a] = mesh.boundsMax[a];
    }
  }
  centreOfBounds(meshSet->boundsMin, meshSet->boundsMax, meshSet->centre);
}
