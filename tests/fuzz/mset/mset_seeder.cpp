// Writes the ".mset" fuzz corpus: writer-made files with named and unnamed motion blocks, several
// pieces, an empty table and a motion with its own words.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ffxwriter/byte_writer.h"
#include "fixtures/kh1_mset_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  std::vector<std::vector<uint8_t>> seeds;
  seeds.push_back(writeMset({}));
  MsetDesc unnamed;
  unnamed.named = false;
  unnamed.blockOffset = 0x20;
  unnamed.table = {0x10, 0x30, 0x50, -1};
  seeds.push_back(writeMset(unnamed));
  MsetDesc pieces;
  pieces.pieceCount = 3;
  seeds.push_back(writeMset(pieces));
  MsetDesc empty;
  empty.table = {-1};
  seeds.push_back(writeMset(empty));
  seeds.push_back(writeMsetWithMotion({1, 2, 3, 4, 5, 6, 7, 8}));

  for (size_t i = 0; i < seeds.size(); ++i) {
    std::string path = (std::filesystem::path(argv[1]) / ("mset_" + std::to_string(i) + ".mset")).string();
    if (!writeFileBytes(path, seeds[i])) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
