#pragma once
// The OpenGL edition's reader of Kingdom Hearts ".MDLS" models. It runs quorvane's low-level steps
// (the file's frame, the record chains and the textures) and builds this edition's Scene from what
// they give, with Euler-angle bones and no motions. A file that fails any check gives no Scene.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "formats/byte_reader.h"
#include "formats/kh1/kh1_layout.h"
#include "formats/read_error.h"
#include "glviewer/model/format_handler.h"
#include "glviewer/model/scene.h"

namespace glviewer {

// ".MDLS" models; ".MSET" motions are recognised and never loaded.
class Kh1Handler final : public FormatHandler {
 public:
  bool accepts(const char* path) override;
  using FormatHandler::load;
  std::unique_ptr<Scene> load(const char* path, OpenError* error, DecodeBudget& budget) override;
  size_t decodeLimit() const override;
  int32_t fileKind(const char* path) override;
};

// Fills a Scene from a whole model file, charging `budget` for what it makes; false when the file
// is rejected (the Scene is then to be discarded, and kh1BoneMap is as it was). No copy of the file
// is kept: this edition plays no Kingdom Hearts motions.
bool parseMdls(Scene* scene, std::span<const uint8_t> image, ReadError* error, DecodeBudget& budget);
// Without a budget, the load draws on a budget of the format's limit.
std::unique_ptr<Scene> readMdls(std::span<const uint8_t> image, ReadError* error = nullptr,
                                DecodeBudget* budget = nullptr);
bool readKh1Bones(Scene* scene, ByteReader& file, size_t boneTable, int32_t boneCount, DecodeBudget& budget);
bool buildKh1Meshes(Scene* scene, ByteReader& file, size_t entryTable, int32_t entryCount,
                    DecodeBudget& budget);
void buildKh1Mesh(SceneMeshSet* meshSet, int32_t meshIndex, const Kh1PartBuild* parts, int32_t partCount);
// No companion motion file is read; the Scene has no animation groups. The load draws on `budget`,
// or on a budget of the format's limit.
std::unique_ptr<Scene> loadKh1Scene(const char* path, OpenError* error = nullptr,
                                    DecodeBudget* budget = nullptr);

}  // namespace glviewer
