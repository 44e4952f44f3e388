/*
 * Turns a .raw model image into a Scene. The file is a tree of tagged chunks built from offset 0,
 * and four of them feed steps that run in order: @FOR gives a draw list per level and each part's
 * texture and palette, @FCT and @FTE give palettes and textures decoded once per palette, and @FDM
 * gives levels of parts, objects and mesh records. buildFf12Shapes then joins these through the
 * slot table and counts that earlier steps left in Ff12ReaderState. Counts taken from the file are
 * charged to the load's DecodeBudget before their allocation, and a refusal is kept with its file
 * offset for loadFf12Scene to report.
 */
#include "formats/ff12/ff12_reader.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "formats/math.h"
#include "formats/program_set.h"
#include "formats/ps2_texture.h"

namespace {

// The VIF word that opens the texture-coordinate block; seeing it after "b" colours means no alpha.
constexpr uint32_t kNoAlphaBlock = 0x01000101;
// Each block of a mesh record's data opens with this many bytes; only the colour block's header is
// read, for its count (byte 6) and kind (byte 7).
constexpr size_t kBlockHeader = 8;

// Padding that brings n up to a multiple of 4: n = 5 gives 3, n = 8 gives 0.
size_t padTo4(size_t n) {
  return (4 - n % 4) % 4;
}

// A reader over the image from `start` on, so offsets relative to a chunk are its positions.
ByteReader readerAt(std::span<const uint8_t> image, size_t start) {
  // The sub-reader's origin is start, so its errors name file offsets; start equal to the image
  // size gives an empty reader that is still ok, and start past the end gives one that has already
  // failed.
  return ByteReader(image).from(start);
}

// Offsets are stored as int32 fields; a negative one is refused rather than cast to a huge size_t.
bool fileOffset(int32_t value, size_t* out) {
  if (value < 0) return false;
  *out = static_cast<size_t>(value);
  return true;
}

// Arrays are sized with int32_t counts, so a size_t count above INT32_MAX is refused before any
// cast.
bool fitsInt32(size_t n) {
  return n <= static_cast<size_t>(INT32_MAX);
}

// Turns a reader's sticky error into a refusal at its file offset; when the reader has not failed,
// as after an overflowing checkedAdd, the fallback reason is used at the reader's origin.
bool fail(ReadError* error, const ByteReader& r) {
  ReadError e = r.readError();
  return refuse(error, e.reason ? e.reason : "read outside the file", e.offset);
}

bool fail(Ff12ReaderState& state, const ByteReader& r) {
  return fail(&state.error, r);
}

bool fail(Ff12ReaderState& state, const char* why, size_t at) {
  return refuse(&state.error, why, at);
}

// Reads one chunk header at chunk: a 4-byte tag, 4 unread bytes, an int32 value, a uint32 count
// and a 32-byte name. Only @FRP chunks have children: count uint32 offsets follow the name, each
// relative to the payload, and each child is parsed recursively at depth + 1.
bool parseChunkNode(Ff12Chunk& node, std::span<const uint8_t> image, size_t chunk, int depth,
                    DecodeBudget& budget, ReadError* error) {
  ByteReader r = readerAt(image, chunk);
  auto tag = r.take(4);
  r.skip(4);
  node.value = r.i32();
  node.count = r.u32();
  auto name = r.take(32);
  // r runs to the end of the image, since the header carries no chunk size; one check after all
  // five reads is enough because failures are sticky.
  if (r.failed()) return refuse(error, "chunk header outside the file", chunk);
  std::memcpy(node.tag, tag.data(), 4);
  node.tag[4] = 0;
  // The name stops at its first zero byte or when node.name is full, and is always terminated.
  size_t nameLength = 0;
  while (nameLength < sizeof node.name - 1 && name[nameLength]) ++nameLength;
  std::memcpy(node.name, name.data(), nameLength);
  node.name[nameLength] = 0;
  node.start = chunk;
  node.payload = chunk + kFf12ChunkHeaderSize;
  // Other chunks are leaves; their payload is read later by the step that finds them.
  if (std::strcmp(node.tag, "@FRP") != 0) return true;

  // Child offsets may point anywhere, even back at an ancestor, so the depth cap bounds the
  // recursion and the budget bounds the nodes made.
  if (depth >= kFf12MaxChunkDepth) return refuse(error, "chunks nested too deep", chunk);
  // The offset table must fit in the bytes left after the name; the refusal points at the count
  // field, 12 bytes into the header.
  if (!fitsInt32(node.count) || !r.requireCount(node.count, 4))
    return refuse(error, "child offsets outside the file", chunk + 12);
  if (!budget.take(node.count, sizeof(Ff12Chunk))) return refuse(error, kOverBudget, chunk + 12);
  node.children.reset(static_cast<int32_t>(node.count));
  for (auto& child : node.children) {
    size_t at;
    // The table was checked to fit, so the read succeeds; a payload-plus-offset sum that overflows
    // size_t refuses with fail's fallback reason, as r itself is still ok.
    if (!checkedAdd(node.payload, r.u32(), &at) || r.failed()) return fail(error, r);
    if (!parseChunkNode(child, image, at, depth + 1, budget, error)) return false;
  }
  return true;
}

// The single bone every vertex is bound to (emitVertices sets bone 0), at the origin with no
// rotation and unit scale.
void makeRootBone(Ff12ReaderState& state) {
  Scene& scene = *state.scene;
  scene.bones.reset(1);
  Bone& bone = scene.bones[0];
  bone.parent = -1;
  setVec4(&bone.translation, 0, 0, 0, 0);
  quatFromEuler(&bone.rotation, 0, 0, 0);
  setVec4(&bone.scale, 1, 1, 1, 0);
}

// Reads @FOR into state.drawLists, one part number per entry, and state.slots, which maps a draw
// list and part to its material's texture and palette. After the payload start: byte 1 material
// count, byte 2 pairs per list, byte 3 pair-list count, then uint16 offsets from the chunk start
// of the materials (3 bytes each), the pairs (texture byte, palette byte) and the list table.
bool readFf12Objects(Ff12ReaderState& state, std::span<const uint8_t> image, const Ff12Chunk& forChunk) {
  // Every slot is cleared first, so a part that no entry names gets a skipped slot in
  // buildFf12Part.
  for (auto& list : state.slots)
    for (auto& entry : list) entry = Ff12SlotEntry{};

  ByteReader c = readerAt(image, forChunk.start);
  const size_t p = kFf12ChunkHeaderSize;
  uint32_t materialCount = c.u8At(p + 1);
  uint32_t pairsPerList = c.u8At(p + 2);
  uint32_t pairListCount = c.u8At(p + 3);
  size_t materialsAt = c.u16At(p + 4);
  size_t pairsAt = c.u16At(p + 6);
  size_t listsAt = c.u16At(p + 8);
  auto materials = c.view(materialsAt, materialCount * 3);
  // Both views check bounds once and are indexed below; only the first pair list is ever indexed.
  auto pairs = c.view(pairsAt, size_t{pairListCount} * pairsPerList * 2);
  if (c.failed()) return fail(state, c);

  // Per list k the table holds a kind byte at 2 + k, a uint16 entry offset (from the table) at 8 +
  // 2k and a uint16 count at 16 + 2k.
  for (int k = 0; k < kFf12DrawLists; ++k) {
    uint8_t kind = c.u8At(listsAt + 2 + k);
    size_t entriesAt = listsAt + c.u16At(listsAt + 8 + 2 * k);
    uint16_t count = c.u16At(listsAt + 16 + 2 * k);
    if (c.failed()) return fail(state, c);
    if (!state.budget->take(count, sizeof(int32_t)))
      return fail(state, kOverBudget, c.origin() + listsAt + 16 + 2 * k);
    state.drawLists[k].reset(count);
    // An empty list's kind is never checked, so an unknown kind only fails a list that has
    // entries.
    if (count == 0) continue;
    // Only kinds 1 and 2 have a known entry size; another kind leaves the rest of the list unreadable.
    size_t entrySize = kind == 1 ? 2 : kind == 2 ? 3 : 0;
    const size_t listAt = c.origin() + listsAt;
    if (entrySize == 0) return fail(state, "draw list of an unknown kind", listAt + 2 + k);
    auto entries = c.view(entriesAt, size_t{count} * entrySize);
    if (c.failed()) return fail(state, c);
    for (size_t e = 0; e < count; ++e) {
      auto entry = entries.subspan(e * entrySize, entrySize);
      const size_t entryAt = c.origin() + entriesAt + e * entrySize;
      // Kind 1 keeps the part in the low 5 bits of byte 0 and the material in byte 1; kind 2 uses
      // byte 0 whole and byte 2. Kind 1 bytes 0x25, 0x13 give part 5, material 3; the part is at
      // most 255 either way.
      uint32_t mesh = kind == 1 ? entry[0] & 0x1F : entry[0];
      uint32_t material = (kind == 1 ? entry[1] : entry[2]) & 0x0F;
      if (material >= materialCount) return fail(state, "draw list names a missing material", entryAt);
      // Byte 0 of the 3-byte material is its pair index, which must lie in the first pair list.
      uint32_t pair = materials[material * 3];
      if (pairListCount == 0 || pair >= pairsPerList)
        return fail(state, "material names a missing texture pair", c.origin() + materialsAt + material * 3);
      state.drawLists[k][e] = static_cast<int32_t>(mesh);
      // A later entry for the same part in the same list overwrites its slot.
      state.slots[k][mesh] = {1, pairs[pair * 2], pairs[pair * 2 + 1]};
    }
  }
  return true;
}

// Decodes palettes from @FCT and textures from @FTE, each counted by its chunk's count field.
// Texture t with palette p lands at t * paletteCount + p, the index buildFf12Part rebuilds from a
// slot; the counts are kept in state for its range check.
bool readFf12Textures(Ff12ReaderState& state, std::span<const uint8_t> image, const Ff12Chunk& fteChunk,
                      const Ff12Chunk& fctChunk) {
  Scene& scene = *state.scene;
  const uint32_t paletteCount = fctChunk.count;
  const uint32_t textureCount = fteChunk.count;
  state.paletteCount = paletteCount;
  state.textureCount = textureCount;

  ByteReader fct = readerAt(image, fctChunk.start);
  if (!fitsInt32(paletteCount) || !state.budget->take(paletteCount, sizeof(Palette)))
    return fail(state, kOverBudget, fctChunk.start + 12);
  // The view only checks that every 16-byte palette entry lies in reach; each entry's int32 at
  // byte 12 is its palette's offset from the chunk start.
  fct.view(kFf12ChunkHeaderSize, size_t{paletteCount} * 16);
  if (fct.failed()) return fail(state, "palette entries outside the file", fctChunk.start + 12);
  scene.palettes.reset(static_cast<int32_t>(paletteCount));
  for (uint32_t p = 0; p < paletteCount; ++p) {
    const size_t field = kFf12ChunkHeaderSize + 16 * size_t{p} + 12;
    size_t at;
    if (!fileOffset(fct.i32At(field), &at) || fct.failed())
      return fail(state, "palette outside the file", fctChunk.start + field);
    // Each palette is 1024 bytes; reorderClut fills ordered, the table expandPaletteIndices reads.
    auto colours = fct.view(at, 1024);
    if (fct.failed()) return fail(state, "palette outside the file", fctChunk.start + field);
    Palette& palette = scene.palettes[p];
    std::memcpy(palette.raw, colours.data(), sizeof palette.raw);
    reorderClut(palette.ordered, palette.raw);
  }

  // The Texture records for every texture-palette pair are charged first, and their total must
  // also fit an int32 Array count.
  size_t total;
  if (!checkedMul(textureCount, paletteCount, &total) || !fitsInt32(total) ||
      !state.budget->take(total, sizeof(Texture)))
    return fail(state, kOverBudget, fteChunk.start + 12);
  ByteReader fte = readerAt(image, fteChunk.start);
  const size_t entriesAt = kFf12ChunkHeaderSize + 16;
  // Entries are 32 bytes, starting 16 bytes past the header: width at byte 10, height at 12, texel
  // offset at 24.
  fte.view(entriesAt, size_t{textureCount} * 32);
  if (fte.failed()) return fail(state, "texture entries outside the file", fteChunk.start + 12);
  // Every texture is decoded once per palette; charge all of them before decoding any.
  for (uint32_t t = 0; t < textureCount; ++t) {
    const size_t entry = entriesAt + 32 * size_t{t};
    // Each 32-bit texel word yields 4 indices, and each index becomes 4 RGBA bytes in every
    // palette's copy. For a 64 x 32 entry with 3 palettes: 8192 indices, 32768 bytes per copy,
    // 98304 charged.
    const size_t texels = size_t{4} * fte.u16At(entry + 10) * fte.u16At(entry + 12);
    if (!state.budget->take(texels, size_t{4} * paletteCount))
      return fail(state, kOverBudget, fteChunk.start + entry);
  }
  scene.textures.reset(static_cast<int32_t>(total));

  for (uint32_t t = 0; t < textureCount; ++t) {
    const size_t entry = entriesAt + 32 * size_t{t};
    const int width = fte.u16At(entry + 10);
    const int height = fte.u16At(entry + 12);
    size_t at;
    if (!fileOffset(fte.i32At(entry + 24), &at) || fte.failed())
      return fail(state, "texels outside the file", fteChunk.start + entry + 24);
    // A width by height block of 32-bit words; read back as 8-bit indices it is 2 * width by 2 *
    // height, the same byte count.
    const size_t words = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto data = fte.view(at, words * 4);
    // words * 4 is the indices' Array count, so it must fit an int32.
    if (fte.failed() || !fitsInt32(words * 4))
      return fail(state, "texels outside the file", fteChunk.start + entry + 24);

    // The upload and its indices live while this texture is decoded.
    if (!state.budget->take(words, 8)) return fail(state, kOverBudget, fteChunk.start + entry);
    // Both blocks are written whole before they are read: clearing them would only touch every page
    // once more.
    Array<uint32_t> upload = Array<uint32_t>::uninitialised(static_cast<int32_t>(words));
    if (words) std::memcpy(upload.data(), data.data(), words * 4);
    Array<uint8_t> indices = Array<uint8_t>::uninitialised(static_cast<int32_t>(words * 4));
    // The write and the read use the same pages: write stride W / 32 pages, read W / 16 >> 1.
    if (!gsWritePsmct32({upload.data(), upload.size()}, width / 32, width, height) ||
        !gsReadPsmt8({indices.data(), indices.size()}, width / 16, 2 * width, 2 * height))
      return fail(state, "texture does not fit the GS memory", fteChunk.start + entry + 10);

    // Each palette expands the same indices into its own RGBA copy, 16 bytes per texel word.
    for (uint32_t p = 0; p < paletteCount; ++p) {
      Texture& texture = scene.textures[size_t{t} * paletteCount + p];
      texture.width = 2 * width;
      texture.height = 2 * height;
      texture.pixels = Array<uint8_t>::uninitialised(static_cast<int32_t>(indices.size() * 4));
      expandPaletteIndices({indices.data(), indices.size()}, scene.palettes[p].ordered,
                           texture.pixels.data());
    }
    // The upload and indices (4 + 4 bytes per word) go back to the budget; the pixels stay
    // charged, as the scene keeps them.
    state.budget->giveBack(words * 8);
  }
  return true;
}

// `copies` is 2 for a mirrored part: the Scene streams and triangles it will take are charged here.
bool readFf12MeshRecord(Ff12ReaderState& state, ByteReader& fdm, size_t at, size_t copies,
                        Ff12MeshRecord& record) {
  // Record fields, from the @FDM chunk start: int32 data offset at 0, uint16 texture-coordinate
  // count at 22, the low nibble of byte 25 plus 1 as skin entries per vertex, and vertex and
  // strip-entry counts in bytes 26 and 27, so each is at most 255.
  const size_t recordAt = fdm.origin() + at;
  size_t dataAt;
  if (!fileOffset(fdm.i32At(at), &dataAt)) return fail(state, "mesh data outside the file", recordAt);
  const uint32_t texCoordCount = fdm.u16At(at + 22);
  const uint32_t skinEntries = (fdm.u8At(at + 25) & 0x0F) + 1;
  const uint32_t n = fdm.u8At(at + 26);
  const uint32_t m = fdm.u8At(at + 27);
  if (fdm.failed()) return fail(state, fdm);
  record.vertexCount = static_cast<int32_t>(n);
  record.stripCount = static_cast<int32_t>(m);
  record.texCoordCount = static_cast<int32_t>(texCoordCount);

  // d counts from the record's data; blocks follow in a fixed order (positions, normals, two skin
  // blocks, colours, texture coordinates, strip entries, strip flags), so each must be skipped
  // whole to find the next.
  ByteReader d = fdm.from(dataAt);
  if (d.failed()) return fail(state, "mesh data outside the file", recordAt);

  // Per vertex: a position and a normal here, plus copies positions and normals in the Mesh.
  if (!state.budget->take(n, 2 * sizeof(Ff12Float3) + copies * 2 * sizeof(SingleVertex)))
    return fail(state, kOverBudget, recordAt);
  record.positions.reset(static_cast<int32_t>(n));
  d.skip(kBlockHeader);
  // Positions are three floats, normals three fixed16 values and 2 unread bytes. A read past d's
  // end returns 0 and fails d, which the colour header's check catches.
  for (auto& p : record.positions) {
    p.x = d.f32();
    p.y = d.f32();
    p.z = d.f32();
  }
  record.normals.reset(static_cast<int32_t>(n));
  d.skip(kBlockHeader);
  for (auto& v : record.normals) {
    v.x = fixed16ToFloat(d.u16());
    v.y = fixed16ToFloat(d.u16());
    v.z = fixed16ToFloat(d.u16());
    d.skip(2);
  }
  // Skinning data; every vertex is bound to the root bone.
  const size_t skin = size_t{skinEntries} * n;
  // With 3 skin entries and 10 vertices: a 30-byte block plus 2 padding, then a 120-byte block,
  // each behind its own header.
  d.skip(kBlockHeader);
  d.skip(skin + padTo4(skin));
  d.skip(kBlockHeader);
  d.skip(4 * skin);

  const size_t colourAt = d.origin() + d.pos();
  auto colourHeader = d.take(kBlockHeader);
  if (d.failed()) return fail(state, d);
  // Kind 'n' holds 4 bytes per colour; kind 'b' holds one grey byte per colour, then maybe an
  // alpha block.
  const uint32_t colourCount = colourHeader[6];
  const uint8_t colourKind = colourHeader[7];
  if (!state.budget->take(colourCount, sizeof(Ff12Colour))) return fail(state, kOverBudget, colourAt);
  record.colours.reset(static_cast<int32_t>(colourCount));
  if (colourKind == 'n') {
    for (auto& c : record.colours) {
      c.set = true;
      c.r = d.u8();
      c.g = d.u8();
      c.b = d.u8();
      c.a = expandPs2Alpha(d.u8());
    }
  } else if (colourKind == 'b') {
    for (auto& c : record.colours) {
      c.set = true;
      c.r = c.g = c.b = d.u8();
      c.a = 255;
    }
    // With 5 colours: 5 grey bytes and 3 padding; if the next word is not kNoAlphaBlock, a 4-byte
    // word is skipped and 5 alpha bytes plus 3 padding follow. A peek past the end fails d, caught
    // below.
    d.skip(padTo4(colourCount));
    if (d.u32At(d.pos()) != kNoAlphaBlock) {
      d.skip(4);
      for (auto& c : record.colours) c.a = expandPs2Alpha(d.u8());
      d.skip(padTo4(colourCount));
    }
  } else {
    // No known layout, so nothing after it can be found.
    return fail(state, "colours of an unknown kind", colourAt + 7);
  }

  if (!state.budget->take(texCoordCount, sizeof(Ff12TexCoord))) return fail(state, kOverBudget, recordAt);
  record.texCoords.reset(static_cast<int32_t>(texCoordCount));
  d.skip(kBlockHeader);
  for (auto& t : record.texCoords) {
    t.u = fixed16ToFloat(d.u16()) / 256.0f;
    t.v = fixed16ToFloat(d.u16()) / 256.0f;
  }

  if (!state.budget->take(m, sizeof(Ff12StripEntry))) return fail(state, kOverBudget, recordAt);
  record.stripEntries.reset(static_cast<int32_t>(m));
  d.skip(kBlockHeader);
  for (auto& e : record.stripEntries) {
    // The vertex byte's lowest bit is dropped: 0x0B names vertex 5.
    e.vertex = d.u8() >> 1;
    e.colour = d.u8();
    e.texCoord = d.u8();
  }
  // The 3-byte entries are padded to 4, then a separate block holds one uint16 flag per entry.
  d.skip(padTo4(3 * size_t{m}));
  d.skip(kBlockHeader);
  for (auto& e : record.stripEntries) e.flags = d.u16();
  // Every read above returns 0 after a failure, so this one check covers all the blocks.
  if (d.failed()) return fail(state, d);

  // Every corner must name one of the record's own vertices and texture coordinates; an unknown
  // colour index draws white.
  for (int32_t i = 2; i < record.stripCount; ++i) {
    // A zero flag on entry i closes a triangle of entries i - 2 to i; flags of entries 0 and 1 are
    // never read. Flags x, x, 0, 0, 1 over five entries give two triangles.
    if (record.stripEntries[i].flags != 0) continue;
    for (int32_t c = i - 2; c <= i; ++c) {
      const Ff12StripEntry& e = record.stripEntries[c];
      if (e.vertex >= record.vertexCount) return fail(state, "strip names a missing vertex", recordAt);
      if (e.texCoord >= record.texCoordCount)
        return fail(state, "strip names a missing texture coordinate", recordAt);
    }
    ++record.triangleCount;
  }
  // Each counted triangle becomes copies Triangles in its batch.
  return state.budget->take(static_cast<size_t>(record.triangleCount), copies * sizeof(Triangle)) ||
         fail(state, kOverBudget, recordAt);
}

// An object holds a uint16 offset at 4 to a list of uint16 mesh-record offsets and a uint16 count
// at 6; all offsets are from the @FDM chunk start.
bool readFf12Object(Ff12ReaderState& state, ByteReader& fdm, size_t at, size_t copies, Ff12Object& object) {
  const size_t listAt = fdm.u16At(at + 4);
  const uint32_t count = fdm.u16At(at + 6);
  if (fdm.failed()) return fail(state, fdm);
  if (!state.budget->take(count, sizeof(Ff12MeshRecord))) return fail(state, kOverBudget, fdm.origin() + at);
  object.meshRecords.reset(static_cast<int32_t>(count));
  for (uint32_t i = 0; i < count; ++i) {
    const size_t recordAt = fdm.u16At(listAt + 2 * size_t{i});
    if (fdm.failed()) return fail(state, fdm);
    if (!readFf12MeshRecord(state, fdm, recordAt, copies, object.meshRecords[i])) return false;
  }
  return true;
}

// A part holds a uint16 object count at 0, its mirror flag in bit 0 of byte 4 and uint16 object
// offsets from byte 12. Each object is also charged for the Batch and draw-list slots it becomes.
bool readFf12Part(Ff12ReaderState& state, ByteReader& fdm, size_t at, Ff12Part& part) {
  const uint32_t count = fdm.u16At(at);
  part.mirrored = fdm.u8At(at + 4) & 1;
  const size_t batchBytes = sizeof(Batch) + kFf12DrawLists * sizeof(TextureSlot);
  if (fdm.failed()) return fail(state, fdm);
  if (!state.budget->take(count, sizeof(Ff12Object) + batchBytes))
    return fail(state, kOverBudget, fdm.origin() + at);
  part.objects.reset(static_cast<int32_t>(count));
  for (uint32_t h = 0; h < count; ++h) {
    const size_t objectAt = fdm.u16At(at + 12 + 2 * size_t{h});
    if (fdm.failed()) return fail(state, fdm);
    if (!readFf12Object(state, fdm, objectAt, part.mirrored ? 2 : 1, part.objects[h])) return false;
  }
  return true;
}

// A level holds an int32 part count and uint16 part offsets from byte 4.
bool readFf12Level(Ff12ReaderState& state, ByteReader& fdm, size_t at, Ff12Level& level) {
  const int32_t count = fdm.i32At(at);
  if (fdm.failed()) return fail(state, fdm);
  // Each part number indexes the slot table, which has room for 400.
  if (count < 0 || count > kFf12MaxParts) return fail(state, "part count out of range", fdm.origin() + at);
  if (!state.budget->take(static_cast<size_t>(count), sizeof(Ff12Part) + sizeof(Mesh)))
    return fail(state, kOverBudget, fdm.origin() + at);
  level.parts.reset(count);
  for (int32_t a = 0; a < count; ++a) {
    const size_t partAt = fdm.u16At(at + 4 + 2 * static_cast<size_t>(a));
    if (fdm.failed()) return fail(state, fdm);
    if (!readFf12Part(state, fdm, partAt, level.parts[a])) return false;
  }
  return true;
}

// @FDM holds a uint16 level count after its header and int32 level offsets starting 4 bytes later.
bool readFf12LodTree(Ff12ReaderState& state, Ff12LodTree& lodTree, std::span<const uint8_t> image,
                     const Ff12Chunk& fdmChunk) {
  ByteReader fdm = readerAt(image, fdmChunk.start);
  const uint32_t count = fdm.u16At(kFf12ChunkHeaderSize);
  if (fdm.failed()) return fail(state, fdm);
  // Level l draws with draw list l, and there are four.
  if (count > kFf12DrawLists) return fail(state, "more than four levels of detail", fdmChunk.payload);
  // Each level becomes a Shape.
  if (!state.budget->take(count, sizeof(Ff12Level) + sizeof(Shape)))
    return fail(state, kOverBudget, fdmChunk.payload);
  lodTree.levels.reset(static_cast<int32_t>(count));
  for (uint32_t l = 0; l < count; ++l) {
    const size_t field = kFf12ChunkHeaderSize + 4 + 4 * size_t{l};
    size_t levelAt;
    // A failed fdm returns 0 here, which fileOffset accepts, so that failure is caught on the next
    // line instead.
    if (!fileOffset(fdm.i32At(field), &levelAt))
      return fail(state, "level outside the file", fdmChunk.start + field);
    if (fdm.failed()) return fail(state, fdm);
    if (!readFf12Level(state, fdm, levelAt, lodTree.levels[l])) return false;
  }
  return true;
}

// base is where this copy of the record's vertices starts in the Mesh, so position and normal
// share an index; texCoord was range-checked in readFf12MeshRecord.
void setCorner(Triangle& triangle, int c, int32_t base, const Ff12MeshRecord& record,
               const Ff12StripEntry& entry) {
  triangle.positions[c] = base + entry.vertex;
  triangle.normals[c] = base + entry.vertex;
  const Ff12TexCoord& t = record.texCoords[static_cast<size_t>(entry.texCoord)];
  triangle.u[c] = t.u;
  triangle.v[c] = t.v;
  uint8_t* colour = triangle.colours[c];
  if (entry.colour < record.colours.count() && record.colours[static_cast<size_t>(entry.colour)].set) {
    const Ff12Colour& k = record.colours[static_cast<size_t>(entry.colour)];
    colour[0] = k.r;
    colour[1] = k.g;
    colour[2] = k.b;
    colour[3] = k.a;
  } else {
    std::memset(colour, 255, 4);
  }
}

// Appends one record's vertices at j and advances j. Positions scale by 40 and normals by 1 / 256;
// xSign -1 mirrors across x, so (0.5, 1, -2) becomes (-20, 40, -80).
void emitVertices(Mesh& mesh, int32_t& j, const Ff12MeshRecord& record, float xSign) {
  for (int32_t i = 0; i < record.vertexCount; ++i, ++j) {
    const Ff12Float3& p = record.positions[static_cast<size_t>(i)];
    const Ff12Float3& n = record.normals[static_cast<size_t>(i)];
    SingleVertex& position = mesh.singlePositions[static_cast<size_t>(j)];
    position.vertex = j;
    position.bone = 0;
    setVec4(&position.value, xSign * 40 * p.x, 40 * p.y, 40 * p.z, 1);
    SingleVertex& normal = mesh.singleNormals[static_cast<size_t>(j)];
    normal.vertex = j;
    normal.bone = 0;
    setVec4(&normal.value, xSign * n.x / 256, n.y / 256, n.z / 256, 1);
  }
}

// Fills part a's Mesh: every vertex of its records (twice if mirrored), one Batch per object with
// one slot per draw list, and that object's triangles. Refusals here carry offset 0, as the data
// is already parsed.
bool buildFf12Part(Ff12ReaderState& state, const Ff12Part& part, int32_t a, Mesh& mesh) {
  const size_t copies = part.mirrored ? 2 : 1;
  size_t vertices = 0;
  for (const auto& object : part.objects)
    for (const auto& record : object.meshRecords) vertices += static_cast<size_t>(record.vertexCount);
  vertices *= copies;
  if (!fitsInt32(vertices)) return fail(state, "more vertices than a mesh holds", 0);
  allocSinglePositions(static_cast<int32_t>(vertices), &mesh);
  allocSingleNormals(static_cast<int32_t>(vertices), &mesh);
  newBatchArray(part.objects.count(), &mesh);

  // j runs across every record of every object, so vertex indices are unique within the Mesh.
  int32_t j = 0;
  for (size_t h = 0; h < part.objects.size(); ++h) {
    const Ff12Object& object = part.objects[h];
    Batch& batch = mesh.batches[h];
    batch.slots.reset(kFf12DrawLists);
    for (int k = 0; k < kFf12DrawLists; ++k) {
      // Slot k comes from draw list k's entry for this part number, as readFf12Objects left it.
      const Ff12SlotEntry& entry = state.slots[k][a];
      TextureSlot& slot = batch.slots[static_cast<size_t>(k)];
      if (!entry.used) {
        slot.skip = true;
        continue;
      }
      // The slot's texture must be one the file decoded.
      if (static_cast<uint32_t>(entry.texture) >= state.textureCount ||
          static_cast<uint32_t>(entry.palette) >= state.paletteCount)
        return fail(state, "draw list names a missing texture or palette", 0);
      slot.programSet = makeProgramSet();
      // The same t * paletteCount + p layout readFf12Textures decoded into.
      slot.textureIndex = entry.texture * static_cast<int32_t>(state.paletteCount) + entry.palette;
      slot.lit = true;
      slot.twoSided = true;
    }

    size_t triangles = 0;
    for (const auto& record : object.meshRecords) triangles += static_cast<size_t>(record.triangleCount);
    triangles *= copies;
    if (!fitsInt32(triangles)) return fail(state, "more triangles than a batch holds", 0);
    allocTriangles(static_cast<int32_t>(triangles), &batch);

    size_t t = 0;
    for (const auto& record : object.meshRecords) {
      const int32_t base = j;
      emitVertices(mesh, j, record, 1.0f);
      // A mirrored record's copy follows its originals, so mirrorBase is base + vertexCount;
      // unmirrored, mirrorBase goes unused.
      const int32_t mirrorBase = j;
      if (part.mirrored) emitVertices(mesh, j, record, -1.0f);
      for (int32_t i = 2; i < record.stripCount; ++i) {
        if (record.stripEntries[static_cast<size_t>(i)].flags != 0) continue;
        // Each kept strip triangle is written from the original vertices, then, for a mirrored
        // part only, again from the copy.
        for (int32_t b : {base, mirrorBase}) {
          Triangle& triangle = batch.triangles[t++];
          for (int c = 0; c < 3; ++c)
            setCorner(triangle, c, b, record, record.stripEntries[static_cast<size_t>(i - 2 + c)]);
          if (!part.mirrored) break;
        }
      }
    }
  }
  return true;
}

// Makes Shape l, named "Lod l", from level l, with one Mesh per part, and moves draw list l into
// it, leaving that state list empty. There are at most four levels, so l always names a draw list.
bool buildFf12Shapes(Ff12ReaderState& state, Ff12LodTree& lodTree) {
  Scene& scene = *state.scene;
  scene.shapes.reset(lodTree.levels.count());
  for (size_t l = 0; l < lodTree.levels.size(); ++l) {
    const Ff12Level& level = lodTree.levels[l];
    Shape& shape = scene.shapes[l];
    char name[32];
    std::snprintf(name, sizeof name, "Lod %d", static_cast<int>(l));
    setShapeName(&shape, name);
    newMeshArray(level.parts.count(), &shape);
    // The draw list indexes this Shape's meshes, so it may only name parts of this level.
    for (int32_t mesh : state.drawLists[l])
      if (mesh >= level.parts.count()) return fail(state, "draw list names a missing part", 0);
    shape.drawLists.reset(1);
    shape.drawLists[0].meshIndices = std::move(state.drawLists[l]);
    for (int32_t a = 0; a < level.parts.count(); ++a)
      if (!buildFf12Part(state, level.parts[static_cast<size_t>(a)], a, shape.meshes[static_cast<size_t>(a)]))
        return false;
  }
  return true;
}

}  // namespace

// Parses the chunk tree alone, under a fresh budget of kFf12DecodeLimit and with no error to fill.
bool parseChunkTree(Ff12Chunk& node, std::span<const uint8_t> image, size_t chunk) {
  DecodeBudget budget(kFf12DecodeLimit);
  return parseChunkNode(node, image, chunk, 0, budget, nullptr);
}

// Depth-first, a node before its children, so the first match in tree order wins; null when
// nothing matches.
const Ff12Chunk* findChunk(const Ff12Chunk& node, const char* tag) {
  if (std::strcmp(node.tag, tag) == 0) return &node;
  for (const auto& child : node.children)
    if (const Ff12Chunk* found = findChunk(child, tag)) return found;
  return nullptr;
}

bool parseFf12Chunks(Ff12ReaderState& state, std::span<const uint8_t> image, Ff12LodTree& lodTree) {
  Ff12Chunk root;
  if (!parseChunkNode(root, image, 0, 0, *state.budget, &state.error)) return false;
  const Ff12Chunk* fdm = findChunk(root, "@FDM");
  const Ff12Chunk* forChunk = findChunk(root, "@FOR");
  const Ff12Chunk* fte = findChunk(root, "@FTE");
  const Ff12Chunk* fct = findChunk(root, "@FCT");
  if (!fdm) return fail(state, "no @FDM chunk", 0);
  if (!forChunk) return fail(state, "no @FOR chunk", 0);
  if (!fte) return fail(state, "no @FTE chunk", 0);
  if (!fct) return fail(state, "no @FCT chunk", 0);
  makeRootBone(state);
  // The steps stop at the first failure and must run in this order: readFf12Objects fills the
  // slots and draw lists and readFf12Textures the texture and palette counts, all of which
  // buildFf12Shapes reads.
  return readFf12Objects(state, image, *forChunk) && readFf12Textures(state, image, *fte, *fct) &&
         readFf12LodTree(state, lodTree, image, *fdm) && buildFf12Shapes(state, lodTree);
}

// A caller with no budget gets one of kFf12DecodeLimit for this call. The Scene is returned only
// when every step succeeds; otherwise the state's error, or "malformed file" at 0 when none was
// set, goes to error and the partial Scene is freed.
std::unique_ptr<Scene> loadFf12Scene(std::span<const uint8_t> image, ReadError* error, DecodeBudget* budget) {
  DecodeBudget own(kFf12DecodeLimit);
  auto scene = std::make_unique<Scene>();
  auto state = std::make_unique<Ff12ReaderState>();
  state->scene = scene.get();
  state->budget = budget ? budget : &own;
  Ff12LodTree lodTree;
  if (!parseFf12Chunks(*state, image, lodTree)) {
    if (!state->error) fail(*state, "malformed file", 0);
    refuse(error, state->error.reason, state->error.offset);
    return nullptr;
  }
  return scene;
}
