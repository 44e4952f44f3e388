#include "formats/format_handler.h"
#include "formats/game_program.h"
#include "formats/motion_engine.h"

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

bool Kh1Handler::accepts(const char* path) { return extensionIs(path, ".MDLS") || extensionIs(path, ".MSET"); }

std::unique_ptr<Scene> Kh1Handler::load(const char*) { return nullptr; }

int32_t Kh1Handler::fileKind(const char* path) {
  if (extensionIs(path, ".MDLS")) return kModelFile;
  if (extensionIs(path, ".MSET")) return kAnimationFile;
  return kNotThisFormat;
}

const char* Kh1Handler::filterString() {
  return "Kingdom Hearts Model (*.MDLS)|*.MDLS|Kingdom Hearts Animation (*.MSET)|*.MSET";
}
