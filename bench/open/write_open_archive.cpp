// The open benchmark's large archive (gzip-compressed, as the games ship them):
//   write_open_archive PATH         writes it and prints archive_bytes=N texel_bytes=N
//   write_open_archive --load PATH  loads it once, as quorvane's handler reads a file, and prints
//                                   load_ms=N: the load alone, in a process of its own as
//                                   quorvane's is
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ffxwriter/byte_writer.h"
#include "fixtures/ffx_writer.h"
#include "formats/ffx/ffx_handler.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--load") == 0) {
    FfxHandler handler;
    auto start = std::chrono::steady_clock::now();
    std::unique_ptr<Scene> scene = handler.load(argv[2]);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!scene) return 1;
    std::printf("load_ms=%.0f\n", ms);
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s [--load] PATH\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> tar = ffxw::writeFfb(ffxw::largeArchive(size_t{32} << 20), false);
  if (!writeFileBytes(argv[1], ffxw::gzipBytes(tar))) return 1;
  std::unique_ptr<Scene> scene = FfxHandler().load(argv[1]);
  if (!scene) return 1;
  size_t texels = 0;
  for (const Texture& t : scene->textures) texels += t.pixels.size();
  std::printf("archive_bytes=%zu texel_bytes=%zu\n", tar.size(), texels);
  return 0;
}
