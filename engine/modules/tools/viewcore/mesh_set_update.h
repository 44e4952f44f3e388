#pragma once
// The mesh-set build, update and deletion, shared by both viewers: each edition's records and its
// own per-mesh steps are passed in, so nothing here knows either viewer.

#include <cstdint>

constexpr float kBoundsStart = 1000000.0f;

// One axis of a box corner or centre as a viewer holds it: three floats, or a vector with x, y, z.
template <class V>
decltype(auto) boxAxis(V& v, int a) {
  if constexpr (requires { v[0]; })
    return (v[a]);
  else
    return (a == 0 ? v.x : a == 1 ? v.y : v.z);
}

// A box that contains nothing: any point replaces both corners.
template <class Box>
void startBounds(Box& boundsMin, Box& boundsMax) {
  for (int a = 0; a < 3; ++a) {
    boxAxis(boundsMin, a) = kBoundsStart;
    boxAxis(boundsMax, a) = -kBoundsStart;
  }
}

// The box of `count` points (anything with x, y and z); no points keep the empty box.
template <class Point, class Box>
void boundsOfPoints(const Point* points, int32_t count, Box& boundsMin, Box& boundsMax) {
  startBounds(boundsMin, boundsMax);
  for (int32_t i = 0; i < count; ++i) {
    const float p[3] = {points[i].x, points[i].y, points[i].z};
    for (int a = 0; a < 3; ++a) {
      if (p[a] < boxAxis(boundsMin, a)) boxAxis(boundsMin, a) = p[a];
      if (p[a] > boxAxis(boundsMax, a)) boxAxis(boundsMax, a) = p[a];
    }
  }
}

template <class Box, class Centre>
void centreOfBounds(const Box& boundsMin, const Box& boundsMax, Centre& centre) {
  for (int a = 0; a < 3; ++a) boxAxis(centre, a) = (boxAxis(boundsMin, a) + boxAxis(boundsMax, a)) * 0.5f;
}

// Sets a mesh set up on its source (a Shape, a mesh set of the Scene): its references, then one
// skinned mesh a Mesh of the source, each made by the edition's `buildSkinnedMesh`(skinned, mesh).
template <class MeshSetT, class Source, class InstanceT, class SceneT, class BuildSkinnedMesh>
void buildMeshSetWith(MeshSetT* meshSet, const Source* source, InstanceT* instance, SceneT* scene,
                      BuildSkinnedMesh&& buildSkinnedMesh) {
  meshSet->instance = instance;
  meshSet->scene = scene;
  meshSet->source = source;
  meshSet->skinnedMeshes.reset(source->meshes.count());
  for (int32_t i = 0; i < source->meshes.count(); ++i)
    buildSkinnedMesh(&meshSet->skinnedMeshes[i], &source->meshes[i]);
}

// Sets a skinned mesh up on its Mesh: its references, room for one skinned position a single
// position or position group and one skinned normal a single normal or normal group (none for a
// Mesh without normal values), then one part a Batch, each made by the edition's
// `buildMeshPart`(part, batch).
template <class SkinnedMeshT, class MeshT, class SceneT, class InstanceT, class BuildMeshPart>
void buildSkinnedMeshWith(SkinnedMeshT* skinnedMesh, const MeshT* mesh, SceneT* scene, InstanceT* instance,
                          BuildMeshPart&& buildMeshPart) {
  skinnedMesh->instance = instance;
  skinnedMesh->scene = scene;
  skinnedMesh->source = mesh;
  skinnedMesh->skinnedPositions.reset(mesh->singlePositions.count() + mesh->positionGroups.count());
  skinnedMesh->skinnedNormals.reset(mesh->singleNormals.count() + mesh->normalGroups.count());
  skinnedMesh->parts.reset(mesh->batches.count());
  for (int32_t i = 0; i < mesh->batches.count(); ++i)
    buildMeshPart(&skinnedMesh->parts[i], &mesh->batches[i]);
}

// Updates one skinned mesh: its positions and normals by the edition's skinning steps, the box of
// its positions and its centre, then each of its parts' buffers by the edition's fill.
template <class SkinnedMeshT, class SkinPositions, class SkinNormals, class FillPartBuffers>
void updateSkinnedMeshWith(SkinnedMeshT* mesh, SkinPositions&& skinPositions, SkinNormals&& skinNormals,
                           FillPartBuffers&& fillPartBuffers) {
  skinPositions(mesh);
  skinNormals(mesh);
  boundsOfPoints(mesh->skinnedPositions.data(), mesh->skinnedPositions.count(), mesh->boundsMin,
                 mesh->boundsMax);
  centreOfBounds(mesh->boundsMin, mesh->boundsMax, mesh->centre);
  for (auto& part : mesh->parts) fillPartBuffers(&part);
}

// Updates every skinned mesh of the set with the edition's updateSkinnedMesh, then boxes the set
// around the meshes' boxes. A mesh with no positions keeps its empty box and changes nothing.
template <class MeshSetT, class UpdateSkinnedMesh>
void updateMeshSet(MeshSetT* meshSet, UpdateSkinnedMesh&& updateSkinnedMesh) {
  const int32_t count = meshSet->skinnedMeshes.count();
  for (int32_t i = 0; i < count; ++i) updateSkinnedMesh(&meshSet->skinnedMeshes[i]);
  startBounds(meshSet->boundsMin, meshSet->boundsMax);
  for (int32_t i = 0; i < count; ++i) {
    const auto& mesh = meshSet->skinnedMeshes[i];
    for (int a = 0; a < 3; ++a) {
      if (boxAxis(mesh.boundsMin, a) < boxAxis(meshSet->boundsMin, a))
        boxAxis(meshSet->boundsMin, a) = boxAxis(mesh.boundsMin, a);
      if (boxAxis(mesh.boundsMax, a) > boxAxis(meshSet->boundsMax, a))
        boxAxis(meshSet->boundsMax, a) = boxAxis(mesh.boundsMax, a);
    }
  }
  centreOfBounds(meshSet->boundsMin, meshSet->boundsMax, meshSet->centre);
}

// Each mesh set from the last to the first gives its skinned meshes to the edition's
// deleteSkinnedMeshArray; then the array is freed.
template <class MeshSetArray, class DeleteSkinnedMeshArray>
void deleteMeshSetArray(MeshSetArray& meshSets, DeleteSkinnedMeshArray&& deleteSkinnedMeshArray) {
  for (int32_t i = meshSets.count() - 1; i >= 0; --i) deleteSkinnedMeshArray(meshSets[i].skinnedMeshes);
  meshSets.clear();
}
