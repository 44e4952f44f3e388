// Writes the Kingdom Hearts fuzz corpus into the folder given as the one argument.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ffxwriter/byte_writer.h"
#include "fixtures/kh1_writer.h"

namespace fx = kh1fixture;

// A wrong argument count prints usage and exits with 2, without writing anything.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);

  // Seeds are the whole sample, an empty model, one model per entry and a texture-only model.
  std::vector<std::pair<std::string, fx::Model>> seeds;
  const fx::Model sample = fx::sampleModel();
  seeds.emplace_back("sample", sample);
  seeds.emplace_back("empty", fx::Model{});
  for (size_t e = 0; e < sample.entries.size(); ++e) {
    // Each one-entry model keeps the sample's full skeleton, so mutations of that seed stay within
    // that entry's decoding.
    fx::Model one;
    one.bones = sample.bones;
    one.entries = {sample.entries[e]};
    seeds.emplace_back("entry" + std::to_string(e), one);
  }
  fx::Model textures;
  textures.textures = sample.textures;
  seeds.emplace_back("textures", textures);

  for (const auto& [name, model] : seeds) {
    // Stops at the first write that fails and exits with 1, leaving any seeds already written.
    if (!writeFileBytes((dir / (name + ".mdls")).string(), fx::writeMdls(model))) {
      std::fprintf(stderr, "cannot write %s\n", name.c_str());
      return 1;
    }
  }
  return 0;
}
