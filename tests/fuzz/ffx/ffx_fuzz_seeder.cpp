// Writes the seed corpus of the FFX fuzz target into the folder given as the one argument.
#include <cstdio>
#include <filesystem>
#include <string>

#include "ffxwriter/byte_writer.h"
#include "fixtures/ffx_writer.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;

// The sample figure with an image of one colour, sized so that the plain archive is about
// `bytes` long: it compresses to a few KB, as real archives whose images are mostly flat do.
ffxw::Archive paddedSample(ffxw::Archive a, size_t bytes) {
  const size_t now = ffxw::writeFfb(a, false).size();
  const size_t rows = (bytes > now + 1024 ? bytes - now - 1024 : 0) / 1024;
  a.model.images.push_back({1024, static_cast<int16_t>(rows), std::vector<uint8_t>(rows * 1024, 0)});
  return a;
}

// The sample whose first part has `slots` more position and normal slots, all at their defaults.
ffxw::Archive manySlots(int slots) {
  ffxw::Archive a = ffxw::sampleArchive();
  ffxw::Part& part = a.model.parts[0];
  part.defaultPositions.resize(part.defaultPositions.size() + static_cast<size_t>(slots));
  part.defaultNormals.resize(part.defaultNormals.size() + static_cast<size_t>(slots));
  return a;
}

// The sample's members after `count` members of `bytes` zeros named by seven digits, which the
// member search walks past.
std::vector<uint8_t> behindNumberedMembers(int count, size_t bytes) {
  const ffxw::Archive a = ffxw::sampleArchive();
  std::vector<ffxw::TarEntry> entries;
  for (int i = 0; i < count; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "%07d", i);
    entries.push_back({name, std::vector<uint8_t>(bytes, 0)});
  }
  entries.push_back({"model.ffm", ffxw::writeFfm(a.model)});
  entries.push_back({"1.ffa", ffxw::writeFfa(*a.animations[0])});
  entries.push_back({"2.ffa", ffxw::writeFfa(*a.animations[1])});
  return ffxw::gzipBytes(ffxw::writeTar(entries));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  std::string dir = argv[1];
  bool ok = true;
  auto seed = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    ok = writeFileBytes(dir + "/" + name, bytes) && ok;
  };
  ffxw::Archive feature = ffxw::featureArchive();
  seed("feature.tar", ffxw::writeFfb(feature, false));
  seed("feature.gz", ffxw::writeFfb(feature, true));
  seed("sample.tar", ffxw::writeFfb(ffxw::sampleArchive(), false));
  seed("sample.gz", ffxw::sampleFfxModel());
  // The members one at a time, so mutations reach each decoder quickly.
  ffxw::Archive modelOnly;
  modelOnly.model = feature.model;
  seed("model.tar", ffxw::writeFfb(modelOnly, false));
  for (int n = 0; n < 4; ++n) {
    if (!feature.animations[n]) continue;
    ffxw::Archive one;  // an empty model, so the animation members are what the input is about
    one.animations[n] = feature.animations[n];
    seed("animation" + std::to_string(n + 1) + ".tar", ffxw::writeFfb(one, false));
  }
  // Archives of a few KB that inflate to about 1 MiB: a part of many vertex slots, an archive of
  // exactly 1 MiB (whose zero tail is a whole MiB more) and members named by seven digits.
  seed("slots.gz", ffxw::writeFfb(paddedSample(manySlots(4000), kMiB - 4096), true));
  {
    ffxw::Archive exact = paddedSample(ffxw::sampleArchive(), kMiB);
    std::vector<uint8_t> tar = ffxw::writeFfb(exact, false);
    // The padding image is a whole number of rows; the tar's end blocks make up the rest.
    while (tar.size() < kMiB) tar.insert(tar.end(), 512, 0);
    tar.resize(kMiB);
    seed("exact.gz", ffxw::gzipBytes(tar));
  }
  seed("numbered.gz", behindNumberedMembers(1000, 512));
  // Back-reference chains long enough that their walks mark their ends.
  seed("chained.gz", ffxw::writeFfb(ffxw::chainedCorners(200), true));
  return ok ? 0 : 1;
}
