// The three buffer objects of a mesh part: made at their sizes, written through mappings, drawn
// through the fixed-function arrays, deleted; and what happens without buffer objects.

#define GL_GLEXT_PROTOTYPES 1
#include "glviewer/renderer/vertex_streams.h"

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/egl_surface.h"
#include "platform/system.h"

namespace {

using namespace glviewer;

// Width and height of the offscreen surface, in pixels.
constexpr int kSize = 32;

class VertexStreamsTest : public ::testing::Test {
 protected:
  // The fixed-function client arrays need a compatibility context, and every test needs the buffer
  // entry points loaded.
  void SetUp() override {
    surface = EglOffscreenSurface::create(kSize, kSize, GlProfile::Compatibility);
    ASSERT_TRUE(surface) << "no EGL compatibility context";
    ASSERT_TRUE(loadBufferEntryPoints());
  }
  // After the test's lookup and hook are removed, the entry points are loaded again, so a function
  // refused in the last case is not left missing for the next test.
  void TearDown() override {
    installGlProcLookup(nullptr);
    installMessageBoxHook(nullptr);
    loadBufferEntryPoints();
  }

  // Reads a buffer back through GL_ARRAY_BUFFER and leaves that buffer bound.
  static std::vector<uint8_t> contents(uint32_t buffer) {
    GLint size = 0;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, size, bytes.data());
    return bytes;
  }

  // An ASSERT failure here returns only from this helper, and the calling test continues.
  static void write(VertexStreams* streams, int i, const std::vector<float>& values) {
    void* target = mapStream(streams, i);
    ASSERT_NE(target, nullptr);
    std::memcpy(target, values.data(), values.size() * sizeof(float));
    unmapStream(streams, i);
  }

  std::unique_ptr<EglOffscreenSurface> surface;
};

TEST_F(VertexStreamsTest, MakesThreeStreamBuffersSizedPerVertex) {
  VertexStreams streams;
  createVertexStreams(&streams, 6);
  EXPECT_EQ(streams.bufferCount, 3);
  EXPECT_EQ(streams.vertexCount, 6);
  EXPECT_EQ(streams.primitive, static_cast<uint32_t>(GL_TRIANGLES));
  // Bytes for 6 vertices: positions and normals take 6 × 3 floats × 4 = 72, and texture
  // coordinates take 6 × 2 × 4 = 48.
  const GLint sizes[3] = {72, 48, 72};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(glIsBuffer(streams.buffers[i])) << i;
    GLint size = 0, usage = 0;
    glBindBuffer(GL_ARRAY_BUFFER, streams.buffers[i]);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
    EXPECT_EQ(size, sizes[i]) << i;
    EXPECT_EQ(usage, GL_STREAM_DRAW) << i;
  }
  EXPECT_NE(streams.buffers[0], streams.buffers[1]);
  EXPECT_NE(streams.buffers[1], streams.buffers[2]);

  // The names are copied first, so the check does not depend on what release leaves in the struct.
  uint32_t names[3];
  std::memcpy(names, streams.buffers, sizeof names);
  releaseVertexStreams(&streams);
  for (uint32_t name : names) EXPECT_FALSE(glIsBuffer(name));
}

TEST_F(VertexStreamsTest, DrawsTheWrittenTrianglesThroughTheClientArrays) {
  VertexStreams streams;
  createVertexStreams(&streams, 3);
  // One triangle over the left half of the view, clip space as the matrices are the identity.
  write(&streams, 0, {-1, -1, 0, 0, -1, 0, -1, 1, 0});
  // Texture coordinates use two floats per vertex, and the normals that follow all point along +z.
  write(&streams, 1, {0, 0, 1, 0, 0, 1});
  write(&streams, 2, {0, 0, 1, 0, 0, 1, 0, 0, 1});
  // 3 vertices × 2 floats × 4 bytes give 24.
  EXPECT_EQ(contents(streams.buffers[1]).size(), 24u);

  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // The colour is packed with red in the lowest byte of a pixel, so 255, 128, 0 reads back as
  // 0x0080FF.
  glColor3ub(255, 128, 0);
  drawVertexStreams(&streams);
  PixelImage image = surface->readPixels();
  EXPECT_EQ(image.at(4, kSize - 4) & 0xFFFFFF, 0x0080FFu);  // inside, near the bottom left
  // Pixel 28 of 32 centres at clip x ≈ 0.78. That lies right of the triangle, which never reaches
  // past x = 0.
  EXPECT_EQ(image.at(kSize - 4, 4) & 0xFFFFFF, 0u);         // outside

  // The arrays are off again; the normal buffer stays bound.
  for (GLenum array : {GL_VERTEX_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_NORMAL_ARRAY})
    EXPECT_FALSE(glIsEnabled(array));
  GLint bound = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<uint32_t>(bound), streams.buffers[2]);
  releaseVertexStreams(&streams);
}

TEST_F(VertexStreamsTest, AMissingEntryPointIsReportedOnceAndNeverCalled) {
  // The program never calls glVertexAttribPointer, so buffers work without it.
  struct Case {
    const char* refused;
    bool buffersMade;
  } cases[] = {{"glGenBuffers", false},    {"glBindBuffer", false},         {"glBufferData", false},
               {"glDeleteBuffers", false}, {"glVertexAttribPointer", true}, {"glMapBuffer", false},
               {"glUnmapBuffer", false}};
  std::vector<std::string> boxes;
  // Every message box is recorded and answered with OK, so no dialog ever waits for input.
  installMessageBoxHook([&](const char* text, const char* caption, uint32_t) {
    boxes.push_back(std::string(caption) + ": " + text);
    return IDOK;
  });
  for (const Case& c : cases) {
    const char* refused = c.refused;
    SCOPED_TRACE(refused);
    // Only the refused name resolves to null; every other name resolves through EGL.
    installGlProcLookup([refused](const char* name) {
      return std::strcmp(name, refused) ? reinterpret_cast<GlProc>(eglGetProcAddress(name)) : nullptr;
    });
    EXPECT_FALSE(loadBufferEntryPoints());
    // Nothing that needs the missing function calls it; the streams stay empty and harmless.
    VertexStreams streams;
    createVertexStreams(&streams, 3);
    // Buffers are made only when the missing function is glVertexAttribPointer.
    EXPECT_EQ(streams.buffers[0] != 0, c.buffersMade);
    void* mapped = mapStream(&streams, 0);
    EXPECT_EQ(mapped != nullptr, c.buffersMade);
    if (mapped) unmapStream(&streams, 0);
    drawVertexStreams(&streams);
    releaseVertexStreams(&streams);
    // None of the calls may leave a GL error, even in a case where no buffers were made.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  // All seven cases together produce a single box, and it names the first refused function.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Error: OpenGL buffer objects are not available: glGenBuffers");
}

}  // namespace
