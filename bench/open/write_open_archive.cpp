// The open benchmark's large archive (gzip-compressed, as the games ship them), and the loads
// that are timed each in a process of its own, as the programs' are:
//   write_open_archive PATH MAP     writes the archive and, in MAP, where each texture's indices
//                                   and palette lie in the inflated archive, for the floor program
//                                   ("texture INDICES PALETTE WIDTH HEIGHT"); prints
//                                   archive_bytes=N texel_bytes=N
//   write_open_archive --load PATH     loads it once as quorvane's handler reads a file
//   write_open_archive --gl-load PATH  the same with quorvane-gl's handler
//   write_open_archive --zlib PATH     only inflates it, with zlib's file reading, into a block of
//                                      the size its trailer gives
// The last three print load_ms=N, the time of that alone.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ffxwriter/byte_writer.h"
#include "fixtures/ffx_writer.h"
#include "formats/ffx/ffx_archive.h"
#include "formats/ffx/ffx_handler.h"
#include "glviewer/model/ffx_reader.h"

namespace {

// The gzip trailer's length field.
bool trailerLength(const char* path, size_t* length) {
  FILE* f = std::fopen(path, "rb");
  uint32_t value = 0;
  bool ok = f && std::fseek(f, -4, SEEK_END) == 0 && std::fread(&value, 4, 1, f) == 1;
  if (f) std::fclose(f);
  *length = value;
  return ok;
}

std::unique_ptr<uint8_t[]> inflateWithZlib(const char* path) {
  size_t length;
  if (!trailerLength(path, &length)) return nullptr;
  std::unique_ptr<uint8_t[]> out(new uint8_t[length]);
  gzFile f = gzopen(path, "rb");
  if (!f) return nullptr;
  int n = gzread(f, out.get(), static_cast<unsigned>(length));
  gzclose(f);
  return n == static_cast<int>(length) ? std::move(out) : nullptr;
}

// What the load made is let go after the time is taken, as a program keeps it.
template <class Load>
int timed(Load load) {
  auto start = std::chrono::steady_clock::now();
  auto made = load();
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!made) return 1;
  std::printf("load_ms=%.0f\n", ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--load") == 0)
    return timed([&] { return FfxHandler().load(argv[2]); });
  if (argc == 3 && std::strcmp(argv[1], "--gl-load") == 0)
    return timed([&] { return glviewer::FfxHandler().load(argv[2]); });
  if (argc == 3 && std::strcmp(argv[1], "--zlib") == 0)
    return timed([&] { return inflateWithZlib(argv[2]); });
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PATH MAP | --load PATH | --gl-load PATH | --zlib PATH\n", argv[0]);
    return 2;
  }
  ffxw::Archive archive = ffxw::largeArchive(size_t{32} << 20);
  std::vector<uint8_t> tar = ffxw::writeFfb(archive, false);
  if (!writeFileBytes(argv[1], ffxw::gzipBytes(tar))) return 1;
  std::unique_ptr<Scene> scene = FfxHandler().load(argv[1]);
  if (!scene) return 1;
  size_t texels = 0;
  for (const Texture& t : scene->textures) texels += t.pixels.size();

  ffxw::ModelLayout layout;
  ffxw::writeFfm(archive.model, &layout);
  std::optional<TarMember> model = findTarMember(tar, "model.ffm");
  FILE* map = std::fopen(argv[2], "w");
  if (!model || !map) return 1;
  for (const ffxw::TextureRecord& t : archive.model.textures)
    std::fprintf(map, "texture %zu %zu %u %u\n", model->start + layout.imageData.at(t.image),
                 model->start + layout.cluts.at(t.palette), t.width, t.height);
  if (std::fclose(map) != 0) return 1;
  std::printf("archive_bytes=%zu texel_bytes=%zu\n", tar.size(), texels);
  return 0;
}
