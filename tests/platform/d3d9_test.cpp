// The Direct3D 9 layer drawn on the offscreen surface: what it presents is what a Direct3D 9
// device would have drawn.

#include <bit>
#include <cstring>

#include "drawing.h"

namespace {

// Screen coordinates (pixels, y down, pixel centres on integers) to clip space.
float ndcX(float x) {
  // Pixel 0 maps to -1, the middle pixel kSize / 2 to 0, and pixel kSize to 1.
  return x / (kSize / 2.0f) - 1.0f;
}
float ndcY(float y) {
  // Y is flipped: pixel row 0 is clip y 1, the top of the view.
  return 1.0f - y / (kSize / 2.0f);
}

// Direct3D 9 passes float render states such as depth bias as the float's bit pattern in a DWORD,
// so the value must be reinterpreted, not converted.
uint32_t floatBits(float value) {
  return std::bit_cast<uint32_t>(value);
}

// Counts pixels equal to the colour in all four channels; a pixel off by one in any channel does
// not count.
int countPixels(const PixelImage& image, Rgba colour) {
  int count = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) count += rgbaAt(image, x, y) == colour;
  return count;
}

using DeviceTest = DrawingTest;

TEST_F(DeviceTest, ClearFillsTheBackBufferWithTheColourChannelsInOrder) {
  // 0x80112233 is alpha 0x80, red 0x11, green 0x22 and blue 0x33; the read-back gives red, green,
  // blue, alpha.
  clear(0x80112233);
  PixelImage image = present();
  ASSERT_EQ(image.width, kSize);
  ASSERT_EQ(image.height, kSize);
  EXPECT_EQ(countPixels(image, {0x11, 0x22, 0x33, 0x80}), kSize * kSize);

  clear(0x007F7F7F);  // the view's clear colour: alpha 0 is kept
  EXPECT_EQ(rgbaAt(present(), 5, 60), (Rgba{127, 127, 127, 0}));
}

TEST_F(DeviceTest, AdapterDescriptionComesFromTheRenderer) {
  EXPECT_EQ(direct3D->GetAdapterCount(), 1u);
  D3DADAPTER_IDENTIFIER9 identifier;
  ASSERT_EQ(direct3D->GetAdapterIdentifier(0, 0, &identifier), D3D_OK);
  // The adapter's description is the renderer string the offscreen surface reports.
  EXPECT_STREQ(identifier.Description, surface->renderer());
  // Only one adapter exists, so index 1 is refused.
  EXPECT_EQ(direct3D->GetAdapterIdentifier(1, 0, &identifier), D3DERR_INVALIDCALL);
  D3DDISPLAYMODE mode;
  ASSERT_EQ(direct3D->GetAdapterDisplayMode(0, &mode), D3D_OK);
  EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  // A zero size was taken from the window.
  EXPECT_EQ(parameters.BackBufferWidth, static_cast<uint32_t>(kSize));
  EXPECT_EQ(parameters.BackBufferHeight, static_cast<uint32_t>(kSize));
}

TEST_F(DeviceTest, TopOfTheSceneIsTheTopOfThePicture) {
  clear();
  useColourPrograms();
  // The quad spans clip y 0 to 1, the upper half; if the layer flipped y, row 10 would be black
  // and row 54 red.
  draw(quad(-1, 1, 1, 0, 0.5f, 0xFFFF0000));
  PixelImage image = present();
  EXPECT_EQ(rgbaAt(image, 32, 10), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(rgbaAt(image, 32, 54), (Rgba{0, 0, 0, 255}));
}

TEST_F(DeviceTest, CullModesRemoveTheWindingDirect3DNames) {
  // Direct3D names the winding it removes: CCW culls counter-clockwise triangles, CW culls
  // clockwise ones, and NONE draws both.
  struct Case {
    uint32_t cullMode;
    bool clockwise;
    bool drawn;
  } cases[] = {
      {D3DCULL_NONE, true, true},  {D3DCULL_NONE, false, true}, {D3DCULL_CCW, true, true},
      {D3DCULL_CCW, false, false}, {D3DCULL_CW, true, false},   {D3DCULL_CW, false, true},
  };
  useColourPrograms();
  for (const Case& c : cases) {
    clear();
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, c.cullMode), D3D_OK);
    Corner left{-0.8f, -0.8f, 0.5f, 0, 0, 0xFF00FF00}, top{0, 0.8f, 0.5f, 0, 0, 0xFF00FF00},
        right{0.8f, -0.8f, 0.5f, 0, 0, 0xFF00FF00};
    // left, top, right runs clockwise on screen.
    draw(c.clockwise ? std::vector<Corner>{left, top, right} : std::vector<Corner>{left, right, top});
    // Pixel (32, 40) lies just below the centre, inside the triangle whose base is at -0.8 and
    // apex at 0.8.
    Rgba centre = rgbaAt(present(), 32, 40);
    EXPECT_EQ(centre, c.drawn ? (Rgba{0, 255, 0, 255}) : (Rgba{0, 0, 0, 255}))
        << "cull " << c.cullMode << (c.clockwise ? " clockwise" : " counter-clockwise");
  }
}

TEST_F(DeviceTest, DefaultCullModeRemovesCounterClockwiseTriangles) {
  uint32_t value = 0;
  ASSERT_EQ(device->GetRenderState(D3DRS_CULLMODE, &value), D3D_OK);
  // This matches the D3DCULL_CCW cases above: by default a clockwise triangle is kept.
  EXPECT_EQ(value, static_cast<uint32_t>(D3DCULL_CCW));
}

TEST_F(DeviceTest, AlphaBlendingMixesBySourceAlpha) {
  // Worked example: the green quad's alpha 0x40 is 64/255 ≈ 0.25. Red becomes 255 × 0.75 ≈ 191,
  // green 255 × 0.25 ≈ 64, and alpha blends as 64 × 0.25 + 255 × 0.75 ≈ 207. With blending off,
  // green simply replaces red and keeps its alpha 64.
  struct Case {
    uint32_t enable;
    Rgba expected;
  } cases[] = {
      {1, {191, 64, 0, 207}},  // a quarter of green over red; alpha blends the same way
      {0, {0, 255, 0, 64}},
  };
  useColourPrograms();
  for (const Case& c : cases) {
    clear();
    // Render states carry over between cases, so blending is switched off before the red quad to
    // draw it opaque in both.
    ASSERT_EQ(device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0), D3D_OK);
    draw(quad(-1, 1, 1, -1, 0.5f, 0xFFFF0000));
    ASSERT_EQ(device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ALPHABLENDENABLE, c.enable), D3D_OK);
    // At depth 0.4 the green quad is nearer than the red one at 0.5, so it passes the depth test.
    draw(quad(-1, 1, 1, -1, 0.4f, 0x4000FF00));
    Rgba pixel = rgbaAt(present(), 20, 20);
    EXPECT_NEAR(pixel.r, c.expected.r, 1) << "blend " << c.enable;
    EXPECT_NEAR(pixel.g, c.expected.g, 1) << "blend " << c.enable;
    EXPECT_EQ(pixel.b, c.expected.b);
    EXPECT_NEAR(pixel.a, c.expected.a, 1) << "blend " << c.enable;
  }
}

TEST_F(DeviceTest, WireframeFillDrawsOnlyTheEdges) {
  useColourPrograms();
  const Rgba red{255, 0, 0, 255};
  clear();
  draw(quad(ndcX(8), ndcY(8), ndcX(56), ndcY(56), 0.5f, 0xFFFF0000));
  // The filled square covers 48 × 48 pixels; that count bounds the wireframe's below.
  int solid = countPixels(present(), red);

  clear();
  ASSERT_EQ(device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME), D3D_OK);
  draw(quad(ndcX(8), ndcY(8), ndcX(56), ndcY(56), 0.5f, 0xFFFF0000));
  PixelImage wire = present();
  int lines = countPixels(wire, red);
  EXPECT_EQ(rgbaAt(wire, 20, 40), (Rgba{0, 0, 0, 255}));  // inside, off the diagonal
  EXPECT_EQ(rgbaAt(wire, 30, 8), red);                    // on the top edge
  // Four edges of about 48 pixels each, plus the diagonal, exceed 160 pixels yet stay far below a
  // quarter of the filled area.
  EXPECT_GT(lines, 4 * 40);
  EXPECT_LT(lines, solid / 4);
}

// The wireframe overlay: red lines pulled forward by the depth bias, then the coplanar fill. The
// quad's diagonal is a line inside the fill, where both cover the same pixels.
TEST_F(DeviceTest, DepthBiasKeepsLinesInFrontOfTheirOwnFill) {
  struct Case {
    float bias;
    bool linesShow;
  } cases[] = {{-0.00005f, true}, {0.0f, false}};
  useColourPrograms();
  for (const Case& c : cases) {
    clear();
    ASSERT_EQ(device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME), D3D_OK);
    // Slope bias is zeroed so only the constant bias acts on these flat quads.
    ASSERT_EQ(device->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, floatBits(0.0f)), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_DEPTHBIAS, floatBits(c.bias)), D3D_OK);
    draw(quad(ndcX(8), ndcY(8), ndcX(56), ndcY(56), 0.5f, 0xFFFF0000));
    // Bias and fill are reset before the blue fill, so only the lines are pulled forward.
    ASSERT_EQ(device->SetRenderState(D3DRS_DEPTHBIAS, floatBits(0.0f)), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID), D3D_OK);
    // The fill is at the same depth as the lines. With zero bias it covers the diagonal; with the
    // negative bias it fails the depth test there.
    draw(quad(ndcX(8), ndcY(8), ndcX(56), ndcY(56), 0.5f, 0xFF0000FF));
    PixelImage image = present();
    // Scanning from 12 to 52 keeps the outer edges out of the count, so only the diagonal is
    // measured.
    int redInside = 0;
    for (int y = 12; y < 52; ++y)
      for (int x = 12; x < 52; ++x) redInside += rgbaAt(image, x, y) == Rgba{255, 0, 0, 255};
    if (c.linesShow)
      EXPECT_GT(redInside, 30) << "bias " << c.bias;
    else
      EXPECT_EQ(redInside, 0) << "bias " << c.bias;
    EXPECT_EQ(rgbaAt(image, 20, 40), (Rgba{0, 0, 255, 255}));
  }
}

// A second quad 0.01 behind the first passes the depth test exactly when its bias brings it
// closer than that. The slope is the depth change per pixel: 0.6 / 64 on the tilted quads.
TEST_F(DeviceTest, DepthBiasIsInDepthBufferUnits) {
  // Worked example: with no tilt, a bias of -0.0102 moves 0.51 to 0.4998, in front of 0.5, while
  // -0.0098 leaves it at 0.5002, behind. With tilt 0.3 the slope is 0.6/64 ≈ 0.0094 per pixel.
  // Slope scale -1.1 then gives -0.0103, which is enough, and -1.0 gives -0.0094, which is not. A
  // bias of -0.006 plus half the slope gives about -0.0107.
  struct Case {
    float bias;
    float slopeScale;
    float tilt;  // depth change from the centre to either side
    bool inFront;
  } cases[] = {
      {-0.0102f, 0.0f, 0.0f, true},  {-0.0098f, 0.0f, 0.0f, false},
      {0.0f, -1000.0f, 0.0f, false},  // a surface facing the viewer has no depth slope
      {0.0f, -1.1f, 0.3f, true},     {0.0f, -1.0f, 0.3f, false},
      {-0.006f, -0.5f, 0.3f, true},
  };
  useColourPrograms();
  auto tilted = [](float tilt, float z, D3DCOLOR colour) {
    std::vector<Corner> corners = quad(-1, 1, 1, -1, z, colour);
    // Depth changes by tilt × x, so the centre keeps z while the sides differ by ± tilt; the
    // tested centre pixel compares 0.5 with 0.51.
    for (Corner& corner : corners) corner.z += tilt * corner.x;
    return corners;
  };
  for (const Case& c : cases) {
    clear();
    draw(tilted(c.tilt, 0.5f, 0xFF0000FF));
    ASSERT_EQ(device->SetRenderState(D3DRS_DEPTHBIAS, floatBits(c.bias)), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, floatBits(c.slopeScale)), D3D_OK);
    draw(tilted(c.tilt, 0.51f, 0xFFFF0000));
    // Zero as raw bits equals floatBits(0.0f), so resetting with 0 clears both biases before the
    // next case's first quad.
    ASSERT_EQ(device->SetRenderState(D3DRS_DEPTHBIAS, 0), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0), D3D_OK);
    EXPECT_EQ(rgbaAt(present(), 32, 32), c.inFront ? (Rgba{255, 0, 0, 255}) : (Rgba{0, 0, 255, 255}))
        << "bias " << c.bias << " slope " << c.slopeScale << " tilt " << c.tilt;
  }
}

TEST_F(DeviceTest, DepthRunsFromZeroToOne) {
  useColourPrograms();
  clear();
  // Depth just above 0 is kept; below 0 is clipped, as Direct3D clips.
  draw(quad(-1, 1, 0, -1, 0.001f, 0xFFFF0000));
  // -0.1 lies outside Direct3D's 0 to 1 depth range and is clipped, though OpenGL's -1 to 1 range
  // would keep it.
  draw(quad(0, 1, 1, -1, -0.1f, 0xFFFF0000));
  PixelImage image = present();
  EXPECT_EQ(rgbaAt(image, 16, 32), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(rgbaAt(image, 48, 32), (Rgba{0, 0, 0, 255}));
}

TEST_F(DeviceTest, PixelCentresLieOnIntegerCoordinates) {
  useColourPrograms();
  clear();
  // From 0.75 to 1.25 covers only the centre of column 1.
  draw(quad(ndcX(0.75f), ndcY(0), ndcX(1.25f), ndcY(kSize), 0.5f, 0xFFFFFFFF));
  PixelImage image = present();
  EXPECT_EQ(rgbaAt(image, 0, 10), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(rgbaAt(image, 1, 10), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(rgbaAt(image, 2, 10), (Rgba{0, 0, 0, 255}));
}

class TextureTest : public DrawingTest {
 protected:
  // A 4 x 2 texture: texel (x, y) has red 60x + 10, green 100y + 20, blue 7, alpha 255.
  IDirect3DTexture9* makeTexture() {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(4, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Stored so the first texture test can check that the rows are padded beyond 4 × 4 bytes.
    pitch = locked.Pitch;
    auto* bits = static_cast<uint8_t*>(locked.pBits);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) {
        uint8_t* texel = bits + y * locked.Pitch + x * 4;  // B, G, R, A
        texel[0] = 7;
        texel[1] = static_cast<uint8_t>(100 * y + 20);
        texel[2] = static_cast<uint8_t>(60 * x + 10);
        texel[3] = 255;
      }
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    return texture;
  }

  // The texture drawn over the whole view with the filter, as presented.
  PixelImage drawTexture(IDirect3DTexture9* texture, uint32_t filter) {
    setFilters(filter);
    EXPECT_EQ(device->SetTexture(0, texture), D3D_OK);
    useTexturePrograms();
    clear();
    draw(quad(-1, 1, 1, -1, 0.5f, 0xFFFFFFFF));
    return present();
  }

  void setFilters(uint32_t filter) {
    ASSERT_EQ(device->SetSamplerState(0, D3DSAMP_MINFILTER, filter), D3D_OK);
    ASSERT_EQ(device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter), D3D_OK);
    // Mip filtering is off, so sampling reads only level 0, the only level makeTexture writes.
    ASSERT_EQ(device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE), D3D_OK);
  }

  int pitch = 0;
};

TEST_F(TextureTest, RowsAtTheLockedPitchAreSampledLinear) {
  IDirect3DTexture9* texture = makeTexture();
  // A pitch wider than four texels means the rows are padded, so the sampler only shows the right
  // colours if the layer honours the pitch.
  EXPECT_GT(pitch, 4 * 4);
  ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
  useTexturePrograms();
  // Worked example: pixel 16 is halfway between texel centres 8 and 24, so red averages 10 and 70
  // to 40. Pixel (40, 32) is at texel 2's centre, red 130, and halfway between rows, green (20 +
  // 120) / 2 = 70. Point sampling at x 19 picks texel 1, red 70.
  struct Case {
    uint32_t filter;
    int x, y;
    Rgba expected;
  } cases[] = {
      // A texel's centre falls on pixel 8 + 16i, 16 + 32j; the texture spans the view.
      {D3DTEXF_LINEAR, 8, 16, {10, 20, 7, 255}},   {D3DTEXF_LINEAR, 56, 48, {190, 120, 7, 255}},
      {D3DTEXF_LINEAR, 16, 16, {40, 20, 7, 255}},   // halfway between two texels
      {D3DTEXF_LINEAR, 40, 32, {130, 70, 7, 255}},  // halfway between the rows
      {D3DTEXF_POINT, 19, 16, {70, 20, 7, 255}},
  };
  for (const Case& c : cases) {
    setFilters(c.filter);
    clear();
    draw(quad(-1, 1, 1, -1, 0.5f, 0xFFFFFFFF));
    Rgba pixel = rgbaAt(present(), c.x, c.y);
    EXPECT_NEAR(pixel.r, c.expected.r, 1) << c.x << ", " << c.y;
    EXPECT_NEAR(pixel.g, c.expected.g, 1) << c.x << ", " << c.y;
    EXPECT_EQ(pixel.b, c.expected.b);
    EXPECT_EQ(pixel.a, c.expected.a);
  }
  // Unbound before Release so no stage still refers to the texture when it goes.
  ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
  texture->Release();
}

// OpenGL holds the texels after the unlock: a later lock sees them, and what it writes replaces
// only the texels it writes. A first lock of part of a new texture leaves the rest zero.
TEST_F(TextureTest, LocksSeeTheTexelsOpenGLHolds) {
  auto texelAt = [](const D3DLOCKED_RECT& locked, int x, int y) {
    const uint8_t* t = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4;
    return Rgba{t[2], t[1], t[0], t[3]};
  };
  IDirect3DTexture9* texture = makeTexture();
  D3DLOCKED_RECT locked;
  const D3DRECT one = {1, 1, 2, 2};
  // The lock covers only texel (1, 1), so pBits points at it and texelAt(0, 0) reads that texel:
  // red 60 + 10 and green 100 + 20.
  ASSERT_EQ(texture->LockRect(0, &locked, &one, 0), D3D_OK);
  EXPECT_EQ(texelAt(locked, 0, 0), (Rgba{70, 120, 7, 255}));
  uint8_t* texel = static_cast<uint8_t*>(locked.pBits);
  texel[1] = 200;
  texel[2] = 250;
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // Texels outside the partial lock keep their values; only (1, 1) has changed.
  EXPECT_EQ(texelAt(locked, 0, 0), (Rgba{10, 20, 7, 255}));
  EXPECT_EQ(texelAt(locked, 1, 1), (Rgba{250, 200, 7, 255}));
  EXPECT_EQ(texelAt(locked, 3, 1), (Rgba{190, 120, 7, 255}));
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

  PixelImage image = drawTexture(texture, D3DTEXF_POINT);
  // Point sampling puts texel (1, 1) at pixel (24, 48), in columns 16..32 and rows 32..64.
  EXPECT_EQ(rgbaAt(image, 24, 48), (Rgba{250, 200, 7, 255}));  // texel (1, 1)
  EXPECT_EQ(rgbaAt(image, 8, 16), (Rgba{10, 20, 7, 255}));     // texel (0, 0)
  ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
  texture->Release();

  IDirect3DTexture9* fresh = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &fresh, nullptr), D3D_OK);
  ASSERT_EQ(fresh->LockRect(0, &locked, &one, 0), D3D_OK);
  // Only the four bytes of texel (1, 1) are written, so every other texel of the fresh texture
  // must read as zero.
  std::memset(locked.pBits, 0xFF, 4);
  ASSERT_EQ(fresh->UnlockRect(0), D3D_OK);
  ASSERT_EQ(fresh->LockRect(0, &locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(texelAt(locked, 1, 1), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(texelAt(locked, 0, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(texelAt(locked, 3, 1), (Rgba{0, 0, 0, 0}));
  ASSERT_EQ(fresh->UnlockRect(0), D3D_OK);
  fresh->Release();
}

// A texture written a band of rows at a time: each lock sees what the texture holds, and rows that
// no lock wrote are zero, when locked again and when sampled.
TEST_F(TextureTest, BandsOfRowsFillATextureAndRowsNotWrittenStayZero) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  // Row 2's colour is all zero, the value an unwritten row must read as.
  const Rgba colours[4] = {{200, 10, 20, 255}, {30, 210, 40, 255}, {0, 0, 0, 0}, {50, 60, 220, 255}};
  // Each call locks one row as a band, so pBits starts at that row and its texels are found at x ×
  // 4.
  auto writeRow = [&](int y) {
    const D3DRECT band = {0, y, 4, y + 1};
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, &band, 0), D3D_OK);
    for (int x = 0; x < 4; ++x) {
      uint8_t* texel = static_cast<uint8_t*>(locked.pBits) + x * 4;  // B, G, R, A
      const Rgba& c = colours[y];
      texel[0] = static_cast<uint8_t>(c.b), texel[1] = static_cast<uint8_t>(c.g);
      texel[2] = static_cast<uint8_t>(c.r), texel[3] = static_cast<uint8_t>(c.a);
    }
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
  };
  // Row 3 lies apart from row 0, and row 1 joins them; row 2 is never written.
  for (int y : {0, 3, 1}) writeRow(y);

  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (int y = 0; y < 4; ++y) {
    // Checks column 2 of every row, at pitch × y plus 8 bytes.
    const uint8_t* t = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + 2 * 4;
    EXPECT_EQ((Rgba{t[2], t[1], t[0], t[3]}), colours[y]) << "row " << y;
  }
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

  PixelImage image = drawTexture(texture, D3DTEXF_POINT);
  // Each of the four rows covers 16 pixel rows of the view, so row y is sampled at 8 + 16y.
  for (int y = 0; y < 4; ++y) EXPECT_EQ(rgbaAt(image, 40, 8 + 16 * y), colours[y]) << "row " << y;
  ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
  texture->Release();
}

TEST_F(TextureTest, NoTextureSamplesBlack) {
  setFilters(D3DTEXF_LINEAR);
  ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
  useTexturePrograms();
  // Cleared to white, so a black quad shows it was drawn and that sampling gave zero colour.
  clear(0xFFFFFFFF);
  draw(quad(-1, 1, 1, -1, 0.5f, 0xFFFFFFFF));
  EXPECT_EQ(rgbaAt(present(), 30, 30), (Rgba{0, 0, 0, 255}));
}

TEST_F(TextureTest, ResetResizesTheBackBufferAndKeepsManagedResources) {
  IDirect3DTexture9* texture = makeTexture();
  IDirect3DVertexBuffer9* buffers[4] = {};
  // Stream 0 holds the position as four floats and stream 1 the texture coordinates as two. Stream
  // 2 holds the constant (0, 0, -1, 0) as four floats, and stream 3 holds the colour as one DWORD.
  const uint32_t strides[4] = {16, 8, 16, 4};
  std::vector<Corner> corners = quad(-1, 1, 1, -1, 0.5f, 0xFFFFFFFF);
  for (int s = 0; s < 4; ++s) {
    ASSERT_EQ(device->CreateVertexBuffer(6 * strides[s], D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &buffers[s],
                                         nullptr),
              D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(buffers[s]->Lock(0, 0, &data, 0), D3D_OK);
    for (int i = 0; i < 6; ++i) {
      const Corner& c = corners[i];
      // Row s of values is what stream s stores; the colour stream copies the corner's D3DCOLOR
      // instead.
      float values[4][4] = {{c.x, c.y, c.z, 1}, {c.u, c.v}, {0, 0, -1, 0}};
      std::memcpy(static_cast<uint8_t*>(data) + i * strides[s],
                  s == 3 ? static_cast<const void*>(&c.colour) : values[s], strides[s]);
    }
    ASSERT_EQ(buffers[s]->Unlock(), D3D_OK);
  }
  // A whole-buffer lock that writes nothing keeps what the buffer held.
  void* data = nullptr;
  ASSERT_EQ(buffers[2]->Lock(0, 0, &data, 0), D3D_OK);
  ASSERT_EQ(buffers[2]->Unlock(), D3D_OK);

  surface->resize(40, 24);
  parameters.BackBufferWidth = 40;
  parameters.BackBufferHeight = 24;
  // The surface is resized first and the back buffer set to match it. The managed texture and
  // buffers must survive the reset.
  ASSERT_EQ(device->Reset(&parameters), D3D_OK);

  setFilters(D3DTEXF_POINT);
  ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
  useTexturePrograms();
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->SetVertexDeclaration(declaration), D3D_OK);
  for (uint32_t s = 0; s < 4; ++s) ASSERT_EQ(device->SetStreamSource(s, buffers[s], 0, strides[s]), D3D_OK);
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  PixelImage image = present();
  ASSERT_EQ(image.width, 40);
  ASSERT_EQ(image.height, 24);
  // On 40 × 24 each texel spans 10 × 12 pixels, so pixel (2, 2) shows texel (0, 0) and pixel (37,
  // 21) shows texel (3, 1).
  EXPECT_EQ(rgbaAt(image, 2, 2), (Rgba{10, 20, 7, 255}));
  EXPECT_EQ(rgbaAt(image, 37, 21), (Rgba{190, 120, 7, 255}));

  ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
  // Streams and texture are unbound before the releases below.
  for (uint32_t s = 0; s < 4; ++s) ASSERT_EQ(device->SetStreamSource(s, nullptr, 0, 0), D3D_OK);
  for (IDirect3DVertexBuffer9* buffer : buffers) buffer->Release();
  texture->Release();
}

// A back buffer of another size than the surface is one of the device's own, with its own depth
// buffer, and is scaled onto the surface when presented.
TEST_F(DeviceTest, BackBufferOfAnotherSizeIsScaledOntoTheSurface) {
  // Half the surface's size in each direction, so presenting must scale the back buffer up by two.
  parameters.BackBufferWidth = kSize / 2;
  parameters.BackBufferHeight = kSize / 2;
  ASSERT_EQ(device->Reset(&parameters), D3D_OK);
  useColourPrograms();
  clear();
  draw(quad(-1, 1, 0, -1, 0.3f, 0xFFFF0000));
  // The blue quad lies behind the red one, so its left half fails the test against the back
  // buffer's own depth buffer; pixel 8 stays red after scaling.
  draw(quad(-1, 1, 1, -1, 0.6f, 0xFF0000FF));
  PixelImage image = present();
  ASSERT_EQ(image.width, kSize);
  ASSERT_EQ(image.height, kSize);
  EXPECT_EQ(rgbaAt(image, 8, 32), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(rgbaAt(image, 56, 32), (Rgba{0, 0, 255, 255}));
}

TEST_F(DeviceTest, ResetReturnsStatesToTheirDefaults) {
  ASSERT_EQ(device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME), D3D_OK);
  ASSERT_EQ(device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), D3D_OK);
  ASSERT_EQ(device->Reset(&parameters), D3D_OK);
  uint32_t fill = 0, filter = 0;
  ASSERT_EQ(device->GetRenderState(D3DRS_FILLMODE, &fill), D3D_OK);
  ASSERT_EQ(device->GetSamplerState(0, D3DSAMP_MINFILTER, &filter), D3D_OK);
  EXPECT_EQ(fill, static_cast<uint32_t>(D3DFILL_SOLID));
  // The layer's defaults are solid fill and point minification, so Reset must undo both changes.
  EXPECT_EQ(filter, static_cast<uint32_t>(D3DTEXF_POINT));
}

TEST_F(DeviceTest, CallsOutsideTheLayerAreRefused) {
  IDirect3DVertexBuffer9* buffer = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(48, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
  void* data = nullptr;
  // Bytes 40 to 56 run past the 48-byte buffer, so the lock is refused and the unlock that follows
  // has nothing to unlock.
  EXPECT_EQ(buffer->Lock(40, 16, &data, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL);

  useColourPrograms();
  ASSERT_EQ(device->SetVertexDeclaration(declaration), D3D_OK);
  for (uint32_t s = 0; s < 4; ++s) ASSERT_EQ(device->SetStreamSource(s, buffer, 0, 16), D3D_OK);
  // Drawing needs a scene, and the buffers must hold every vertex drawn.
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
  // 48 bytes at stride 16 hold three vertices, exactly one triangle from vertex 0.
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
  // Starting at vertex 1 needs vertices 1 to 3, one past the buffer's end.
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL);
  // 0x7FFFFFFF triangles need more vertices than fit in 32 bits; the call is still refused.
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0x7FFFFFFF), D3DERR_INVALIDCALL);
  ASSERT_EQ(device->EndScene(), D3D_OK);

  // Values outside the supported set are refused here and below: a cull mode and a render state
  // type with no meaning, a texture stage other than 0, an X8R8G8B8 or zero-width texture, and a
  // declaration using stream 4.
  EXPECT_EQ(device->SetRenderState(D3DRS_CULLMODE, 7), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(7), 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetTexture(1, nullptr), D3DERR_INVALIDCALL);
  IDirect3DTexture9* texture = nullptr;
  EXPECT_EQ(device->CreateTexture(4, 4, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->CreateTexture(0, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3DERR_INVALIDCALL);
  const D3DVERTEXELEMENT9 badStream[] = {{4, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                         D3DDECL_END()};
  IDirect3DVertexDeclaration9* other = nullptr;
  EXPECT_EQ(device->CreateVertexDeclaration(badStream, &other), D3DERR_INVALIDCALL);

  for (uint32_t s = 0; s < 4; ++s) ASSERT_EQ(device->SetStreamSource(s, nullptr, 0, 0), D3D_OK);
  buffer->Release();
}

TEST(Direct3DFactoryTest, InstalledFactoryStandsInForOurs) {
  // With no factory installed, this version number yields no object.
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
  int calls = 0;
  // The installed factory replaces the built-in one for Direct3DCreate9; this one counts the calls
  // made with the SDK version and returns null.
  installDirect3DFactory([&](uint32_t version) {
    calls += version == D3D_SDK_VERSION;
    return nullptr;
  });
  EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
  EXPECT_EQ(calls, 1);
  // Installing null restores the built-in factory, which does return an object.
  installDirect3DFactory(nullptr);
  IDirect3D9* ours = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_TRUE(ours);
  ours->Release();
}

}  // namespace
