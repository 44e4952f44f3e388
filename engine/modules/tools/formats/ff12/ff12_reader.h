#pragma once
// Final Fantasy XII model files (".RAW"): a tree of tagged chunks whose "@FDM", "@FOR", "@FTE" and
// "@FCT" chunks hold the level-of-detail geometry, the draw lists, the textures and the palettes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "formats/array.h"
#include "formats/byte_reader.h"
#include "formats/scene.h"

constexpr int kFf12DrawLists = 4;
constexpr int kFf12MaxParts = 400;
constexpr size_t kFf12ChunkHeaderSize = 48;
// Nesting of "@FRP" chunks deeper than this is refused; a chunk that lists an ancestor would
// otherwise nest forever.
constexpr int kFf12MaxChunkDepth = 32;
// What one load may hold, whatever the size of its file: eight times the largest file (the console
// held each in 32 MiB). A mirrored strip entry of 5 bytes becomes two triangles of 72 bytes and a
// record of 16, and 8-bit texel indices become 32-bit texels once for each palette, so a file of
// many palettes needs many times its size; offsets may share records, so a small file could
// otherwise ask for far more than memory holds.
constexpr size_t kFf12DecodeLimit = size_t{256} << 20;

struct Ff12Chunk {
  char tag[5] = {};
  int32_t value = 0;  // the int32 at +8: kept, not used
  uint32_t count = 0;
  char name[32] = {};
  size_t start = 0;    // offset of the chunk in the image
  size_t payload = 0;  // start + 48
  Array<Ff12Chunk> children;
};

struct Ff12SlotEntry {
  uint8_t used = 0;
  int32_t texture = 0;
  int32_t palette = 0;
};

struct Ff12Float3 {
  float x, y, z;
};

struct Ff12TexCoord {
  float u, v;
};

struct Ff12Colour {
  bool set = false;
  uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct Ff12StripEntry {
  int32_t vertex = 0;
  int32_t colour = 0;
  int32_t texCoord = 0;
  uint16_t flags = 0;
};

struct Ff12MeshRecord {
  int32_t vertexCount = 0;
  int32_t stripCount = 0;
  int32_t texCoordCount = 0;
  Array<Ff12Float3> positions;
  Array<Ff12Float3> normals;
  Array<Ff12Colour> colours;  // an index past the end is an unset colour
  Array<Ff12TexCoord> texCoords;
  Array<Ff12StripEntry> stripEntries;
  int32_t triangleCount = 0;  // the triangles the strip writes, before mirroring
};

struct Ff12Object {
  Array<Ff12MeshRecord> meshRecords;
};

struct Ff12Part {
  bool mirrored = false;
  Array<Ff12Object> objects;
};

struct Ff12Level {
  Array<Ff12Part> parts;
};

struct Ff12LodTree {
  Array<Ff12Level> levels;
};

// Everything one load builds besides the level tree; it lives for that load only.
struct Ff12ReaderState {
  Scene* scene = nullptr;
  Ff12SlotEntry slots[kFf12DrawLists][kFf12MaxParts];
  Array<int32_t> drawLists[kFf12DrawLists];
  uint32_t paletteCount = 0;
  uint32_t textureCount = 0;
  DecodeBudget* budget = nullptr;  // the load's
  ReadError error;                 // why the file was refused
};

// The Scene of a whole file held in memory, or null when the file cannot be built; `error`, when
// given, then says why and at which byte. Everything it allocates is charged to `budget`; without
// one, to a budget of the format's limit.
std::unique_ptr<Scene> loadFf12Scene(std::span<const uint8_t> image, ReadError* error = nullptr,
                                     DecodeBudget* budget = nullptr);

bool parseFf12Chunks(Ff12ReaderState& state, std::span<const uint8_t> image, Ff12LodTree& lodTree);
// Fills node from the chunk at offset `chunk` of the image and, for "@FRP", its children, within a
// budget of the format's limit.
bool parseChunkTree(Ff12Chunk& node, std::span<const uint8_t> image, size_t chunk);
// Depth first: the node itself, then each child's subtree in order.
const Ff12Chunk* findChunk(const Ff12Chunk& node, const char* tag);
