// The renderer's device calls against recording stand-ins: adapter choice and present parameters,
// profiles, the frame's order, texture binding, vertex streams, resize and stop; and the Cg error
// check with its boxes and exit code.

#include "d3dviewer/renderer/device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d3dviewer/renderer/program_sets.h"
#include "d3dviewer/renderer/scene_graph.h"
#include "platform/system.h"
#include "recording_device.h"

namespace {

using ::testing::ElementsAre;

// A surface that is always current, presents nothing and measures 64 by 64, so the renderer can
// start without a window.
class NoSurface final : public PresentationSurface {
 public:
  bool makeCurrent() override { return true; }
  void present() override {}
  int width() const override { return 64; }
  int height() const override { return 64; }
};

// Each test records the renderer's calls in `log` and its message boxes in `boxes`. TearDown stops
// the renderer and then removes the factory, the box hook and the profile override, so the next
// test starts without them.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each box is kept as caption|text|type and answered as if OK were pressed.
    installMessageBoxHook([this](const char* text, const char* caption, uint32_t type) {
      boxes.push_back(std::string(caption) + "|" + text + "|" + std::to_string(type));
      return IDOK;
    });
  }
  void TearDown() override {
    // This also runs after tests that have already stopped the renderer, so a second stop has to
    // do nothing harmful.
    stopRenderer();
    installDirect3DFactory({});
    installMessageBoxHook({});
    resetD3D9LatestProfiles();
  }
  // Starts on stand-in adapters with these descriptions; no device is made.
  void startOnAdapters(std::vector<std::string> descriptions, bool giveDevice = false) {
    direct3D = new RecordingDirect3D(&log, std::move(descriptions));
    direct3D->giveDevice = giveDevice;
    // Logs the version the renderer asks for, which the start test expects to be 32.
    installDirect3DFactory([this](uint32_t version) -> IDirect3D9* {
      log.add("Direct3DCreate9 %u", version);
      return direct3D;
    });
    startRenderer(&surface);
  }

  CallLog log;
  RecordingDirect3D* direct3D = nullptr;
  NoSurface surface;
  std::vector<std::string> boxes;
};

// The first adapter whose description contains NVPerfHUD, matched with case, is created with
// device type 2. When no description matches, adapter 0 is created with type 1.
TEST_F(DeviceTest, AdapterChoiceFollowsTheNVPerfHUDDescription) {
  struct Case {
    std::vector<std::string> descriptions;
    const char* createDevice;
  };
  // Tracing the cases: {"a", "NVPerfHUD b", "NVPerfHUD c"} picks adapter 1, the first match.
  // "nvperfhud" does not match because of its case. A lone "NVPerfHUD" gives adapter 0 with type
  // 2. An empty list still creates on adapter 0 with type 1.
  const Case cases[] = {
      {{"llvmpipe", "NVIDIA NVPerfHUD"}, "CreateDevice 1 2 window 0x40"},
      {{"llvmpipe", "other"}, "CreateDevice 0 1 window 0x40"},
      {{"llvmpipe", "nvperfhud"}, "CreateDevice 0 1 window 0x40"},
      {{"a", "NVPerfHUD b", "NVPerfHUD c"}, "CreateDevice 1 2 window 0x40"},
      {{"NVPerfHUD"}, "CreateDevice 0 2 window 0x40"},
      {{}, "CreateDevice 0 1 window 0x40"},
  };
  for (const Case& c : cases) {
    // The log is cleared so that only this case's CreateDevice is compared.
    log.calls.clear();
    startOnAdapters(c.descriptions);
    EXPECT_EQ(log.with("CreateDevice"), std::vector<std::string>{c.createDevice}) << c.descriptions.size();
    EXPECT_EQ(gDevice.get(), nullptr);
    // Stopping inside the loop lets each case start from nothing.
    stopRenderer();
  }
}

TEST_F(DeviceTest, StartMakesTheDeviceWithItsPresentParameters) {
  startOnAdapters({"first", "second"});
  // The order is: the factory, the display mode of adapter 0, one identifier per adapter, then the
  // device.
  EXPECT_THAT(log.calls,
              ElementsAre("Direct3DCreate9 32", "GetAdapterDisplayMode 0", "GetAdapterIdentifier 0 0",
                          "GetAdapterIdentifier 1 0", "CreateDevice 0 1 window 0x40"));
  const D3DPRESENT_PARAMETERS& p = direct3D->parameters;
  EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);  // the display mode's
  EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
  EXPECT_EQ(p.Windowed, 1);
  EXPECT_EQ(p.EnableAutoDepthStencil, 1);
  EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D16);
  // These fields are expected to be left zero.
  EXPECT_EQ(p.BackBufferWidth, 0u);
  EXPECT_EQ(p.BackBufferHeight, 0u);
  EXPECT_EQ(p.BackBufferCount, 0u);
  EXPECT_EQ(p.MultiSampleType, 0u);
  EXPECT_EQ(p.MultiSampleQuality, 0u);
  EXPECT_EQ(p.hDeviceWindow, nullptr);
  EXPECT_EQ(p.Flags, 0u);
  EXPECT_EQ(p.FullScreen_RefreshRateInHz, 0u);
  EXPECT_EQ(p.PresentationInterval, 0u);
}

// The low flag follows only the pixel profile: it is true for ps_2_0 and for an unknown profile.
// Each unknown profile leads to one "Invalid profile type" box, yet the start carries on and still
// makes a context. With both profiles unknown, that gives two boxes.
TEST_F(DeviceTest, LatestPixelProfileDecidesTheLowProfileFlag) {
  struct Case {
    CGprofile vertex, pixel;
    bool low;
    size_t boxes;
  };
  const Case cases[] = {
      {CG_PROFILE_VS_2_0, CG_PROFILE_PS_2_0, true, 0},   {CG_PROFILE_VS_2_X, CG_PROFILE_PS_2_X, false, 0},
      {CG_PROFILE_VS_3_0, CG_PROFILE_PS_3_0, false, 0},  {CG_PROFILE_VS_3_0, CG_PROFILE_UNKNOWN, true, 1},
      {CG_PROFILE_UNKNOWN, CG_PROFILE_UNKNOWN, true, 2},
  };
  for (const Case& c : cases) {
    boxes.clear();
    // Makes the latest-profile query return these two profiles; TearDown removes the override.
    overrideD3D9LatestProfiles(c.vertex, c.pixel);
    startOnAdapters({"adapter"});
    EXPECT_EQ(gVertexProfile, c.vertex);
    EXPECT_EQ(gFragmentProfile, c.pixel);
    EXPECT_EQ(gLowFragmentProfile, c.low) << c.pixel;
    EXPECT_NE(gCgContext, nullptr);
    EXPECT_EQ(boxes, std::vector<std::string>(c.boxes, "Error|Invalid profile type|0")) << c.pixel;
    stopRenderer();
  }
}

TEST_F(DeviceTest, RenderSceneClearsSetsStatesProjectsDrawsAndPresents) {
  gDevice.reset(new RecordingDevice(&log));
  struct LoggingNode final : SceneNode {
    explicit LoggingNode(CallLog* l) : SceneNode(kModelInstanceKind), log(l) {}
    // Logging the eye's z shows that the camera's position, z 400, is in place before any node
    // draws.
    void draw() override { log->add("draw, eye at %g", gEyePosition[2]); }
    CallLog* log;
  };
  RootNode root;
  auto* camera = new CameraNode();
  camera->position = {0, 0, 400, 1};
  appendChild(&root, camera);
  appendChild(&root, new LoggingNode(&log));
  RenderState state;
  state.root = &root;
  state.camera = camera;
  // 800 by 600 gives the camera an aspect of 800/600, stored as the float 1.3333334.
  setViewSize(&state, 800, 600);
  updateScene(&state);
  renderScene(&state);
  // The expected frame is: clear to the viewers' grey, four render states, then every node's draw
  // between BeginScene and EndScene, then Present.
  EXPECT_THAT(log.calls, ElementsAre("Clear 0 null 3 007F7F7F 1 0", "SetRenderState 22 3",
                                     "SetRenderState 19 5", "SetRenderState 20 6", "SetRenderState 27 1",
                                     "BeginScene", "draw, eye at 400", "EndScene", "Present 1"));
  EXPECT_EQ(camera->aspect, 1.3333334f);
}

TEST_F(DeviceTest, BindTextureLinearSetsTheEntrysTextureAndLinearFilters) {
  gDevice.reset(new RecordingDevice(&log));
  std::unique_ptr<DeviceTexture> made =
      std::make_unique<D3dDeviceTexture>(DeviceRef<IDirect3DTexture9>(new RecordingTexture(&log, "texture")));
  std::unique_ptr<DeviceTexture> empty;
  // Three entries: a made texture, an empty owner and no entry at all. The last two both bind
  // null, and all three set the same sampler states.
  const std::unique_ptr<DeviceTexture>* entries[] = {&made, &empty, nullptr};
  const char* expected[] = {"SetTexture 0 texture", "SetTexture 0 null", "SetTexture 0 null"};
  for (int i = 0; i < 3; ++i) {
    log.calls.clear();
    bindTextureLinear(entries[i]);
    EXPECT_THAT(log.calls, ElementsAre(expected[i], "SetSamplerState 0 6 2", "SetSamplerState 0 5 2",
                                       "SetSamplerState 0 7 0"));
  }
  made.reset();
  EXPECT_EQ(log.calls.back(), "release texture");
}

TEST_F(DeviceTest, VertexStreamsHoldFourManagedBuffersAndDrawWholeTriangles) {
  gDevice.reset(new RecordingDevice(&log));
  struct Case {
    int32_t vertices;
    const char* draw;
  };
  // The triangle count is the vertex count divided by 3, rounded down: 6 and 7 both give 2, and 3
  // gives 1.
  const Case cases[] = {{6, "DrawPrimitive 4 0 2"}, {7, "DrawPrimitive 4 0 2"}, {3, "DrawPrimitive 4 0 1"}};
  for (const Case& c : cases) {
    log.calls.clear();
    auto streams = createVertexStreams(c.vertices);
    EXPECT_EQ(streams->bufferCount, 4);
    EXPECT_EQ(streams->vertexCount, c.vertices);
    // Each buffer holds its per-vertex byte count times the vertex count; for 6 vertices that is
    // 96, 48, 96 and 24 bytes.
    auto n = [&](int bytes) { return std::to_string(c.vertices * bytes); };
    EXPECT_THAT(log.calls, ElementsAre("CreateVertexBuffer " + n(16) + " usage 8 fvf 0 pool 1",
                                       "CreateVertexBuffer " + n(8) + " usage 8 fvf 0 pool 1",
                                       "CreateVertexBuffer " + n(16) + " usage 8 fvf 0 pool 1",
                                       "CreateVertexBuffer " + n(4) + " usage 8 fvf 0 pool 1"));
    log.calls.clear();
    drawVertexStreams(streams.get());
    EXPECT_THAT(
        log.calls,
        ElementsAre("SetStreamSource 0 " + n(16) + " 0 16", "SetStreamSource 1 " + n(8) + " 0 8",
                    "SetStreamSource 2 " + n(16) + " 0 16", "SetStreamSource 3 " + n(4) + " 0 4", c.draw));
    log.calls.clear();
    releaseVertexStreams(streams.get());
    // Each of the four buffers is released once.
    EXPECT_EQ(log.with("release").size(), 4u);
    log.calls.clear();
    drawVertexStreams(streams.get());  // released: nothing left to draw from
    EXPECT_TRUE(log.calls.empty());
  }

  // No buffer of no length; such streams are never drawn.
  log.calls.clear();
  // Zero vertices makes no CreateVertexBuffer call, and drawing such streams logs nothing.
  auto none = createVertexStreams(0);
  drawVertexStreams(none.get());
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(DeviceTest, VertexProgramsMakeTheFourStreamDeclarationAndBindSetsIt) {
  // giveDevice is set so that a device exists for the program sets to create on.
  startOnAdapters({"adapter"}, true);
  ASSERT_TRUE(gDevice);
  const std::string declaration =
      "CreateVertexDeclaration 0:0:2:0:0:0 2:0:2:0:3:0 3:0:4:0:10:0 1:0:1:0:5:0 end 17";
  log.calls.clear();
  {
    ProgramSet first;
    ProgramSet second;  // compiles nothing, so makes no declaration
    EXPECT_EQ(log.with("CreateVertexDeclaration"), std::vector<std::string>{declaration});
    // Neither set constructed here installs the wireframe set.
    EXPECT_EQ(gWireProgramSet, nullptr);

    log.calls.clear();
    first.bind(true, true);
    EXPECT_THAT(log.calls, ElementsAre("SetVertexDeclaration set"));

    // The wireframe's vertex program releases the declaration and makes it again.
    log.calls.clear();
    // Three vertices give buffers of 48, 24, 48 and 12 bytes and one triangle.
    auto streams = createVertexStreams(3);
    log.calls.clear();
    drawWireframe(streams.get());
    EXPECT_THAT(log.calls,
                ElementsAre("release declaration", declaration, "SetVertexDeclaration set",
                            "SetStreamSource 0 48 0 16", "SetStreamSource 1 24 0 8",
                            "SetStreamSource 2 48 0 16", "SetStreamSource 3 12 0 4", "DrawPrimitive 4 0 1"));
  }
  log.calls.clear();
  // The sets have gone with their scope, so stopping releases only the declaration, the device and
  // Direct3D, in that order.
  stopRenderer();
  EXPECT_THAT(log.calls, ElementsAre("release declaration", "release device", "release direct3d"));
}

TEST_F(DeviceTest, ResizeResetsTheDeviceWithTheNewBackBufferSize) {
  gDevice.reset(new RecordingDevice(&log));
  // The new size goes into the present parameters before the device is reset with them.
  resizeRenderer(640, 480);
  EXPECT_EQ(gPresentParameters.BackBufferWidth, 640u);
  EXPECT_EQ(gPresentParameters.BackBufferHeight, 480u);
  EXPECT_THAT(log.calls, ElementsAre("Reset 640 x 480"));
}

TEST_F(DeviceTest, StopReleasesTheDeclarationThenTheDeviceThenDirect3D) {
  // The globals are filled by hand so that only the stop's releases are recorded.
  gDirect3D.reset(new RecordingDirect3D(&log, {}));
  gDevice.reset(new RecordingDevice(&log));
  gVertexDeclaration.reset(new RecordingDeclaration(&log, "declaration"));
  stopRenderer();
  EXPECT_THAT(log.calls, ElementsAre("release declaration", "release device", "release direct3d"));
  EXPECT_EQ(gDevice.get(), nullptr);
  // Stopping also leaves the Cg context null.
  EXPECT_EQ(gCgContext, nullptr);
}

// Without a device, rendering, resizing, binding and making streams each log nothing and fail
// nothing.
TEST_F(DeviceTest, NoDeviceMeansNothingIsDrawn) {
  RootNode root;
  CameraNode camera;
  RenderState state;
  state.root = &root;
  state.camera = &camera;
  renderScene(&state);
  resizeRenderer(10, 10);
  bindTextureLinear(nullptr);
  auto streams = createVertexStreams(3);
  drawVertexStreams(streams.get());
  // The streams object is still returned, but no buffer is made for it.
  EXPECT_FALSE(streams->buffers[0]);
}

TEST_F(DeviceTest, CheckCgErrorReturnsQuietlyWithoutAnError) {
  CGerror error;
  cgGetLastErrorString(&error);  // clears whatever came before
  checkCgError("Loading program");
  EXPECT_TRUE(boxes.empty());
}

class CgErrorDeathTest : public DeviceTest {
 protected:
  void SetUp() override {
    // The threadsafe style runs the death test in a fresh run of the test program, so the child
    // starts without this process's renderer state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Boxes go to standard error, where the death test reads them.
    installMessageBoxHook({});
  }
};

TEST_F(CgErrorDeathTest, ACompileErrorShowsTheStepThenTheListingAndExits) {
  // The missing parenthesis is a compile error, so the step box comes first, then the listing box,
  // and the exit code is 1. The message's leading ": " comes from checkCgError's format.
  EXPECT_EXIT(
      {
        startOnAdapters({"adapter"});
        createFragmentProgram("float4 main( : COLOR {\r\n");
      },
      ::testing::ExitedWithCode(1), "^Error: : Creating program from file: [^\n]+\nError: .+");
}

// A file that cannot be read is an error other than a compile error, so only the step box appears
// and no listing follows it.
TEST_F(CgErrorDeathTest, AnotherErrorShowsOneBoxAndExits) {
  EXPECT_EXIT(
      {
        startOnAdapters({"adapter"});
        cgCreateProgramFromFile(gCgContext, CG_SOURCE, "no such program.cg", gFragmentProfile, "main",
                                nullptr);
        checkCgError("Reading");
      },
      ::testing::ExitedWithCode(1),
      ::testing::AllOf(::testing::StartsWith("Error: : Reading: "),
                       ::testing::Not(::testing::HasSubstr("\nError: "))));
}

}  // namespace
