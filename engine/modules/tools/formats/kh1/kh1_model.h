#pragma once
// Kingdom Hearts ".MDLS" models: bones, one Shape of weighted meshes, textures, and the copy of the
// file that the motion engine runs the game's routines over.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formats/array.h"
#include "formats/byte_reader.h"
#include "formats/kh1/kh1_chain.h"
#include "formats/kh1/kh1_layout.h"
#include "formats/scene.h"

// The whole last model file that loaded, and the byte count of it that the motion engine relocates
// (B - A of the file's header, kept within 0 and the copy's size). A file that is rejected leaves
// both as they were.
extern Array<uint8_t> kh1ModelCopy;
extern int32_t kh1ModelCopySize;

// Fills `scene` from a whole model file, charging `budget` for all it makes, the copy included. On
// false the Scene is to be discarded, and kh1BoneMap, kh1ModelCopy and kh1ModelCopySize are as they
// were before the call. `error`, when given, says why, with the offset of the record that was
// refused.
bool parseMdls(Scene* scene, std::span<const uint8_t> image, ReadError* error, DecodeBudget& budget);
// The same for a file read into its own block, which the load has charged and which becomes
// kh1ModelCopy instead of being copied.
bool parseMdls(Scene* scene, Array<uint8_t>&& image, ReadError* error, DecodeBudget& budget);
// A new Scene from a whole model file in memory, or null when the file is rejected. Without a
// budget, the load draws on a budget of the format's limit.
std::unique_ptr<Scene> readMdls(std::span<const uint8_t> image, ReadError* error = nullptr,
                                DecodeBudget* budget = nullptr);
std::unique_ptr<Scene> readMdls(Array<uint8_t>&& image, ReadError* error = nullptr,
                                DecodeBudget* budget = nullptr);

// The steps of parseMdls; `file` reads the whole model file and the offsets are into it.
bool readKh1Bones(Scene* scene, ByteReader& file, size_t boneTable, int32_t boneCount, DecodeBudget& budget);
bool buildKh1Meshes(Scene* scene, ByteReader& file, size_t entryTable, int32_t entryCount,
                    DecodeBudget& budget);
void buildKh1Mesh(Shape* shape, int32_t meshIndex, const Kh1PartBuild* parts, int32_t partCount);

// The companion motion file: the model path with everything from its last '.' replaced by ".mset";
// none when the path has no '.'.
std::optional<std::string> kh1CompanionPath(std::string_view modelPath);
