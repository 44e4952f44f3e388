#pragma once
// Shared by the FFX reader tests: loading writer output, a counting program-set factory.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fixtures/ffx_writer.h"
#include "formats/ffx/ffm_model.h"
#include "formats/ffx/ffx_reader.h"
#include "formats/program_set.h"

namespace ffxtest {

// Installs a factory whose program sets count how many were made and how many are alive.
class CountingProgramSets {
 public:
  CountingProgramSets() {
    installProgramSetFactory([this] {
      ++made;
      return std::make_unique<Counted>(&alive);
    });
  }
  ~CountingProgramSets() { installProgramSetFactory(nullptr); }
  int made = 0;
  int alive = 0;

 private:
  class Counted final : public ProgramSetBase {
   public:
    explicit Counted(int* alive) : alive_(alive) { ++*alive_; }
    ~Counted() override { --*alive_; }
    void bind(bool, bool) override {}
    void unbind() override {}

   private:
    int* alive_;
  };
};

inline std::unique_ptr<Scene> load(const ffxw::Archive& archive, bool compressed = false) {
  return loadFfxSceneFromMemory(ffxw::writeFfb(archive, compressed));
}

inline std::unique_ptr<Scene> loadModel(const ffxw::Model& model) {
  ffxw::Archive archive;
  archive.model = model;
  return load(archive);
}

// A tar archive with the given model.ffm bytes and animation members.
inline std::vector<uint8_t> archiveWith(const std::vector<uint8_t>& ffm,
                                        const std::vector<ffxw::TarEntry>& more = {}) {
  std::vector<ffxw::TarEntry> entries = {{"model.ffm", ffm}};
  entries.insert(entries.end(), more.begin(), more.end());
  return ffxw::writeTar(entries);
}

// Parses model.ffm bytes; the bytes must outlive the state.
inline std::unique_ptr<FfmParseState> parse(const std::vector<uint8_t>& ffm) {
  auto state = std::make_unique<FfmParseState>();
  if (!parseFfm(ffm.data(), static_cast<int32_t>(ffm.size()), state.get())) return nullptr;
  return state;
}

// One bone, one part of n position and n normal slots, no strip groups.
inline ffxw::Model slotModel(int slots, int bones = 1) {
  ffxw::Model m;
  m.bones.resize(bones);
  ffxw::Part part;
  for (int i = 0; i < slots; ++i) {
    part.defaultPositions.push_back({int16_t(i), int16_t(2 * i), int16_t(3 * i)});
    part.defaultNormals.push_back({int16_t(-i), int16_t(-2 * i), int16_t(-3 * i)});
  }
  m.parts = {part};
  return m;
}

}  // namespace ffxtest
