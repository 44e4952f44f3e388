#include "formats/kh1/kh1_handler.h"

#include <optional>
#include <string>

#include "formats/file_io.h"
#include "formats/file_kinds.h"
#include "formats/game_program.h"
#include "formats/kh1/kh1_layout.h"
#include "formats/kh1/kh1_model.h"
#include "formats/kh1/kh1_mset.h"
#include "formats/motion_engine.h"

namespace {
// The companion motions join the model as the "generic" group; a missing or malformed file, or one
// whose motions the load's budget cannot hold beside the model, leaves the model without motions.
void handOverMotions(Scene& scene, const std::string& path, DecodeBudget& budget) {
  loadKh1Mset(path.c_str(), scene, &budget);
}
}  // namespace

Kh1Handler::Kh1Handler() {
  if (gameProgram().empty()) inflateGameProgram();
  if (MotionEngine* engine = motionEngine()) {
    const Array<uint8_t>& program = gameProgram();
    engine->initialise({program.data(), program.size()});
  }
}

Kh1Handler::~Kh1Handler() {
  if (MotionEngine* engine = motionEngine()) engine->release();
  freeGameProgram();
}

bool Kh1Handler::accepts(const char* path) {
  return kh1Accepts(path);
}

std::unique_ptr<Scene> Kh1Handler::load(const char* path, OpenError* error, DecodeBudget& budget) {
  // The file's block becomes the motion engine's copy of the model.
  std::unique_ptr<Scene> scene =
      loadWholeFile(path, error, budget, [&budget](Array<uint8_t>& file, ReadError* refused) {
        return readMdls(std::move(file), refused, &budget);
      });
  if (!scene) return nullptr;
  if (std::optional<std::string> motions = kh1CompanionPath(path)) handOverMotions(*scene, *motions, budget);
  return scene;
}

size_t Kh1Handler::decodeLimit() const {
  return kKh1DecodeLimit;
}

int32_t Kh1Handler::fileKind(const char* path) {
  return kh1FileKind(path);
}

const char* Kh1Handler::filterString() {
  return "Kingdom Hearts Model (*.MDLS)|*.MDLS|Kingdom Hearts Animation (*.MSET)|*.MSET";
}
