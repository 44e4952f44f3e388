// Writes the stand-in game program that the stuck-motion case's quorvane stores: the synthetic
// program whose frame routine never ends, padded to the size of the game's executable.
#include <cstdio>
#include <vector>

#include "fixtures/kh1_program_writer.h"
#include "formats/game_program.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_stuck_program <elf image>\n");
    return 2;
  }
  Kh1ProgramDesc desc;
  desc.frameNeverStops = true;
  std::vector<uint8_t> image = writeKh1Program(desc);
  image.resize(kGameProgramSize);
  FILE* out = std::fopen(argv[1], "wb");
  if (!out) return 1;
  bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
  return std::fclose(out) == 0 && written ? 0 : 1;
}
