/*
 * Loads the feature and sample archives, each plain and gzip-compressed. It requires a scene from
 * every load, then prints the bone, mesh, texture and group counts and each group's animation
 * count.
 */
#include <gtest/gtest.h>
#include "fixtures/ffx_writer.h"
#include "formats/ffx/ffx_reader.h"
TEST(Smoke, Loads) {
  for (auto a : {ffxw::featureArchive(), ffxw::sampleArchive()}) {
    for (bool gz : {false, true}) {
      auto bytes = ffxw::writeFfb(a, gz);
      auto scene = loadFfxSceneFromMemory(bytes);
      ASSERT_TRUE(scene) << gz;
      printf("bones %d meshes %d textures %d groups %d\n", scene->bones.count(), scene->shapes[0].meshes.count(), scene->textures.count(), scene->groups.count());
      for (auto& g : scene->groups) printf("  %s %d\n", g.name, g.animations.count());
    }
  }
}
