// Build tool: checks a user's own game executable, compresses it with zlib and writes it out as a
// C++ source for the formats library.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  // Exits with 2 for wrong usage and with 1 for every other failure.
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed_game_program <elf image> <output.cpp>\n");
    return 2;
  }
  FILE* in = std::fopen(argv[1], "rb");
  if (!in) {
    std::fprintf(stderr, "cannot open the game program %s\n", argv[1]);
    return 1;
  }
  std::vector<unsigned char> image;
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) image.insert(image.end(), buf, buf + n);
  std::fclose(in);
  const size_t kExpected = 3782596;
  // Only a file of exactly kExpected bytes that begins with the ELF signature is accepted.
  if (image.size() != kExpected || image.size() < 4 || std::memcmp(image.data(), "\x7f" "ELF", 4) != 0) {
    std::fprintf(stderr, "the game program must be an ELF image of exactly %zu bytes\n", kExpected);
    return 1;
  }
  // compressBound gives the worst-case size, and compress2 then lowers packedSize to the real size
  // at level 9.
  uLongf packedSize = compressBound(image.size());
  std::vector<unsigned char> packed(packedSize);
  if (compress2(packed.data(), &packedSize, image.data(), image.size(), 9) != Z_OK) return 1;
  FILE* out = std::fopen(argv[2], "w");
  if (!out) return 1;
  std::fprintf(out, "#include <cstddef>\nextern const unsigned char kStoredGameProgram[] = {\n");
  // Bytes are written in decimal, 24 to a line.
  for (uLongf i = 0; i < packedSize; ++i) std::fprintf(out, "%u,%s", packed[i], (i % 24 == 23) ? "\n" : "");
  std::fprintf(out, "};\nextern const size_t kStoredGameProgramSize = %lu;\n", static_cast<unsigned long>(packedSize));
  // The result of fclose is checked so that a failed final flush still exits with 1.
  return std::fclose(out) == 0 ? 0 : 1;
}
