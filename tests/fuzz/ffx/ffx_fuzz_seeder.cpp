// Writes the seed corpus of the FFX fuzz target into the folder given as the one argument.
#include <cstdio>
#include <filesystem>
#include <string>

#include "ffxwriter/byte_writer.h"
#include "fixtures/ffx_writer.h"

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
  return ok ? 0 : 1;
}
