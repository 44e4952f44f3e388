// The OpenGL edition's handlers, registry and Scene lifetime: which paths open, the loaded-scene
// list, and what destroying a Scene frees and asks of the renderer.

#include "glviewer/model/registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <type_traits>

#include "ffxwriter/byte_writer.h"
#include "gl_test_support.h"
#include "glviewer/model/ffx_reader.h"
#include "glviewer/model/kh1_reader.h"

namespace fx = kh1fixture;
namespace fs = std::filesystem;

namespace {

using gltest::CountingProgramSets;

// Each test gets a directory under the system temp directory and a fresh registry; TearDown
// destroys whatever registry is current, so a test that destroys the registry must create a new
// one before it ends.
class GlRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps two runs of this binary from sharing or deleting each
    // other's files.
    dir_ = fs::temp_directory_path() / ("glmodel_registry_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    registry_ = glviewer::createFormatRegistry();
  }
  void TearDown() override {
    glviewer::destroyFormatRegistry();
    fs::remove_all(dir_);
  }
  // The path is returned even if the write failed; the failure is only recorded, and the test goes
  // on.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = (dir_ / name).string();
    EXPECT_TRUE(writeFileBytes(path, bytes));
    return path;
  }

  fs::path dir_;
  glviewer::FormatRegistry* registry_ = nullptr;
};

// The static_assert fails at compile time, and the two dynamic_casts fix the order of the
// handlers: the FFX handler first, then the Kingdom Hearts one.
TEST_F(GlRegistry, TwoHandlersInOrderBehindAVirtualDestructor) {
  static_assert(std::has_virtual_destructor_v<glviewer::FormatHandler>);
  EXPECT_EQ(glviewer::currentFormatRegistry(), registry_);
  ASSERT_EQ(registry_->handlerCount, 2);
  EXPECT_NE(dynamic_cast<glviewer::FfxHandler*>(registry_->handlers[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<glviewer::Kh1Handler*>(registry_->handlers[1].get()), nullptr);
  EXPECT_EQ(registry_->firstScene, nullptr);
}

// Each path opens, or the registry says why it did not, as quorvane's does.
TEST_F(GlRegistry, WhichPathsOpenAsModelsAndWhyOthersDoNot) {
  const std::vector<uint8_t> ffb = ffxw::writeFfb(ffxw::featureArchive(), true);
  const std::vector<uint8_t> mdls = fx::writeMdls(fx::sampleModel());
  const struct {
    std::string name;
    const std::vector<uint8_t>* bytes;
    // As the cases use it: 0 when no handler takes the name, 1 for a model, 2 for a motion file.
    int32_t kind;
    OpenFailure why;  // kNone: it opens
  } cases[] = {
      {"a.FFB", &ffb, 1, OpenFailure::kNone},           {"lower.ffb", &ffb, 1, OpenFailure::kNone},
      {"b.MDLS", &mdls, 1, OpenFailure::kNone},         {"c.mdls", &mdls, 1, OpenFailure::kNone},
      {"d.MSET", &mdls, 2, OpenFailure::kNotAModel},  // a motion file is recognised and never read
      {"nodot", &ffb, 0, OpenFailure::kNoHandler},      {"e.FFB.bak", &ffb, 0, OpenFailure::kNoHandler},
      {"f.MDLS", nullptr, 1, OpenFailure::kCannotOpen},  // no such file
      {"g.FFB", &mdls, 1, OpenFailure::kRejected},       // not an archive
      {"h.MDLS", &ffb, 1, OpenFailure::kRejected},       // not a model file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With no bytes no file is written, so the path names nothing and the open fails with
    // kCannotOpen.
    std::string path = c.bytes ? write(c.name, *c.bytes) : (dir_ / c.name).string();
    // The kind comes from the name alone: "g.FFB" holding MDLS bytes still reports 1 and fails
    // only when it is read.
    EXPECT_EQ(glviewer::registryFileKind(registry_, path.c_str()), c.kind);
    glviewer::Scene* scene = glviewer::openScene(registry_, path.c_str());
    EXPECT_EQ(scene != nullptr, c.why == OpenFailure::kNone);
    const OpenError& error = glviewer::lastOpenError(registry_);
    EXPECT_EQ(error.failure, c.why);
    // The system's reason, or the reader's with its offset.
    if (c.why == OpenFailure::kCannotOpen || c.why == OpenFailure::kRejected) {
      EXPECT_FALSE(error.detail.empty());
    }
    // Each opened scene is cleared before the next case, so the check below shows that failed
    // opens add nothing to the list.
    if (scene) {
      EXPECT_EQ(scene->meshSets.count(), 1);
      glviewer::clearScenes(registry_);
    }
    EXPECT_EQ(registry_->firstScene, nullptr);
  }
}

TEST_F(GlRegistry, OpenedScenesJoinTheTailAndClearingFreesThemWhateverTheirCount) {
  CountingProgramSets programSets;
  const std::string ffb = write("m.FFB", ffxw::writeFfb(ffxw::featureArchive(), false));
  const std::string mdls = write("m.MDLS", fx::writeMdls(fx::sampleModel()));
  glviewer::Scene* first = glviewer::openScene(registry_, ffb.c_str());
  glviewer::Scene* second = glviewer::openScene(registry_, mdls.c_str());
  ASSERT_TRUE(first && second);
  // A failed open between the two leaves the list as it was.
  EXPECT_EQ(glviewer::openScene(registry_, "missing.FFB"), nullptr);
  EXPECT_EQ(registry_->firstScene, first);
  EXPECT_EQ(first->next, second);
  EXPECT_EQ(second->next, nullptr);
  // The feature archive yields four groups, while the sample MDLS yields none.
  EXPECT_EQ(first->groups.count(), 4);
  EXPECT_TRUE(second->groups.empty());
  // clearScenes frees the scene even though its refCount is nonzero, which is why the alive count
  // reaches zero below.
  first->refCount = 1;  // a model instance still counts it
  EXPECT_GT(programSets.alive, 0);
  glviewer::clearScenes(registry_);
  EXPECT_EQ(registry_->firstScene, nullptr);
  EXPECT_EQ(programSets.alive, 0);
}

TEST_F(GlRegistry, DestroyingTheRegistryFreesItsScenes) {
  CountingProgramSets programSets;
  const std::string ffb = write("m.FFB", ffxw::writeFfb(ffxw::featureArchive(), false));
  ASSERT_TRUE(glviewer::openScene(registry_, ffb.c_str()));
  glviewer::destroyFormatRegistry();
  EXPECT_EQ(glviewer::currentFormatRegistry(), nullptr);
  EXPECT_EQ(programSets.alive, 0);
  // A second destroy, with no current registry, must do nothing; the new registry below gives
  // TearDown one to destroy.
  glviewer::destroyFormatRegistry();  // nothing left to destroy
  registry_ = glviewer::createFormatRegistry();
}

// Records what destroying a Scene asks of the renderer.
std::vector<std::vector<uint32_t>> gReleased;
// Each call adds one entry, so one destroyed Scene's release shows as one vector of names.
void recordRelease(int32_t count, const uint32_t* names) {
  gReleased.emplace_back(names, names + count);
}

TEST(GlScene, TextureNamesAreDeletedOnlyWhenTheyWereUploaded) {
  glviewer::installTextureNameRelease(recordRelease);
  for (bool uploaded : {false, true}) {
    SCOPED_TRACE(uploaded);
    gReleased.clear();
    std::unique_ptr<glviewer::Scene> scene = gltest::loadFfx(ffxw::featureArchive());
    ASSERT_TRUE(scene);
    scene->textureNames.reset(scene->textures.count());
    // Names 10, 11 and 12 stand for the feature archive's three textures.
    for (int32_t i = 0; i < scene->textureNames.count(); ++i) scene->textureNames[i] = 10 + i;
    scene->texturesUploaded = uploaded;
    // Destroying the Scene hands its names to the installed release only when texturesUploaded is
    // set.
    scene.reset();
    if (uploaded)
      EXPECT_EQ(gReleased, (std::vector<std::vector<uint32_t>>{{10, 11, 12}}));
    else
      EXPECT_TRUE(gReleased.empty());
  }
  gReleased.clear();
  { glviewer::Scene empty; }  // nothing to free, nothing to release
  EXPECT_TRUE(gReleased.empty());
  // Removing the hook keeps later tests from writing into gReleased.
  glviewer::installTextureNameRelease(nullptr);
}

TEST(GlScene, RecordsStartEmptyAndDestroyInTheirOrder) {
  CountingProgramSets programSets;
  glviewer::Scene scene;
  EXPECT_EQ(scene.rootScale.y, 1.0f);
  EXPECT_EQ(scene.refCount, 0);
  scene.meshSets.reset(1);
  glviewer::newMeshArray(2, &scene.meshSets[0]);
  glviewer::Mesh& mesh = scene.meshSets[0].meshes[1];
  EXPECT_EQ(mesh.batches.count(), 0);
  EXPECT_EQ(mesh.singlePositions.data(), nullptr);
  glviewer::newBatchArray(3, &mesh);
  for (glviewer::Batch& b : mesh.batches) {
    EXPECT_EQ(b.programSet, nullptr);
    EXPECT_FALSE(b.lit || b.twoSided || b.secondPass);
    // Each batch gets a program set counted by programSets, so the zero below proves that
    // destroyMesh freed all three.
    b.programSet = makeProgramSet();
    b.triangles.reset(2);
  }
  glviewer::destroyMesh(&mesh);
  EXPECT_EQ(mesh.batches.count(), 0);
  EXPECT_EQ(programSets.alive, 0);
  // destroyScene leaves the Scene empty and reusable rather than destroyed.
  glviewer::destroyScene(&scene);
  EXPECT_TRUE(scene.meshSets.empty());
}

TEST(GlScene, ATextureListCountsTheScenesTexturesAndBelongsToItsCaller) {
  std::unique_ptr<glviewer::Scene> scene = gltest::loadFfx(ffxw::featureArchive());
  ASSERT_TRUE(scene);
  std::unique_ptr<glviewer::TextureList> list = glviewer::newTextureList(scene.get());
  EXPECT_EQ(list->count, 3);
  EXPECT_EQ(list->entries.count(), 3);
  // Pinning each entry at 20 bytes makes any field added to TextureListEntry fail here.
  EXPECT_EQ(sizeof(glviewer::TextureListEntry), 20u);
}

}  // namespace
