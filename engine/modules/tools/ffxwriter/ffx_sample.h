#pragma once
// Ready-made archives over the writer: the sample figure the programs open when no file is named,
// and a large archive of the same figure for the measurements of big files.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ffxwriter/ffx_writer.h"

namespace ffxw {

// The programs' built-in sample: a small textured figure skinned to five bones, standing still
// in "Field animations" and waving its arms in "Field battle animations".
Archive sampleArchive();
// The raw keys of the sample's waving animation, one a frame over its 32 frames: the arms'
// rotations about z (bones 3 and 4), the head's nod about x (bone 2) and the body's bob in y
// (bone 1, in tenths of file units).
struct SampleWave {
  std::vector<int> leftArm, rightArm, nod, bob;
};
SampleWave sampleWave();
// The sample as the bytes of a gzip-compressed ".FFB" file.
std::vector<uint8_t> sampleFfxModel();

// A model of realistic make-up whose uncompressed archive is at least minBytes long: mostly
// texture images, with a skinned mesh and keyed animations.
Archive largeArchive(size_t minBytes);

}  // namespace ffxw
