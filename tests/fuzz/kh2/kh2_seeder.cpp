// Writes the Kingdom Hearts 2 fuzz corpus: writer-made models that take every branch of the reader.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ffxwriter/byte_writer.h"
#include "fixtures/kh2_writer.h"

namespace {

// The sample with small uploads, so the fuzzer spends its time in the model rather than in texels.
Kh2ModelDesc smallSample() {
  Kh2ModelDesc desc = kh2SampleModel();
  for (Kh2TextureDesc& t : desc.textures) {
    t.width = 8;
    t.height = 4;
    t.words.resize(32);
  }
  return desc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  std::vector<Kh2ModelDesc> seeds;
  seeds.push_back(smallSample());
  for (bool pax : {false, true}) {
    for (bool marker : {false, true}) {
      Kh2ModelDesc desc = smallSample();
      desc.pax = pax;
      desc.textureMarker = marker;
      seeds.push_back(desc);
    }
  }
  Kh2ModelDesc longHeader = smallSample();
  longHeader.parts[0].packets[0].headerLength = 6;
  longHeader.parts[1].packets[0].headerLength = 4;
  longHeader.parts[1].packets[0].extraFlag = 0;
  seeds.push_back(longHeader);
  Kh2ModelDesc threeTextures = smallSample();
  threeTextures.textures.push_back(threeTextures.textures[0]);
  seeds.push_back(threeTextures);
  seeds.push_back(Kh2ModelDesc{});

  for (size_t i = 0; i < seeds.size(); ++i) {
    std::string path = (std::filesystem::path(argv[1]) / ("kh2_" + std::to_string(i) + ".mdlx")).string();
    if (!writeFileBytes(path, writeKh2Model(seeds[i]))) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
