#pragma once
// The OpenGL edition's reader of Final Fantasy X ".FFB" archives. It runs quorvane's low-level
// steps (the archive read, the tar lookup, the model.ffm parse with its vertex unpackers, the .ffa
// header and channel decoding) and builds this edition's Scene from what they give. A file that
// fails any check gives no Scene.

#include <cstdint>
#include <memory>
#include <span>

#include "formats/ffx/ffa_animation.h"
#include "formats/ffx/ffm_model.h"
#include "formats/ffx/ffx_archive.h"
#include "formats/read_error.h"
#include "glviewer/model/format_handler.h"
#include "glviewer/model/scene.h"

namespace glviewer {

// ".FFB" archives, models.
class FfxHandler final : public FormatHandler {
 public:
  bool accepts(const char* path) override;
  using FormatHandler::load;
  std::unique_ptr<Scene> load(const char* path, OpenError* error, DecodeBudget& budget) override;
  size_t decodeLimit() const override;
  int32_t fileKind(const char* path) override;
};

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
// animation that fails gives a null entry. What it allocates is charged to `budget`, or without one
// to the parse state's own; a load the budget refuses gives no Scene.
std::unique_ptr<Scene> loadFfxSceneFromMembers(const FfxMembers& members, ReadError* error = nullptr,
                                               DecodeBudget* budget = nullptr);
// The same from the bytes of an ".FFB" file, compressed or plain, within a budget of the format's
// limit.
std::unique_ptr<Scene> loadFfxSceneFromMemory(std::span<const uint8_t> file);
// The same from a file; why it gave no Scene in `error` when given. The load draws on `budget`, or
// on a budget of the format's limit.
std::unique_ptr<Scene> loadFfxScene(const char* path, OpenError* error = nullptr,
                                    DecodeBudget* budget = nullptr);

}  // namespace glviewer
