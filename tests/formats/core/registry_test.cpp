// quorvane's handlers and registry: extensions, accept tests, kinds and filters, the order of
// precedence, opening into the loaded-scene list and why an open gave nothing.

#include "formats/registry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ffxwriter/byte_writer.h"
#include "fixtures/named_pipe.h"
#include "formats/ff12/ff12_handler.h"
#include "formats/ffx/ffx_handler.h"
#include "formats/kh1/kh1_handler.h"
#include "formats/kh2/kh2_handler.h"
#include "formats/program_set.h"

namespace fs = std::filesystem;

namespace {

// Each handler and tagged program set writes to this list as it is destroyed, so tests can check
// what was freed and in which order.
std::vector<std::string> gEvents;

// Wraps a real handler: answers as it does, and notes each load and its own destruction.
class SpyHandler final : public FormatHandler {
 public:
  // Takes ownership of the wrapped handler; index is its slot in the registry and shows up in the
  // "handler N" event.
  SpyHandler(std::unique_ptr<FormatHandler> inner, int index) : inner_(std::move(inner)), index_(index) {}
  // The event is logged in the body, before inner_ is destroyed along with the other members.
  ~SpyHandler() override { gEvents.push_back("handler " + std::to_string(index_)); }
  bool accepts(const char* path) override { return inner_->accepts(path); }
  using FormatHandler::load;
  // Counts every call, including loads that return no Scene, so a test can tell that a handler was
  // tried even when the file was missing.
  std::unique_ptr<Scene> load(const char* path, OpenError* error, DecodeBudget& budget) override {
    ++loads;
    return inner_->load(path, error, budget);
  }
  size_t decodeLimit() const override { return inner_->decodeLimit(); }
  int32_t fileKind(const char* path) override { return inner_->fileKind(path); }
  const char* filterString() override { return inner_->filterString(); }
  int loads = 0;

 private:
  std::unique_ptr<FormatHandler> inner_;
  int index_;
};

// A program set that does nothing when bound and only logs "scene <tag>" when destroyed, so
// destroying a Scene can be seen.
class TaggedProgramSet final : public ProgramSetBase {
 public:
  explicit TaggedProgramSet(std::string tag) : tag_(std::move(tag)) {}
  ~TaggedProgramSet() override { gEvents.push_back("scene " + tag_); }
  void bind(bool, bool) override {}
  void unbind() override {}

 private:
  std::string tag_;
};

// Takes "*.fake" paths that need no file: each load is a Scene whose one program set is tagged with
// the path, so its destruction shows in gEvents.
class FakeModelHandler final : public FormatHandler {
 public:
  // Decides by extension alone, so the tests can open "*.fake" paths with no file on disk.
  bool accepts(const char* path) override { return extensionIs(path, ".fake"); }
  using FormatHandler::load;
  std::unique_ptr<Scene> load(const char* path, OpenError*, DecodeBudget&) override {
    auto scene = std::make_unique<Scene>();
    // Static, so the stale pointer stays valid; a list that kept it would point at a real Scene
    // rather than freed memory.
    static Scene stale;
    scene->next = &stale;  // openScene must reset the link
    // One shape with one mesh, one batch and one slot: just enough structure to hold the tagged
    // program set that logs this scene's destruction.
    scene->shapes.reset(1);
    newMeshArray(1, &scene->shapes[0]);
    Mesh& mesh = scene->shapes[0].meshes[0];
    newBatchArray(1, &mesh);
    mesh.batches[0].slots.reset(1);
    mesh.batches[0].slots[0].programSet = std::make_unique<TaggedProgramSet>(path);
    return scene;
  }
  // 16 << 20 is 16777216 bytes.
  size_t decodeLimit() const override { return size_t{16} << 20; }
  // Reported as a model file, so openScene loads these paths and appends them.
  int32_t fileKind(const char*) override { return kModelFile; }
  const char* filterString() override { return "Fake (*.fake)|*.fake"; }
};

// A scratch folder per test.
class TempFolder {
 public:
  TempFolder() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    // Named after the current test, so tests never share a folder; anything left from an earlier
    // run is removed first.
    dir_ = fs::path(testing::TempDir()) / (std::string("formats_registry_") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~TempFolder() {
    // The error_code form keeps a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    fs::path p = dir_ / name;
    // Creates parent folders, so names such as "a.FFB/model" put a dot in a folder name.
    fs::create_directories(p.parent_path());
    EXPECT_TRUE(writeFileBytes(p.string(), bytes));
    return p.string();
  }
  // Gives the path without creating anything, for missing files and for the folder itself.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  fs::path dir_;
};

// Starts with "BAR" and 0x01, the four bytes the Kh2 handler accepts; kNotBar starts with other
// letters and is refused.
const std::vector<uint8_t> kBar = {'B', 'A', 'R', 0x01, 0x10, 0, 0, 0};
const std::vector<uint8_t> kNotBar = {'M', 'D', 'L', 'S', 0, 0, 0, 0};

TEST(PathExtension, IsFromTheLastDotAnywhere) {
  struct Case {
    const char* path;
    const char* extension;
  };
  // The extension starts at the last dot anywhere in the path, even one in a folder name, and is
  // "" when there is no dot.
  const Case cases[] = {
      {"model.MDLS", ".MDLS"},
      {"dir/x.tar.FFB", ".FFB"},
      {"noext", ""},
      {"C:\\a.b\\model", ".b\\model"},
      {"a.b/model", ".b/model"},
      {"trailing.", "."},
      {".hidden", ".hidden"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(pathExtension(c.path), c.extension) << c.path;
}

TEST(Handlers, AcceptAndKindByExtensionCaseInsensitively) {
  FfxHandler ffx;
  Kh1Handler kh1;
  Ff12Handler ff12;
  struct Case {
    const char* path;
    bool ffx, kh1, ff12;
    int32_t kh1Kind;
  };
  // Matching ignores case and uses only the last extension, so "x.FFB.bak" and "a.FFBX" match
  // nothing. Kh1 reports kind 1 for .MDLS, 2 for .MSET and 0 otherwise.
  const Case cases[] = {
      {"a.FFB", true, false, false, 0},           {"a.ffb", true, false, false, 0},
      {"d/model.MDLS", false, true, false, 1},    {"model.mdls", false, true, false, 1},
      {"anim.MSET", false, true, false, 2},       {"anim.MsEt", false, true, false, 2},
      {"m.raw", false, false, true, 0},           {"m.RAW", false, false, true, 0},
      {"C:\\a.b\\model", false, false, false, 0}, {"a.FFB/model", false, false, false, 0},
      {"x.FFB.bak", false, false, false, 0},      {"noext", false, false, false, 0},
      {"a.FFBX", false, false, false, 0},         {"a.MDL", false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ffx.accepts(c.path), c.ffx);
    EXPECT_EQ(kh1.accepts(c.path), c.kh1);
    EXPECT_EQ(ff12.accepts(c.path), c.ff12);
    EXPECT_EQ(kh1.fileKind(c.path), c.kh1Kind);
  }
  EXPECT_EQ(ffx.fileKind("a.FFB"), 1);
  EXPECT_EQ(ff12.fileKind("a.raw"), 1);
}

TEST(Handlers, FilterStrings) {
  FfxHandler ffx;
  Kh1Handler kh1;
  Kh2Handler kh2;
  Ff12Handler ff12;
  EXPECT_STREQ(ffx.filterString(), "Final Fantasy X / X2 Model (*.FFB)|*.FFB");
  EXPECT_STREQ(kh1.filterString(),
               "Kingdom Hearts Model (*.MDLS)|*.MDLS|Kingdom Hearts Animation (*.MSET)|*.MSET");
  EXPECT_STREQ(kh2.filterString(),
               "Kingdom Hearts 2 Model (*.MDLX)|*.MDLX|Kingdom Hearts 2 Animation (*.MSET)|*.MSET");
  EXPECT_STREQ(ff12.filterString(), "Final Fantasy XII Model (*.RAW)|*.RAW");
}

TEST(Kh2Handler, TakesFilesThatBeginWithBarAndOneWhateverTheirName) {
  TempFolder dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool accepted;
  };
  // Only the first four bytes count and the name is ignored. Three bytes, version 2 or lowercase
  // letters are refused, while four exact bytes with nothing after them are enough.
  const Case cases[] = {
      {"x.bin", kBar, true},
      {"exactly_four", {'B', 'A', 'R', 0x01}, true},
      {"model.MDLX", kBar, true},
      {"three.bin", {'B', 'A', 'R'}, false},
      {"two.bin", {'B', 'A', 0x01, 0}, false},
      {"version2.bin", {'B', 'A', 'R', 0x02, 0}, false},
      {"lower.bin", {'b', 'a', 'r', 0x01}, false},
      {"empty.bin", {}, false},
      {"other.bin", kNotBar, false},
  };
  Kh2Handler kh2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.write(c.name, c.bytes);
    EXPECT_EQ(kh2.accepts(path.c_str()), c.accepted);
    // A second call must give the same answer.
    EXPECT_TRUE(kh2.accepts(path.c_str()) == c.accepted);  // asking again reopens the file
  }
  EXPECT_FALSE(kh2.accepts(dir.path("missing.bin").c_str()));
  // An empty name gives the folder's own path, which is not a readable file.
  EXPECT_FALSE(kh2.accepts(dir.path("").c_str()));  // the folder itself

  struct Kind {
    const char* path;
    int32_t kind;
  };
  // .mset in any case is kind 2, and every other path is kind 1, even one with no extension.
  const Kind kinds[] = {{"a.mset", 2}, {"a.MSET", 2}, {"x.bin", 1}, {"model.MDLX", 1}, {"noext", 1}};
  for (const Kind& k : kinds) EXPECT_EQ(kh2.fileKind(k.path), k.kind) << k.path;
}

class RegistryTest : public testing::Test {
 protected:
  // Wraps each built-in handler in place, so their order is kept, then appends the fake handler as
  // the fifth at index 4, the lowest precedence.
  void SetUp() override {
    gEvents.clear();
    registry_ = createFormatRegistry();
    // The wrapping and the fixed size of spies_ both rely on exactly four built-in handlers.
    ASSERT_EQ(registry_->handlerCount, 4);
    for (int i = 0; i < 4; ++i) {
      auto spy = std::make_unique<SpyHandler>(std::move(registry_->handlers[i]), i);
      spies_[i] = spy.get();
      registry_->handlers[i] = std::move(spy);
    }
    auto fake = std::make_unique<SpyHandler>(std::make_unique<FakeModelHandler>(), 4);
    spies_[4] = fake.get();
    // handlerCount is read as the new slot before it is incremented.
    registry_->handlers[registry_->handlerCount++] = std::move(fake);
  }
  // Frees the registry's scenes and handlers, which includes the spies and the fake.
  void TearDown() override { destroyFormatRegistry(); }

  int totalLoads() const {
    int n = 0;
    for (SpyHandler* s : spies_) n += s->loads;
    return n;
  }
  // The index of the one handler that loaded since the last call, or -1.
  int loader() {
    int found = -1;
    for (int i = 0; i < 5; ++i)
      if (spies_[i]->loads) {
        // Two handlers loading for one path would mean the registry tried more than the first
        // accepting handler.
        EXPECT_EQ(found, -1) << "two handlers loaded";
        found = i;
        // Resets the count, so the next call sees only later loads.
        spies_[i]->loads = 0;
      }
    return found;
  }
  std::vector<Scene*> listed() const {
    std::vector<Scene*> out;
    // Walks next links from firstScene, so a stale link would loop or reach the static Scene.
    for (Scene* s = registry_->firstScene; s; s = s->next) out.push_back(s);
    return out;
  }
  // The fake loads leave a stale link; openScene must have cleared it. Cleared here either way, so
  // that a fault shows as a failure, not as a cycle in the list.
  Scene* openFake(const char* path) {
    Scene* s = openScene(registry_, path);
    EXPECT_NE(s, nullptr);
    if (s) {
      EXPECT_EQ(s->next, nullptr);
      // Cleared even after a failed check, so later list walks end.
      s->next = nullptr;
    }
    return s;
  }
  std::vector<Scene*> openThree() {
    std::vector<Scene*> scenes;
    // Opened in order a, b, c, so the list should hold them in that order.
    for (const char* p : {"a.fake", "b.fake", "c.fake"}) scenes.push_back(openFake(p));
    return scenes;
  }

  FormatRegistry* registry_ = nullptr;
  SpyHandler* spies_[5] = {};
};

TEST_F(RegistryTest, FirstAcceptingHandlerInPrecedenceOrderDecides) {
  TempFolder dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t kind;
    int handler;  // which one loads; -1 none
  };
  // The handlers are tried in order FFX, KH1, KH2, FF12. FFX and KH1 decide by extension, KH2 by
  // the BAR bytes and FF12 by .raw. So a BAR file named .raw goes to KH2, and any name whose last
  // dot lies in a folder falls through to the content test.
  const Case cases[] = {
      {"model.FFB", kBar, 1, 0},  // extension before content
      {"model.MDLS", kBar, 1, 1},
      {"anim.MSET", kBar, 2, 1},  // Kingdom Hearts takes every .MSET before the BAR test
      {"anim.mset", kNotBar, 2, 1},
      {"x.bin", kBar, 1, 2},
      {"x.raw", kBar, 1, 2},  // the BAR test comes before the .raw extension
      {"x.RAW", kNotBar, 1, 3},
      {"x.bin", kNotBar, 0, -1},
      {"a.FFB/model", kNotBar, 0, -1},  // the only dot is in a folder name
      {"a.FFB/barmodel", kBar, 1, 2},
      {"c.d/model.mdlx", kBar, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // x.bin appears twice; the second write replaces the first file's contents.
    std::string path = dir.write(c.name, c.bytes);
    EXPECT_EQ(registryFileKind(registry_, path.c_str()), c.kind);
    registryLoad(registry_, path.c_str());
    EXPECT_EQ(loader(), c.handler);
  }
  // A missing file cannot pass the BAR test, and its extension fits no handler, so its kind is 0
  // and nothing is loaded.
  EXPECT_EQ(registryFileKind(registry_, dir.path("missing.bin").c_str()), 0);
  EXPECT_EQ(registryLoad(registry_, dir.path("missing.bin").c_str()), nullptr);
  EXPECT_EQ(loader(), -1);
}

TEST_F(RegistryTest, OpenSceneAppendsModelsAtTheTail) {
  std::vector<Scene*> scenes = openThree();
  EXPECT_EQ(listed(), scenes);
  EXPECT_EQ(scenes[2]->next, nullptr);
  for (Scene* s : scenes) EXPECT_EQ(s->refCount, 0);
}

TEST_F(RegistryTest, OpenSceneLoadsNothingForAnimationsUnknownOrMissingFiles) {
  TempFolder dir;
  Scene* first = openFake("a.fake");
  ASSERT_NE(first, nullptr);
  // Only loads from the failing opens below should count.
  spies_[4]->loads = 0;
  const std::string anim = dir.write("anim.MSET", kNotBar);
  const std::string barAnim = dir.write("bar.mset", kBar);
  const std::string unknown = dir.write("notes.txt", kNotBar);
  const std::string paths[] = {anim,
                               barAnim,
                               unknown,
                               dir.path("missing.FFB"),
                               dir.path("missing.MDLS"),
                               dir.path("missing.raw"),
                               dir.path("missing.bin")};
  for (const std::string& p : paths) {
    SCOPED_TRACE(p);
    EXPECT_EQ(openScene(registry_, p.c_str()), nullptr);
    // A failed open adds nothing, so the list still holds only the first Scene.
    EXPECT_EQ(listed(), std::vector<Scene*>{first});
  }
  EXPECT_EQ(registryFileKind(registry_, anim.c_str()), 2);
  // Animations and unknown files are never loaded; the missing models were tried and gave nothing.
  EXPECT_EQ(spies_[1]->loads, 1);  // missing.MDLS
  // missing.FFB and missing.raw reach handlers 0 and 3. missing.bin reaches none, because the BAR
  // test cannot read it.
  EXPECT_EQ(spies_[0]->loads + spies_[2]->loads + spies_[3]->loads, 2);
  EXPECT_EQ(totalLoads(), 3);
}

// Why an open gave no Scene, for each way it can fail, and kNone again after a success.
TEST_F(RegistryTest, LastOpenErrorSaysWhyNoSceneCame) {
  TempFolder dir;
  // The platform's text for ENOENT, which the detail is expected to match word for word.
  const std::string noSuchFile = std::strerror(ENOENT);
  // Files one byte over a reader's limit; sparse, so nothing is written, and none is read.
  auto sparse = [&](const std::string& name, const std::vector<uint8_t>& head, uintmax_t size) {
    std::string path = dir.write(name, head);
    // Extends the file with resize_file instead of writing bytes, so a file past the limit costs
    // no disk writes.
    fs::resize_file(path, size);
    return path;
  };
  // A folder and pipes named as models, by extension and (for the "BAR" test, which reads the
  // file) by none: refused at once, without waiting for a writer.
  fs::create_directory(dir.path("folder.FFB"));
  const NamedPipe pipes[] = {NamedPipe(dir.path("pipe.MDLS")), NamedPipe(dir.path("pipe.MDLX")),
                             NamedPipe(dir.path("pipe.bin"))};
  for (const NamedPipe& pipe : pipes) ASSERT_TRUE(pipe.made()) << pipe.path();
  // 33554433 is 32 << 20 | 1, one byte past 32 MiB; since << binds tighter than |, the case sizes
  // below are limit + 1.
  const std::string tooLarge = "33554433 bytes, larger than the 33554432 bytes this format allows";
  struct Case {
    std::string path;
    OpenFailure failure;
    std::string detail;
  };
  // kNoHandler is for names no handler takes, and kNotAModel for animations. kCannotOpen carries
  // the system error text, or "not a regular file" for pipes, and kRejected the reader's own
  // message with the byte where it stopped.
  const Case cases[] = {
      {dir.write("notes.txt", kNotBar), OpenFailure::kNoHandler, ""},
      {dir.path("missing.bin"), OpenFailure::kCannotOpen, noSuchFile},
      {dir.write("anim.MSET", kNotBar), OpenFailure::kNotAModel, ""},
      {dir.path("missing.MDLS"), OpenFailure::kCannotOpen, noSuchFile},
      {dir.path("missing.FFB"), OpenFailure::kCannotOpen, noSuchFile},
      {dir.path("missing.raw"), OpenFailure::kCannotOpen, noSuchFile},
      {dir.path("folder.FFB"), OpenFailure::kCannotOpen, std::strerror(EISDIR)},
      {dir.path("pipe.MDLS"), OpenFailure::kCannotOpen, "not a regular file"},
      {dir.path("pipe.MDLX"), OpenFailure::kCannotOpen, "not a regular file"},
      {dir.path("pipe.bin"), OpenFailure::kCannotOpen, "not a regular file"},
      {sparse("huge.MDLS", kNotBar, 32 << 20 | 1), OpenFailure::kTooLarge, tooLarge},
      {sparse("huge.bin", kBar, 32 << 20 | 1), OpenFailure::kTooLarge, tooLarge},
      {sparse("huge.raw", kNotBar, 32 << 20 | 1), OpenFailure::kTooLarge, tooLarge},
      {sparse("huge.FFB", kNotBar, 257 << 20 | 1), OpenFailure::kTooLarge,
       "269484033 bytes, larger than the 269484032 bytes this format allows"},
      {dir.write("short.MDLS", kNotBar), OpenFailure::kRejected, "read out of bounds at byte 0"},
      {dir.write("short.bin", kBar), OpenFailure::kRejected, "archive header short at byte 0"},
      {dir.write("empty.raw", {}), OpenFailure::kRejected, "chunk header outside the file at byte 0"},
      {dir.write("empty.FFB", {}), OpenFailure::kRejected, "no model.ffm member at byte 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(openScene(registry_, c.path.c_str()), nullptr);
    const OpenError& error = lastOpenError(registry_);
    EXPECT_EQ(error.failure, c.failure);
    EXPECT_EQ(error.detail, c.detail);
  }
  // No pipe may have been opened in a way that waits for a writer, or the test would hang.
  for (const NamedPipe& pipe : pipes) EXPECT_FALSE(pipe.waitedOn()) << pipe.path();
  openFake("a.fake");
  // A successful open resets both the failure and the detail.
  EXPECT_EQ(lastOpenError(registry_).failure, OpenFailure::kNone);
  EXPECT_EQ(lastOpenError(registry_).detail, "");
  // Without a registry, the answer is kNone.
  EXPECT_EQ(lastOpenError(nullptr).failure, OpenFailure::kNone);
}

TEST_F(RegistryTest, UnlinkSceneOfTheSecondOfThreeKeepsFirstAndThird) {
  std::vector<Scene*> scenes = openThree();
  // Unlinking leaves the Scene allocated; the test takes ownership of it below.
  unlinkScene(registry_, scenes[1]);
  EXPECT_EQ(listed(), (std::vector<Scene*>{scenes[0], scenes[2]}));
  std::unique_ptr<Scene> owned(scenes[1]);

  // A Scene that is not listed leaves the list as it was.
  Scene stranger;
  unlinkScene(registry_, &stranger);
  // A Scene already unlinked is no longer found, so unlinking it again changes nothing.
  unlinkScene(registry_, owned.get());
  EXPECT_EQ(listed(), (std::vector<Scene*>{scenes[0], scenes[2]}));

  unlinkScene(registry_, scenes[0]);
  EXPECT_EQ(listed(), std::vector<Scene*>{scenes[2]});
  unlinkScene(registry_, scenes[2]);
  EXPECT_EQ(registry_->firstScene, nullptr);
  // Deleted by hand, because after unlinking the registry no longer frees them.
  delete scenes[0];
  delete scenes[2];
  unlinkScene(registry_, &stranger);  // an empty list stays empty
  EXPECT_EQ(registry_->firstScene, nullptr);
}

TEST_F(RegistryTest, ClearScenesDestroysAllHeadFirstWhateverTheirCount) {
  std::vector<Scene*> scenes = openThree();
  // Non-zero counts must not keep a Scene from being destroyed.
  scenes[0]->refCount = 5;
  scenes[2]->refCount = 1;
  gEvents.clear();
  clearScenes(registry_);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"scene a.fake", "scene b.fake", "scene c.fake"}));
  EXPECT_EQ(registry_->firstScene, nullptr);
  // A second clear on the empty list destroys nothing and logs nothing.
  clearScenes(registry_);
  EXPECT_EQ(gEvents.size(), 3u);
}

TEST_F(RegistryTest, HandlerAtAndTheCurrentRegistry) {
  EXPECT_EQ(getFormatRegistry(), registry_);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(handlerAt(registry_, i), spies_[i]) << i;
  // Every index outside 0 to handlerCount - 1 gives nullptr, including negative ones and
  // kMaxHandlers.
  EXPECT_EQ(handlerAt(registry_, 5), nullptr);
  EXPECT_EQ(handlerAt(registry_, -1), nullptr);
  EXPECT_EQ(handlerAt(registry_, FormatRegistry::kMaxHandlers), nullptr);
}

TEST(FormatRegistry, BuiltWithTheFourHandlersInOrder) {
  FormatRegistry* registry = createFormatRegistry();
  EXPECT_EQ(getFormatRegistry(), registry);
  EXPECT_EQ(registry->handlerCount, 4);
  EXPECT_EQ(registry->firstScene, nullptr);
  // The four built-in handlers in precedence order; slot 4 is empty in a registry built without
  // the test fixture.
  EXPECT_NE(dynamic_cast<FfxHandler*>(handlerAt(registry, 0)), nullptr);
  EXPECT_NE(dynamic_cast<Kh1Handler*>(handlerAt(registry, 1)), nullptr);
  EXPECT_NE(dynamic_cast<Kh2Handler*>(handlerAt(registry, 2)), nullptr);
  EXPECT_NE(dynamic_cast<Ff12Handler*>(handlerAt(registry, 3)), nullptr);
  EXPECT_EQ(handlerAt(registry, 4), nullptr);
  EXPECT_EQ(handlerAt(registry, -1), nullptr);
  destroyFormatRegistry();
  EXPECT_EQ(getFormatRegistry(), nullptr);
  // With no current registry, the call finds nothing to free.
  destroyFormatRegistry();  // nothing current: nothing happens
}

TEST_F(RegistryTest, DestroyFormatRegistryClearsScenesThenHandlersInOrder) {
  openThree();
  gEvents.clear();
  destroyFormatRegistry();
  EXPECT_EQ(getFormatRegistry(), nullptr);
  // Scenes are destroyed first, head first, then the handlers by index.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"scene a.fake", "scene b.fake", "scene c.fake", "handler 0",
                                               "handler 1", "handler 2", "handler 3", "handler 4"}));
}

TEST(FormatRegistry, FreeingTheCurrentRegistryDirectlyForgetsIt) {
  FormatRegistry* registry = createFormatRegistry();
  // Deleting the registry directly also clears the current registry, so the destroy call below
  // finds nothing to free.
  delete registry;
  EXPECT_EQ(getFormatRegistry(), nullptr);
  destroyFormatRegistry();  // must not free it again
}

}  // namespace
