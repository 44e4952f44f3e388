#include "glviewer/renderer/model_instance.h"

namespace glviewer {

Scene* gCurrentScene = nullptr;
ModelInstance* gCurrentInstance = nullptr;
float gFrameStep = 0.0f;

namespace {
InstanceDrawing gInstanceDrawing = nullptr;
}

void installInstanceDrawing(InstanceDrawing drawing) {
  gInstanceDrawing = drawing;
}

ModelInstance::ModelInstance(Scene* s) : SceneNode(kModelInstanceKind), scene(s) {
  // No Scene gives an instance with nothing to pose, skin or draw.
  if (!scene) return;
  ++scene->refCount;
  bones.reset(scene->bones.count());
  for (int32_t i = 0; i < bones.count(); ++i) bones[i] = scene->bones[i];
  meshSets.reset(scene->meshSets.count());
  instancePosition = scene->rootTranslation;
  instanceRotation = scene->rootRotation;
  instanceScale = scene->rootScale;
  for (int32_t i = 0; i < meshSets.count(); ++i) buildMeshSet(&meshSets[i], &scene->meshSets[i], this, scene);
}

ModelInstance::~ModelInstance() {
  deleteMeshSetArray(meshSets);
  bones.clear();
  if (scene) --scene->refCount;
  // The SceneNode part goes last: the children, then out of the parent's list.
}

void ModelInstance::draw() {
  if (gInstanceDrawing) gInstanceDrawing(this);
}

void ModelInstance::update() {
  updateInstance(this);
}

void updateInstance(ModelInstance* instance) {
  poseSkeleton(instance);
  skinMeshSets(instance);
  // What is sampled here is posed and skinned by the next update.
  if (instance->playing && gFrameStep != 0.0f) evaluateAnimation(instance);
}

void poseSkeleton(ModelInstance* instance) {
  if (!instance->poseDirty) return;
  instance->instanceMatrix = applyTransform(instance->world, instance->instancePosition,
                                            instance->instanceScale, instance->instanceRotation);
  const int32_t count = instance->bones.count();
  for (Bone& bone : instance->bones) {
    // A parent later in the array is taken as its previous pose left it.
    const bool hasParent = bone.parent >= 0 && bone.parent < count;
    const Matrix4& start = hasParent ? instance->bones[bone.parent].matrix : instance->instanceMatrix;
    bone.matrix = applyTransform(start, bone.translation, bone.scale, bone.rotation);
  }
  instance->poseDirty = false;
  instance->skinDirty = true;
}

void evaluateAnimation(ModelInstance* instance) {
  BoneAnimation* animation = instance->animation;
  if (!animation) return;
  // An animation of more bones than the model writes only the bones the instance has.
  const int32_t bones =
      animation->boneCount < instance->bones.count() ? animation->boneCount : instance->bones.count();
  const float t = instance->time;
  for (int32_t b = 0; b < bones; ++b) {
    float value[kChannelsPerBone];
    for (int k = 0; k < kChannelsPerBone; ++k) {
      AnimationChannel* channel = animation->channels[static_cast<size_t>(kChannelsPerBone * b + k)].get();
      value[k] = channel ? channel->sample(t) : 0.0f;
    }
    Bone& bone = instance->bones[b];
    bone.rotation = {value[0], value[1], value[2]};
    bone.translation = {value[3], value[4], value[5]};
    bone.scale = {value[6], value[7], value[8]};
  }
  instance->time = instance->time + gFrameStep;
  instance->poseDirty = true;
  if (animation->length <= instance->time) instance->time = 0.0f;
}

void playDefaultAnimation(ModelInstance* instance) {
  if (!instance || !instance->scene) return;
  const Array<AnimationGroup>& groups = instance->scene->groups;
  if (groups.count() < 2 || groups[1].animations.empty() || !groups[1].animations[0]) return;
  instance->time = 0.0f;
  instance->animation = groups[1].animations[0].get();
  instance->playing = true;
  evaluateAnimation(instance);
}

}  // namespace glviewer
