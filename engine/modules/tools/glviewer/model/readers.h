#pragma once
// The OpenGL edition's readers of Final Fantasy X ".FFB" archives and Kingdom Hearts ".MDLS"
// models. They run quorvane's low-level steps (the archive read, the tar lookup, the model.ffm
// parse with its vertex unpackers, the .ffa header and channel decoding, the Kingdom Hearts record
// chains and textures) and build this edition's Scene from what those give. A file that fails
// any check gives no Scene.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "formats/byte_reader.h"
#include "formats/ffx/ffa_animation.h"
#include "formats/ffx/ffm_model.h"
#include "formats/ffx/ffx_archive.h"
#include "formats/kh1/kh1_layout.h"
#include "glviewer/model/scene.h"

namespace glviewer {

// destination[i] = source[P(i)] (P exchanges bits 3 and 4 of i), each entry's four bytes in their
// stored order: the palettes and texels of this edition hold red, green, blue, alpha.
void reorderClut(uint8_t destination[1024], const uint8_t source[1024]);

// A Scene from a parsed model.ffm (parsed without material groups): the skeleton with Euler
// bones, one SceneMeshSet of one Mesh a part, one Batch a strip group, and the textures, whose
// texel blocks move out of the state. Null when a Batch with triangles names a texture the model
// lacks.
std::unique_ptr<Scene> buildFfxScene(FfmParseState& state);
// Animation `index` of a member as nine channels a bone; null when its data or streams leave the
// member or the archive's decode budget is spent.
std::unique_ptr<BoneAnimation> readFfaAnimation(int32_t index, FfaContext& context);
// A Scene from an archive's members, with four groups from the members "1.ffa" to "4.ffa": a
// missing member, or one whose header or index lies outside it, gives an empty group, and an
// animation that fails gives a null entry.
std::unique_ptr<Scene> loadFfxSceneFromMembers(const FfxMembers& members, ReadError* error = nullptr);
// The same from a whole archive buffer.
std::unique_ptr<Scene> loadFfxSceneFromImage(std::span<const uint8_t> image);
// The same from the bytes of an ".FFB" file, compressed or plain.
std::unique_ptr<Scene> loadFfxSceneFromMemory(std::span<const uint8_t> file);
// The same from a file; why it gave no Scene in `error` when given.
std::unique_ptr<Scene> loadFfxScene(const char* path, OpenError* error = nullptr);

// Fills a Scene from a whole model file; false when the file is rejected (the Scene is then to
// be discarded, and kh1BoneMap is as it was). No copy of the file is kept: this edition plays no
// Kingdom Hearts motions.
bool parseMdls(Scene* scene, std::span<const uint8_t> image, ReadError* error = nullptr);
std::unique_ptr<Scene> readMdls(std::span<const uint8_t> image, ReadError* error = nullptr);
bool readKh1Bones(Scene* scene, ByteReader& file, size_t boneTable, int32_t boneCount);
bool buildKh1Meshes(Scene* scene, ByteReader& file, size_t entryTable, int32_t entryCount);
void buildKh1Mesh(SceneMeshSet* meshSet, int32_t meshIndex, const Kh1PartBuild* parts, int32_t partCount);
// No companion motion file is read; the Scene has no animation groups.
std::unique_ptr<Scene> loadKh1Scene(const char* path, OpenError* error = nullptr);

}  // namespace glviewer
