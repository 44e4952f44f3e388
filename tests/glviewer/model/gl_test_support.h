#pragma once
// Shared by the OpenGL edition's model tests: loading writer output through this edition, and the
// archive pieces the FFX tests damage.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/ffx_writer.h"
#include "fixtures/kh1_writer.h"
#include "formats/ffx/ffx_test_support.h"
#include "glviewer/model/ffx_reader.h"
#include "glviewer/model/kh1_reader.h"

namespace gltest {

using Bytes = std::vector<uint8_t>;
using ffxtest::CountingProgramSets;

template <class T>
void put(Bytes& b, size_t at, T v) {
  ASSERT_LE(at + sizeof v, b.size());
  std::memcpy(b.data() + at, &v, sizeof v);
}

inline std::unique_ptr<glviewer::Scene> loadFfx(const ffxw::Archive& archive, bool compressed = false) {
  return glviewer::loadFfxSceneFromMemory(ffxw::writeFfb(archive, compressed));
}

using FeatureMembers = ffxtest::Feature;

// Texel bytes as quorvane's reorder leaves them (blue, green, red, alpha) against this edition's
// (red, green, blue, alpha).
inline bool sameTexelUpToByteOrder(const uint8_t* bgra, const uint8_t* rgba) {
  return bgra[0] == rgba[2] && bgra[1] == rgba[1] && bgra[2] == rgba[0] && bgra[3] == rgba[3];
}

}  // namespace gltest
