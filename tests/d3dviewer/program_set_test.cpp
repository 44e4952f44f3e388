// Program sets on a real device drawing into an offscreen surface: the shared programs' lifetime,
// the program each binding picks under both pixel-profile kinds, the wireframe programs made on
// first use, and the pictures the stored programs draw.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "d3dviewer/renderer/device.h"
#include "d3dviewer/renderer/program_sets.h"
#include "d3dviewer/renderer/scene_graph.h"
#include "d3dviewer/renderer/stored_programs.h"
#include "platform/egl_surface.h"

namespace {

constexpr int kSize = 64;

// Channels from 0 to 255 read back from one pixel.
struct Rgb {
  int r, g, b;
};

class ProgramSetTest : public ::testing::Test {
 protected:
  // An ASSERT inside this void helper only returns from start, so every caller checks
  // HasFatalFailure before going on.
  void start(bool lowProfile) {
    surface = EglOffscreenSurface::create(kSize, kSize);
    ASSERT_NE(surface, nullptr) << "no EGL offscreen surface";
    // The override must come before startRenderer, because the profiles are picked when the
    // renderer starts; the last assertion confirms that gLowFragmentProfile followed it.
    if (lowProfile) overrideD3D9LatestProfiles(CG_PROFILE_VS_2_0, CG_PROFILE_PS_2_0);
    startRenderer(surface.get());
    ASSERT_TRUE(gDevice);
    ASSERT_EQ(gLowFragmentProfile, lowProfile);
  }
  void TearDown() override {
    stopRenderer();
    resetD3D9LatestProfiles();
  }

  std::unique_ptr<EglOffscreenSurface> surface;
};

// With only a camera in the scene, the corners and centre must all show the 0x7F7F7F clear colour;
// alpha is masked off, so only RGB is compared.
TEST_F(ProgramSetTest, InitialFrameIsClearedToMiddleGrey) {
  start(false);
  if (HasFatalFailure()) return;
  RootNode root;
  // Made on the heap and handed to the root, which destroys its children when it goes out of scope
  // at the end of the test.
  auto* camera = new CameraNode();
  camera->position = {0, 0, 400, 1};
  appendChild(&root, camera);
  RenderState state;
  state.root = &root;
  state.camera = camera;
  setViewSize(&state, kSize, kSize);
  // The update pass must run before renderScene, so that world matrices and the camera exist when
  // the frame is drawn.
  updateScene(&state);
  renderScene(&state);
  PixelImage image = surface->readPixels();
  for (int y : {0, kSize / 2, kSize - 1}) {
    for (int x : {0, kSize / 2, kSize - 1}) EXPECT_EQ(image.at(x, y) & 0xFFFFFFu, 0x7F7F7Fu) << x << "," << y;
  }
}

// The five shared slots are null before any ProgramSet exists. The first set fills them and the
// second reuses them. They are emptied only when the last set goes, and a later set fills them
// again.
TEST_F(ProgramSetTest, SharedProgramsLiveFromTheFirstProgramSetToTheLast) {
  start(false);
  if (HasFatalFailure()) return;
  // Reads the slots as raw pointers, so each comparison checks identity, not contents.
  auto slots = [] {
    return std::vector<const void*>{gTexturedLitProgram.get(), gTexturedProgram.get(), gPlainProgram.get(),
                                    gLitProgram.get(), gSharedVertexProgram.get()};
  };
  const std::vector<const void*> none(5, nullptr);
  EXPECT_EQ(slots(), none);

  auto first = std::make_unique<ProgramSet>();
  std::vector<const void*> made = slots();
  for (const void* p : made) EXPECT_NE(p, nullptr);
  // Under the normal profile these two slots compile different sources, so their programs must be
  // different objects.
  EXPECT_NE(gTexturedLitProgram->program, gTexturedProgram->program);
  EXPECT_EQ(gProgramSetCount, 1);

  auto second = std::make_unique<ProgramSet>();
  EXPECT_EQ(slots(), made);  // nothing compiled again
  EXPECT_EQ(gProgramSetCount, 2);

  first.reset();
  EXPECT_EQ(slots(), made);
  second.reset();
  EXPECT_EQ(slots(), none);
  EXPECT_EQ(gProgramSetCount, 0);

  auto third = std::make_unique<ProgramSet>();
  for (const void* p : slots()) EXPECT_NE(p, nullptr);
}

TEST_F(ProgramSetTest, TheFactoryMakesProgramSets) {
  start(false);
  if (HasFatalFailure()) return;
  installD3dProgramSets();
  std::unique_ptr<ProgramSetBase> made = makeProgramSet();
  EXPECT_NE(dynamic_cast<ProgramSet*>(made.get()), nullptr);
  EXPECT_EQ(gProgramSetCount, 1);
  made.reset();
  // Clears the installed factory, so makeProgramSet in later code no longer makes D3D sets; the
  // count is already zero after the reset above.
  installProgramSetFactory({});
  EXPECT_EQ(gProgramSetCount, 0);
}

// Under the low profile, TexturedLit falls back to the texture-only source, Lit to its low-profile
// source and the vertex slot to vertex lighting; Textured and Plain use one source under both
// kinds.
TEST(ProgramChoiceTest, EachSlotCompilesItsSourceForTheProfileKind) {
  struct Case {
    SharedProgram slot;
    const char* normal;
    const char* low;
  };
  const Case cases[] = {
      {SharedProgram::TexturedLit, texturedLitSource, textureOnlySource},
      {SharedProgram::Textured, textureOnlySource, textureOnlySource},
      {SharedProgram::Plain, whiteSource, whiteSource},
      {SharedProgram::Lit, litSource, lowProfileLitSource},
      {SharedProgram::Vertex, passThroughVertexSource, vertexLightingSource},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ on const char* compares addresses, so the slot must return the stored string
    // itself, not an equal copy.
    EXPECT_EQ(sharedProgramSource(c.slot, false), c.normal);
    EXPECT_EQ(sharedProgramSource(c.slot, true), c.low);
  }
}

TEST(StoredProgramsTest, EveryLineEndsWithCarriageReturnAndLineFeed) {
  const char* sources[] = {
      wireFragmentSource, wireVertexSource,    texturedLitSource,       textureOnlySource,   litSource,
      whiteSource,        lowProfileLitSource, passThroughVertexSource, vertexLightingSource};
  for (const char* s : sources) {
    size_t n = std::strlen(s);
    // ASSERT ends the whole test on a source of two characters or fewer, before the indexing
    // below.
    ASSERT_GT(n, 2u);
    EXPECT_EQ(s[n - 1], '\n');
    for (size_t i = 0; i < n; ++i) {
      if (s[i] == '\n') {
        EXPECT_TRUE(i > 0 && s[i - 1] == '\r') << s;
      }
    }
  }
}

// A node that draws one square in the middle of the view the way a model slot is drawn.
class SquareNode final : public SceneNode {
 public:
  // Six vertices make two triangles covering a 100-unit square centred on the origin at z 0.
  // Stream 0 holds the position (16 bytes) and stream 1 the UV, mapping -50..50 to 0..1, so corner
  // (50, -50) gets (1, 0). Stream 2 gives every vertex the same normal and stream 3 the same
  // packed colour (4 bytes).
  SquareNode(ProgramSetBase* set, const std::unique_ptr<DeviceTexture>* texture, uint32_t colour, Vec4 normal)
      : SceneNode(kModelInstanceKind), set_(set), texture_(texture) {
    streams = createVertexStreams(6);
    const float corners[6][2] = {{-50, -50}, {50, -50}, {50, 50}, {-50, -50}, {50, 50}, {-50, 50}};
    fill(0, [&](uint8_t* p, int i) {
      Vec4 v = {corners[i][0], corners[i][1], 0, 1};
      std::memcpy(p, &v, 16);
    });
    fill(1, [&](uint8_t* p, int i) {
      float uv[2] = {(corners[i][0] + 50) / 100, (corners[i][1] + 50) / 100};
      std::memcpy(p, uv, 8);
    });
    fill(2, [&](uint8_t* p, int) { std::memcpy(p, &normal, 16); });
    fill(3, [&](uint8_t* p, int) { std::memcpy(p, &colour, 4); });
  }
  // Culling is turned off so the square shows whatever its winding. The wireframe path returns
  // before the set is bound, so it never touches the set's programs.
  void draw() override {
    gDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    if (wireframe) {
      drawWireframe(streams.get());
      return;
    }
    bindTextureLinear(texture_);
    // The set picks its fragment program from these two flags; the picture test then reads
    // set.fragmentProgram to check the choice.
    set_->bind(textureOn, useNormals);
    drawVertexStreams(streams.get());
    set_->unbind();
  }

  bool textureOn = false;
  bool useNormals = false;
  bool wireframe = false;
  std::unique_ptr<VertexStreams> streams;

 private:
  // Locks the whole buffer (offset and size 0) and writes vertex i at i times that stream's
  // stride. A failed lock returns from fill without writing.
  template <class F>
  void fill(int stream, F write) {
    void* data = nullptr;
    ASSERT_EQ(streams->buffers[stream]->Lock(0, 0, &data, 0), D3D_OK);
    for (int i = 0; i < 6; ++i) write(static_cast<uint8_t*>(data) + i * kVertexStreamStrides[stream], i);
    streams->buffers[stream]->Unlock();
  }
  ProgramSetBase* set_;
  // Points at the caller's unique_ptr, not the texture; the wireframe test passes nullptr.
  const std::unique_ptr<DeviceTexture>* texture_;
};

class ProgramPictureTest : public ProgramSetTest, public ::testing::WithParamInterface<bool> {
 protected:
  // One texel B 40, G 80, R 200, A 255.
  std::unique_ptr<DeviceTexture> makeTexture() {
    DeviceRef<IDirect3DTexture9> texture;
    // The bytes are written in memory order B, G, R, A, which A8R8G8B8 lays out as the stored
    // colour.
    gDevice->CreateTexture(2, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.put(), nullptr);
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 2; ++x) {
        uint8_t* p = static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4;
        p[0] = 40, p[1] = 80, p[2] = 200, p[3] = 255;
      }
    }
    texture->UnlockRect(0);
    // The device texture takes over the COM reference.
    return std::make_unique<D3dDeviceTexture>(std::move(texture));
  }

  // Pixel (32, 32) lies inside the square. The square is unlinked and its parent cleared before
  // the local root dies, because the caller owns the square; otherwise the root would destroy it,
  // or the square's destructor would unlink it from a root that no longer exists.
  Rgb drawCentre(SquareNode* square) {
    RootNode root;
    auto* camera = new CameraNode();
    camera->position = {0, 0, 400, 1};
    appendChild(&root, camera);
    appendChild(&root, square);
    RenderState state;
    state.root = &root;
    state.camera = camera;
    setViewSize(&state, kSize, kSize);
    updateScene(&state);
    renderScene(&state);
    uint32_t p = surface->readPixels().at(kSize / 2, kSize / 2);
    unlinkChild(&root, square);
    square->parent = nullptr;
    // Red is in the low byte, green in the next and blue in the third; alpha in the top byte is
    // dropped.
    return {static_cast<int>(p & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p >> 16 & 0xFF)};
  }
};

// Allows 3 per channel of rounding and filtering difference between devices.
void expectNear(Rgb got, Rgb want, const char* what) {
  EXPECT_NEAR(got.r, want.r, 3) << what;
  EXPECT_NEAR(got.g, want.g, 3) << what;
  EXPECT_NEAR(got.b, want.b, 3) << what;
}

TEST_P(ProgramPictureTest, EachBindingDrawsWithItsProgram) {
  const bool low = GetParam();
  start(low);
  if (HasFatalFailure()) return;
  auto texture = makeTexture();
  // Made before the cases table, so the shared programs exist when the table reads the globals'
  // pointers.
  ProgramSet set;
  // A normal turned away from the eye: diffuse light 0.6. Vertex colour R 64, G 128, B 255.
  SquareNode square(&set, &texture, 0xFF4080FFu, {0.8f, 0.0f, 0.6f, 0.0f});

  struct Case {
    bool textureOn, useNormals;
    FragmentProgram* program;
    Rgb normal, lowProfile;
  };
  // Normal profile: light = 0.1 ambient + 0.6 diffuse, times the texture when on; the vertex
  // colour does not reach the picture. Low profile: the texture alone, or the vertex-lit colour.
  const Case cases[] = {
      {true, true, gTexturedLitProgram.get(), {145, 74, 50}, {200, 80, 40}},
      {true, false, gTexturedProgram.get(), {200, 80, 40}, {200, 80, 40}},
      {false, false, gPlainProgram.get(), {255, 255, 255}, {255, 255, 255}},
      {false, true, gLitProgram.get(), {179, 179, 179}, {38, 76, 151}},
  };
  for (const Case& c : cases) {
    square.textureOn = c.textureOn;
    square.useNormals = c.useNormals;
    Rgb got = drawCentre(&square);
    EXPECT_EQ(set.fragmentProgram, c.program);
    EXPECT_EQ(set.vertexProgram, gSharedVertexProgram.get());
    expectNear(got, low ? c.lowProfile : c.normal,
               c.textureOn ? (c.useNormals ? "on, on" : "on, off") : (c.useNormals ? "off, on" : "off, off"));
  }
}

// The wireframe globals stay null until the first wireframe draw makes them. A second draw must
// reuse the same set, and stopping the renderer must empty all three.
TEST_P(ProgramPictureTest, WireframeProgramsAreMadeOnFirstUseAndDrawRed) {
  start(GetParam());
  if (HasFatalFailure()) return;
  {
    ProgramSet set;
    SquareNode square(&set, nullptr, 0xFFFFFFFFu, {0, 0, 1, 0});
    EXPECT_EQ(gWireProgramSet, nullptr);
    EXPECT_EQ(gWireFragmentProgram, nullptr);
    EXPECT_EQ(gWireVertexProgram, nullptr);
    square.wireframe = true;  // filled, so the square's centre shows the overlay's colour
    expectNear(drawCentre(&square), {255, 0, 0}, "wireframe programs");
    ASSERT_NE(gWireProgramSet, nullptr);
    EXPECT_NE(gWireFragmentProgram, nullptr);
    EXPECT_NE(gWireVertexProgram, nullptr);
    const WireProgramSet* made = gWireProgramSet.get();
    // The second draw must reuse the set made by the first.
    drawCentre(&square);
    EXPECT_EQ(gWireProgramSet.get(), made);
  }
  // Stopping lets the context take the wireframe programs, and their records go with them.
  stopRenderer();
  EXPECT_EQ(gWireProgramSet, nullptr);
  EXPECT_EQ(gWireFragmentProgram, nullptr);
  EXPECT_EQ(gWireVertexProgram, nullptr);
}

// Runs each picture test twice, once per profile kind, with the name suffixes Normal and Low.
INSTANTIATE_TEST_SUITE_P(PixelProfiles, ProgramPictureTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Low" : "Normal";
                         });

}  // namespace
