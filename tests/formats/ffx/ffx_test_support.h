#pragma once
// Shared by the FFX reader tests: loading writer output, a counting program-set factory.

#include <gtest/gtest.h>

#include <memory>
#include <string>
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

// The feature archive's members written apart, with where the writer put things, for tests that
// damage one of them.
struct Feature {
  Feature() : archive(ffxw::featureArchive()) {
    ffm = ffxw::writeFfm(archive.model, &layout);
    for (int n = 0; n < 4; ++n)
      if (archive.animations[n]) {
        ffa[n] = ffxw::writeFfa(*archive.animations[n], &animationLayout[n]);
      }
  }
  std::vector<uint8_t> tar() const {
    std::vector<ffxw::TarEntry> members;
    for (int n = 0; n < 4; ++n)
      if (!ffa[n].empty()) members.push_back({std::to_string(n + 1) + ".ffa", ffa[n]});
    return archiveWith(ffm, members);
  }
  ffxw::Archive archive;
  ffxw::ModelLayout layout;
  std::vector<uint8_t> ffm;
  std::vector<uint8_t> ffa[4];
  ffxw::AnimationLayout animationLayout[4];
};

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
