#include "d3dviewer/renderer/model_instance.h"

#include <algorithm>
#include <cstring>

#include "d3dviewer/renderer/device.h"
#include "d3dviewer/renderer/program_sets.h"
#include "d3dviewer/renderer/skinning.h"
#include "viewcore/mesh_set_update.h"

float gFrameStep = 0.0f;

MeshPart::MeshPart() = default;
MeshPart::~MeshPart() {
  destroyMeshPart(this);
}
SkinnedMesh::~SkinnedMesh() {
  // Parts first, last to first (the array deletes from its end), then the skinned arrays.
  parts.clear();
  skinnedPositions.clear();
  skinnedNormals.clear();
}
MeshSet::~MeshSet() {
  skinnedMeshes.clear();
}

ModelInstance::ModelInstance(Scene* s) : SceneNode(kModelInstanceKind), scene(s) {
  retainScene(scene);
  bones.reset(scene->bones.count());
  if (!scene->bones.empty())
    std::memcpy(bones.data(), scene->bones.data(), scene->bones.size() * sizeof(Bone));
  meshSets.reset(scene->shapes.count());
  rootTranslation = scene->rootTranslation;
  rootRotation = scene->rootRotation;
  rootScale = scene->rootScale;
  for (int32_t i = 0; i < scene->shapes.count(); ++i)
    buildMeshSet(&scene->shapes[i], this, &meshSets[i], scene);
}

ModelInstance::~ModelInstance() {
  deleteMeshSetArray(meshSets);
  bones.clear();
  // The device holds the texture drawn last; it lets go of it here, so that the Scene's textures
  // go with the Scene rather than one of them with the next model's.
  if (gDevice) gDevice->SetTexture(0, nullptr);
  releaseScene(scene);
  // The SceneNode part goes last: children, then out of the parent's list.
}

void ModelInstance::draw() {
  drawInstance(this);
}
void ModelInstance::update() {
  updateInstance(this);
}

void buildMeshSet(const Shape* shape, ModelInstance* instance, MeshSet* meshSet, Scene* scene) {
  buildMeshSetWith(meshSet, shape, instance, scene, [&](SkinnedMesh* skinnedMesh, const Mesh* mesh) {
    buildSkinnedMesh(mesh, skinnedMesh, scene, instance);
  });
}

void buildSkinnedMesh(const Mesh* mesh, SkinnedMesh* skinnedMesh, Scene* scene, ModelInstance* instance) {
  buildSkinnedMeshWith(skinnedMesh, mesh, scene, instance, [&](MeshPart* part, const Batch* batch) {
    buildMeshPart(batch, part, scene, skinnedMesh, instance);
  });
}

void buildMeshPart(const Batch* batch, MeshPart* part, Scene* scene, SkinnedMesh* skinnedMesh,
                   ModelInstance* instance) {
  part->instance = instance;
  part->skinnedMesh = skinnedMesh;
  part->scene = scene;
  part->source = batch;
  part->materials.reset(batch->slots.count());
  for (int32_t s = 0; s < batch->slots.count(); ++s) {
    if (ProgramSetBase* programSet = batch->slots[s].programSet.get()) {
      part->materials[s] = std::make_unique<PartMaterial>();
      part->materials[s]->programSet = programSet;
    }
  }
  part->streams = createVertexStreams(3 * batch->triangles.count());
}

void setAnimation(ModelInstance* instance, int32_t group, int32_t index) {
  Scene* scene = instance->scene;
  if (group < 0 || index < 0 || group >= scene->groups.count()) return;
  AnimationGroup& entries = scene->groups[group];
  if (index >= entries.animations.count() || !entries.animations[index]) return;
  instance->animation = entries.animations[index].get();
  instance->animation->reset(*instance);
  instance->playing = true;
  stepAnimation(instance);
}

void stepAnimation(ModelInstance* instance) {
  instance->poseDirty = true;
  instance->animation->advance(gFrameStep);
  instance->animation->apply(*instance);
}

void updateInstance(ModelInstance* instance) {
  poseSkeleton(instance);
  skinMeshSets(instance);
  // What is applied here is posed, skinned and drawn by the next paint.
  if (instance->playing && gFrameStep != 0.0f) {
    instance->poseDirty = true;
    instance->animation->advance(gFrameStep);
    instance->animation->apply(*instance);
  }
  Scene* scene = instance->scene;
  if (!scene->texturesUploaded) {
    uploadTextures(scene);
    scene->texturesUploaded = true;
  }
}

void poseSkeleton(ModelInstance* instance) {
  if (!instance->poseDirty) return;
  Matrix4& im = instance->instanceMatrix;
  im = instance->world;
  Matrix4 factor;
  matrixTranslation(&factor, &instance->rootTranslation);
  matrixMultiply(&im, &factor);
  matrixScale(&factor, &instance->rootScale);
  matrixMultiply(&im, &factor);
  quatToMatrix(&factor, &instance->rootRotation);
  matrixMultiply(&im, &factor);
  const int32_t boneCount = instance->bones.count();
  for (Bone& bone : instance->bones) {
    // A parent precedes its children, so its matrix is already this pass's. Not every reader
    // checks the parent against the skeleton: one outside it is taken as no parent.
    const bool hasParent = bone.parent >= 0 && bone.parent < boneCount;
    Matrix4 m = hasParent ? instance->bones[bone.parent].matrix : im;
    matrixTranslation(&factor, &bone.translation);
    matrixMultiply(&m, &factor);
    matrixScale(&factor, &bone.scale);
    matrixMultiply(&m, &factor);
    quatToMatrix(&factor, &bone.rotation);
    matrixMultiply(&m, &factor);
    bone.matrix = m;
  }
  instance->skinDirty = true;
  instance->poseDirty = false;
}

void skinMeshSets(ModelInstance* instance) {
  if (!instance->skinDirty) return;
  for (MeshSet& meshSet : instance->meshSets) updateMeshSet(&meshSet);
  instance->skinDirty = false;
}

void updateMeshSet(MeshSet* meshSet) {
  updateMeshSet(meshSet, updateSkinnedMesh);
}

void skinPositions(SkinnedMesh* skinnedMesh) {
  const Mesh* mesh = skinnedMesh->source;
  const SkinInput in = {&mesh->singlePositions, &mesh->positionGroups, &mesh->weightedPositions};
  skinPositionsSse(in, skinnedMesh->instance->bones.data(), skinnedMesh->skinnedPositions.data());
}

void skinNormals(SkinnedMesh* skinnedMesh) {
  const Mesh* mesh = skinnedMesh->source;
  const SkinInput in = {&mesh->singleNormals, &mesh->normalGroups, &mesh->weightedNormals};
  skinNormalsSse(in, skinnedMesh->instance->bones.data(), skinnedMesh->skinnedNormals.data());
  normaliseSse(skinnedMesh->skinnedNormals.data(), skinnedMesh->skinnedNormals.count());
}

void updateSkinnedMesh(SkinnedMesh* skinnedMesh) {
  updateSkinnedMeshWith(skinnedMesh, skinPositions, skinNormals, fillPartBuffers);
}

namespace {

// Locks the whole buffer and hands its bytes to write; a buffer that was not made or does not lock
// is left alone.
template <class Write>
void fillBuffer(IDirect3DVertexBuffer9* buffer, Write write) {
  if (!buffer) return;
  void* data = nullptr;
  if (buffer->Lock(0, 0, &data, 0) != D3D_OK || !data) return;
  write(static_cast<uint8_t*>(data));
  buffer->Unlock();
}

}  // namespace

void fillPartBuffers(MeshPart* part) {
  const Array<Triangle>& triangles = part->source->triangles;
  const SkinnedMesh* mesh = part->skinnedMesh;
  VertexStreams* streams = part->streams.get();
  fillBuffer(streams->buffers[0].get(), [&](uint8_t* out) {
    for (const Triangle& t : triangles) {
      for (int c = 0; c < 3; ++c, out += sizeof(Vec4)) {
        std::memcpy(out, &mesh->skinnedPositions[t.positions[c]], sizeof(Vec4));
      }
    }
  });
  fillBuffer(streams->buffers[1].get(), [&](uint8_t* out) {
    for (const Triangle& t : triangles) {
      for (int c = 0; c < 3; ++c, out += 8) {
        std::memcpy(out, &t.u[c], 4);
        std::memcpy(out + 4, &t.v[c], 4);
      }
    }
  });
  // Flat shading keeps the normals last written; a mesh without normals never writes them.
  const bool writeNormals = !(part->instance->drawFlags & kDrawFlat) && !mesh->skinnedNormals.empty();
  fillBuffer(streams->buffers[2].get(), [&](uint8_t* out) {
    if (!writeNormals) return;
    for (const Triangle& t : triangles) {
      for (int c = 0; c < 3; ++c, out += sizeof(Vec4)) {
        std::memcpy(out, &mesh->skinnedNormals[t.normals[c]], sizeof(Vec4));
      }
    }
  });
  fillBuffer(streams->buffers[3].get(), [&](uint8_t* out) {
    for (const Triangle& t : triangles) {
      for (int c = 0; c < 3; ++c, out += 4) std::memcpy(out, t.colours[c], 4);
    }
  });
}

namespace {
// Level 0 is locked a band of rows at a time: a lock block of a whole large texture, alive beside
// the device's own copy of it, would count that texture twice at the peak of an open.
constexpr size_t kUploadBandBytes = size_t{1} << 20;
}  // namespace

void uploadTextures(Scene* scene) {
  scene->deviceTextures.reset(scene->textures.count());
  if (!gDevice) return;
  for (int32_t i = 0; i < scene->textures.count(); ++i) {
    const Texture& texture = scene->textures[i];
    DeviceRef<IDirect3DTexture9> made;
    gDevice->CreateTexture(static_cast<uint32_t>(texture.width), static_cast<uint32_t>(texture.height), 0, 0,
                           D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, made.put(), nullptr);
    if (!made) continue;
    const size_t rowBytes = static_cast<size_t>(texture.width) * 4;
    const auto bandRows =
        static_cast<int32_t>(std::max<size_t>(1, kUploadBandBytes / std::max<size_t>(rowBytes, 1)));
    for (int32_t top = 0; top < texture.height; top += bandRows) {
      const int32_t rows = std::min(bandRows, texture.height - top);
      // A texture that fits in one band is locked whole.
      const D3DRECT band = {0, top, texture.width, top + rows};
      D3DLOCKED_RECT locked = {};
      if (made->LockRect(0, &locked, rows == texture.height ? nullptr : &band, 0) != D3D_OK || !locked.pBits)
        break;
      auto* out = static_cast<uint8_t*>(locked.pBits);
      for (int32_t row = 0; row < rows; ++row) {
        std::memcpy(out + static_cast<ptrdiff_t>(locked.Pitch) * row,
                    texture.pixels.data() + rowBytes * static_cast<size_t>(top + row), rowBytes);
      }
      made->UnlockRect(0);
    }
    scene->deviceTextures[i] = std::make_unique<D3dDeviceTexture>(std::move(made));
  }
}

void deleteMeshSetArray(Array<MeshSet>& meshSets) {
  deleteMeshSetArray(meshSets, deleteSkinnedMeshArray);
}

void deleteSkinnedMeshArray(Array<SkinnedMesh>& skinnedMeshes) {
  for (int32_t i = skinnedMeshes.count() - 1; i >= 0; --i) {
    SkinnedMesh& mesh = skinnedMeshes[i];
    for (int32_t p = mesh.parts.count() - 1; p >= 0; --p) destroyMeshPart(&mesh.parts[p]);
    mesh.parts.clear();
    mesh.skinnedPositions.clear();
    mesh.skinnedNormals.clear();
  }
  skinnedMeshes.clear();
}

void destroyMeshPart(MeshPart* part) {
  part->materials.clear();
  if (part->streams) {
    releaseVertexStreams(part->streams.get());
    part->streams.reset();
  }
}
