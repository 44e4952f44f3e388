// The OpenGL edition's skinned meshes: their build on the Scene's meshes, the skinning when the
// pose changed, and their deletion.

#include "glviewer/renderer/model_instance.h"
#include "glviewer/renderer/skinning.h"
#include "viewcore/mesh_set_update.h"

namespace glviewer {

void buildMeshSet(MeshSet* meshSet, const SceneMeshSet* sceneMeshSet, ModelInstance* instance, Scene* scene) {
  // The generic builder decides which skinned meshes are made; this callback only fills each one
  // from its Mesh.
  buildMeshSetWith(meshSet, sceneMeshSet, instance, scene, [&](SkinnedMesh* skinnedMesh, const Mesh* mesh) {
    buildSkinnedMesh(skinnedMesh, mesh, scene, instance);
  });
}

void buildSkinnedMesh(SkinnedMesh* skinnedMesh, const Mesh* mesh, Scene* scene, ModelInstance* instance) {
  buildSkinnedMeshWith(skinnedMesh, mesh, scene, instance, [&](MeshPart* part, const Batch* batch) {
    buildMeshPart(part, batch, scene, skinnedMesh, instance);
  });
}

void buildMeshPart(MeshPart* part, const Batch* batch, Scene* scene, SkinnedMesh* skinnedMesh,
                   ModelInstance* instance) {
  part->source = batch;
  part->scene = scene;
  part->skinnedMesh = skinnedMesh;
  part->instance = instance;
  // Each part owns its material and streams through unique_ptr, and destroyMeshPart frees them.
  // The material holds only a raw pointer from the batch's programSet.
  part->material = std::make_unique<PartMaterial>();
  part->material->programSet = batch->programSet.get();
  part->streams = std::make_unique<VertexStreams>();
  // The streams are drawn without indices, so there are three vertices per triangle: a batch of 10
  // triangles gets buffers of 30 vertices.
  createVertexStreams(part->streams.get(), 3 * batch->triangles.count());
}

void skinMeshSets(ModelInstance* instance) {
  // An unchanged pose costs nothing. The flag is cleared only after every mesh set has been
  // updated.
  if (!instance->skinDirty) return;
  for (MeshSet& meshSet : instance->meshSets) updateMeshSet(&meshSet);
  instance->skinDirty = false;
}

void updateMeshSet(MeshSet* meshSet) {
  ::updateMeshSet(meshSet, updateSkinnedMesh);
}

void skinPositions(SkinnedMesh* skinnedMesh) {
  const Mesh* mesh = skinnedMesh->source;
  skinPositionStreams({&mesh->singlePositions, &mesh->positionGroups, &mesh->weightedPositions},
                      skinnedMesh->instance->bones.data(), skinnedMesh->skinnedPositions.data());
}

void skinNormals(SkinnedMesh* skinnedMesh) {
  // A mesh without skinned normals gets no normal skinning, and fillPartBuffers then writes
  // normals only for flat shading.
  if (skinnedMesh->skinnedNormals.empty()) return;
  const Mesh* mesh = skinnedMesh->source;
  skinNormalStreams({&mesh->singleNormals, &mesh->normalGroups, &mesh->weightedNormals},
                    skinnedMesh->instance->bones.data(), skinnedMesh->skinnedNormals.data());
  // For normals the terms' weights are not applied: the kernel's 3-column path ignores lane 3. A
  // group's normal is therefore a plain sum, and its length is not 1 until it is divided here.
  normaliseNormals(skinnedMesh->skinnedNormals.data(), skinnedMesh->skinnedNormals.count());
}

void updateSkinnedMesh(SkinnedMesh* skinnedMesh) {
  // A Mesh without positions keeps the empty box, centred on the origin.
  updateSkinnedMeshWith(skinnedMesh, skinPositions, skinNormals, fillPartBuffers);
}

MeshPart::~MeshPart() {
  destroyMeshPart(this);
}

void destroyMeshPart(MeshPart* part) {
  part->material.reset();
  // streams is null once a part has been destroyed. When deleteMeshPartArray has already run, the
  // destructor called by clear() therefore releases no buffer a second time.
  if (part->streams) {
    releaseVertexStreams(part->streams.get());
    part->streams.reset();
  }
}

void deleteMeshPartArray(Array<MeshPart>& parts) {
  // Parts are torn down from last to first before clear(), so the destructors that clear() runs
  // find no material or streams left.
  for (int32_t i = parts.count() - 1; i >= 0; --i) destroyMeshPart(&parts[i]);
  parts.clear();
}

void deleteSkinnedMeshArray(Array<SkinnedMesh>& skinnedMeshes) {
  // Each skinned mesh's parts and skinned arrays are emptied before the outer array itself is
  // cleared.
  for (int32_t i = skinnedMeshes.count() - 1; i >= 0; --i) {
    SkinnedMesh& mesh = skinnedMeshes[i];
    deleteMeshPartArray(mesh.parts);
    mesh.skinnedPositions.clear();
    mesh.skinnedNormals.clear();
  }
  skinnedMeshes.clear();
}

void deleteMeshSetArray(Array<MeshSet>& meshSets) {
  ::deleteMeshSetArray(meshSets, deleteSkinnedMeshArray);
}

}  // namespace glviewer
