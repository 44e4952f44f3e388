/*
 * Checks a Scene in a fixed order and stops at the first failure through scenecheck::fail. Texture
 * sizes come first. Then, for each shape, each mesh's skinning streams are checked, followed by
 * every batch's triangle indices. Each shape's draw lists are checked last. Triangle position
 * indices are bounded by the mesh's skinned vertex count, the singles plus the influence groups.
 */
#include "check/scene_check.h"

#include <climits>

#include "check/skin_check.h"

using scenecheck::checkSkinStreams;
using scenecheck::fail;
using scenecheck::inRange;
using scenecheck::Where;

void checkSceneIndices(const Scene& scene) {
  for (int32_t t = 0; t < scene.textures.count(); ++t) {
    const Texture& texture = scene.textures[t];
    const Where where{"texture %d", t};
    // Negative sizes must fail here, before the product, or two negatives would multiply into a
    // positive texel count that could pass.
    if (texture.width < 0) fail("width", texture.width, INT32_MAX, where);
    if (texture.height < 0) fail("height", texture.height, INT32_MAX, where);
    // The upload copies width x height texels of four bytes.
    const int64_t texels = int64_t{texture.width} * texture.height;
    // An 8x4 texture needs 128 bytes, so byte 127 must be below pixels.count(); a zero-area
    // texture uploads nothing and is not checked.
    if (texels > 0) inRange(4 * texels - 1, texture.pixels.count(), "last texel byte", where);
  }
  const int32_t boneCount = scene.bones.count();
  for (int32_t s = 0; s < scene.shapes.count(); ++s) {
    const Shape& shape = scene.shapes[s];
    for (int32_t m = 0; m < shape.meshes.count(); ++m) {
      const Mesh& mesh = shape.meshes[m];
      checkSkinStreams(mesh.singlePositions, mesh.positionGroups, mesh.weightedPositions, boneCount,
                       {"shape %d mesh %d positions", s, m});
      checkSkinStreams(mesh.singleNormals, mesh.normalGroups, mesh.weightedNormals, boneCount,
                       {"shape %d mesh %d normals", s, m});
      // Each single and each influence group yields one vertex, so 5 singles and 3 groups allow
      // position indices 0 to 7.
      const int32_t positions = mesh.singlePositions.count() + mesh.positionGroups.count();
      const int32_t normals = mesh.singleNormals.count() + mesh.normalGroups.count();
      for (int32_t b = 0; b < mesh.batches.count(); ++b) {
        const Array<Triangle>& triangles = mesh.batches[b].triangles;
        for (int32_t i = 0; i < triangles.count(); ++i) {
          const Where where{"shape %d mesh %d batch %d triangle %d", s, m, b, i};
          for (int c = 0; c < 3; ++c) {
            inRange(triangles[i].positions[c], positions, "triangle's position", where);
            // A mesh without normals never has them looked up.
            if (normals > 0) inRange(triangles[i].normals[c], normals, "triangle's normal", where);
          }
        }
      }
    }
    // Draw-list entries index this shape's own meshes, not meshes across the scene.
    for (int32_t d = 0; d < shape.drawLists.count(); ++d)
      for (int32_t index : shape.drawLists[d].meshIndices)
        inRange(index, shape.meshes.count(), "draw list's mesh", {"shape %d draw list %d", s, d});
  }
}
