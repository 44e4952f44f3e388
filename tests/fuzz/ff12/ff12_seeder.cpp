// Writes the fuzz corpus seeds: fixture models that between them take every branch of the reader.
#include <cstdio>
#include <filesystem>
#include <string>

#include "fixtures/ff12_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  const std::string dir = argv[1];

  Ff12FixtureModel sample = ff12SampleModel();
  Ff12FixtureModel minimal = ff12MinimalModel();
  Ff12FixtureModel grey = ff12MinimalModel();
  auto& record = grey.levels[0].parts[0].objects[0].meshRecords[0];
  record.colourKind = 'b';
  record.alphaBlock = true;
  grey.levels[0].parts[0].mirrored = true;
  // A small texture keeps the sample quick to run while still reaching the GS conversion.
  Ff12FixtureModel textured = ff12SampleModel();
  textured.textures.resize(1);
  textured.palettes.resize(3);
  textured.pairLists = {{{{0, 2}}, {{0, 0}}, {{0, 1}}}};

  const std::pair<const char*, const Ff12FixtureModel*> seeds[] = {
      {"sample", &sample}, {"minimal", &minimal}, {"grey", &grey}, {"textured", &textured}};
  for (const auto& [name, model] : seeds) {
    if (!writeFileBytes(dir + "/" + name + ".raw", writeFf12Model(*model))) {
      std::fprintf(stderr, "cannot write seed %s\n", name);
      return 1;
    }
  }
  return 0;
}
