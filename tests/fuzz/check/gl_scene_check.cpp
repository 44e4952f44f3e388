/*
 * Walks an OpenGL-edition Scene and aborts at the first index its model instance would follow out
 * of range. First it checks each mesh's position and normal skinning streams against the scene's
 * bone count. Then it checks each animation's channel array against the channels that posing
 * reads. Each Where label carries the mesh set and mesh, or the group and animation numbers, so
 * the message names the record. Null animation slots are skipped.
 */
#include "check/gl_scene_check.h"

#include <algorithm>
#include <climits>

#include "check/skin_check.h"

namespace glviewer {

void checkSceneIndices(const Scene& scene) {
  using scenecheck::Where;
  const int32_t boneCount = scene.bones.count();
  for (int32_t s = 0; s < scene.meshSets.count(); ++s) {
    const SceneMeshSet& meshSet = scene.meshSets[s];
    for (int32_t m = 0; m < meshSet.meshes.count(); ++m) {
      const Mesh& mesh = meshSet.meshes[m];
      scenecheck::checkSkinStreams(mesh.singlePositions, mesh.positionGroups, mesh.weightedPositions,
                                   boneCount, {"mesh set %d mesh %d positions", s, m});
      scenecheck::checkSkinStreams(mesh.singleNormals, mesh.normalGroups, mesh.weightedNormals, boneCount,
                                   {"mesh set %d mesh %d normals", s, m});
    }
  }
  for (int32_t g = 0; g < scene.groups.count(); ++g) {
    const AnimationGroup& group = scene.groups[g];
    for (int32_t a = 0; a < group.animations.count(); ++a) {
      const BoneAnimation* animation = group.animations[a].get();
      if (!animation) continue;
      const Where where{"group %d animation %d", g, a};
      // fail does not return, so a negative count never reaches the min below; INT32_MAX as the
      // count makes the message read "outside 0 to 2147483646".
      if (animation->boneCount < 0) scenecheck::fail("bone count", animation->boneCount, INT32_MAX, where);
      // Nine channels a bone are read for every bone that both the animation and the model have.
      const int32_t posed = std::min(animation->boneCount, boneCount);
      // Only bones present in both the animation and the scene are posed: an animation of 7 bones
      // on a 5-bone scene needs channel 9*5-1 = 44 below channels.count(). The int64 product
      // cannot overflow, and zero posed bones read nothing.
      if (posed > 0)
        scenecheck::inRange(int64_t{kChannelsPerBone} * posed - 1, animation->channels.count(),
                            "last channel", where);
    }
  }
}

}  // namespace glviewer
