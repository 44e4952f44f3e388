/*
 * Fetches the OpenGL 1.5 buffer-object functions through wglGetProcAddress, then creates, maps,
 * fills, draws and releases a part's three vertex buffers. Every operation first checks the entry
 * points and the buffer names, so streams made without the functions do nothing. fillPartBuffers
 * expands a part's indexed triangles into per-corner positions, texture coordinates and normals.
 * drawVertexStreams binds those three buffers as client arrays for one glDrawArrays call.
 * loadBufferEntryPoints must run in the current context before createVertexStreams can make any
 * buffer.
 */
#include "glviewer/renderer/vertex_streams.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <span>
#include <string>

#include "glviewer/renderer/model_instance.h"
#include "platform/system.h"

namespace glviewer {

namespace {

// The buffer-object functions of OpenGL 1.5, fetched by name.
PFNGLGENBUFFERSPROC pGenBuffers = nullptr;
PFNGLBINDBUFFERPROC pBindBuffer = nullptr;
PFNGLBUFFERDATAPROC pBufferData = nullptr;
PFNGLDELETEBUFFERSPROC pDeleteBuffers = nullptr;
PFNGLVERTEXATTRIBPOINTERPROC pVertexAttribPointer = nullptr;  // fetched, never called
PFNGLMAPBUFFERPROC pMapBuffer = nullptr;
PFNGLUNMAPBUFFERPROC pUnmapBuffer = nullptr;

// Set by the first failed load, so the box is shown only once, however often loadBufferEntryPoints
// is called.
bool gMissingReported = false;

// Buffers are made only when every function that writes, draws or deletes them is there, so
// nothing is made that could not be released.
bool available() {
  return pGenBuffers && pBindBuffer && pBufferData && pDeleteBuffers && pMapBuffer && pUnmapBuffer;
}

template <typename Proc>
void fetch(Proc* slot, const char* name, std::string* missing) {
  *slot = reinterpret_cast<Proc>(wglGetProcAddress(name));
  if (*slot) return;
  // Names are joined with commas, for example "glMapBuffer, glUnmapBuffer".
  if (!missing->empty()) *missing += ", ";
  *missing += name;
}

bool hasBuffer(const VertexStreams* streams, int i) {
  // Name 0 means no buffer, so streams made without the entry points answer false for every i.
  return streams && i >= 0 && i < 3 && streams->buffers[i] != 0 && available();
}

}  // namespace

bool loadBufferEntryPoints() {
  std::string missing;
  fetch(&pGenBuffers, "glGenBuffers", &missing);
  fetch(&pBindBuffer, "glBindBuffer", &missing);
  fetch(&pBufferData, "glBufferData", &missing);
  fetch(&pDeleteBuffers, "glDeleteBuffers", &missing);
  fetch(&pVertexAttribPointer, "glVertexAttribPointer", &missing);
  fetch(&pMapBuffer, "glMapBuffer", &missing);
  fetch(&pUnmapBuffer, "glUnmapBuffer", &missing);
  if (missing.empty()) return true;
  if (!gMissingReported) {
    gMissingReported = true;
    std::string text = "OpenGL buffer objects are not available: " + missing;
    MessageBoxA(nullptr, text.c_str(), "Error", MB_OK);
  }
  return false;
}

void createVertexStreams(VertexStreams* streams, int32_t vertexCount) {
  if (!streams) return;
  streams->bufferCount = 3;
  // A negative count becomes 0, and drawing then draws no vertices.
  streams->vertexCount = vertexCount > 0 ? vertexCount : 0;
  streams->primitive = GL_TRIANGLES;
  // The names are zeroed before the availability check, so streams left without buffers show zero
  // names to every later call.
  for (uint32_t& name : streams->buffers) name = 0;
  if (!available()) return;
  pGenBuffers(3, streams->buffers);
  for (int i = 0; i < 3; ++i) {
    pBindBuffer(GL_ARRAY_BUFFER, streams->buffers[i]);
    // Storage is allocated without data, and its contents are undefined until mapped and written.
    // For example, 6 vertices give 72, 48 and 72 bytes.
    pBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(streams->vertexCount) * kStreamStride[i], nullptr,
                GL_STREAM_DRAW);
  }
}

void* mapStream(VertexStreams* streams, int i) {
  if (!hasBuffer(streams, i)) return nullptr;
  pBindBuffer(GL_ARRAY_BUFFER, streams->buffers[i]);
  // The mapping lasts until unmapStream binds this buffer again and unmaps it.
  return pMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY);
}

void unmapStream(VertexStreams* streams, int i) {
  if (!hasBuffer(streams, i)) return;
  pBindBuffer(GL_ARRAY_BUFFER, streams->buffers[i]);
  pUnmapBuffer(GL_ARRAY_BUFFER);
}

void drawVertexStreams(const VertexStreams* streams) {
  // Unless all three buffers exist, nothing is drawn and no client state changes.
  if (!hasBuffer(streams, 0) || !hasBuffer(streams, 1) || !hasBuffer(streams, 2)) return;
  pBindBuffer(GL_ARRAY_BUFFER, streams->buffers[0]);
  // With a buffer bound, the null pointer means offset 0 into that buffer. Stride 0 means tightly
  // packed, matching kStreamStride.
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_VERTEX_ARRAY);
  pBindBuffer(GL_ARRAY_BUFFER, streams->buffers[1]);
  glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  pBindBuffer(GL_ARRAY_BUFFER, streams->buffers[2]);
  glNormalPointer(GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_NORMAL_ARRAY);
  glDrawArrays(streams->primitive, 0, streams->vertexCount);
  // The client arrays are switched off again; the normal buffer stays bound to GL_ARRAY_BUFFER.
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
}

void releaseVertexStreams(VertexStreams* streams) {
  if (!streams || !available()) return;
  // Names are zeroed after deletion, so a second release deletes nothing.
  if (streams->buffers[0] || streams->buffers[1] || streams->buffers[2]) pDeleteBuffers(3, streams->buffers);
  for (uint32_t& name : streams->buffers) name = 0;
}

namespace {

// Maps buffer i for the time `write` fills it; a buffer that does not map is left alone.
template <class Write>
void fillStream(VertexStreams* streams, int i, Write write) {
  // Only a mapping of ours is unmapped: a failed map may mean someone else holds one.
  auto* out = static_cast<float*>(mapStream(streams, i));
  if (!out) return;
  write(out);
  unmapStream(streams, i);
}

// A skinned value by a Triangle's index; zeros for an index outside the values.
const Vec3& at(const Array<Vec3>& values, int32_t index) {
  // A static zero, so the returned reference outlives the call.
  static const Vec3 zero;
  // With 4 values, index 4 or -1 reads (0, 0, 0).
  return index >= 0 && index < values.count() ? values[index] : zero;
}

float* put(float* out, const Vec3& v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
  return out + 3;
}

}  // namespace

void fillPartBuffers(MeshPart* part) {
  const Batch* batch = part->source;
  const SkinnedMesh* mesh = part->skinnedMesh;
  VertexStreams* streams = part->streams.get();
  // Parts not yet built, or already destroyed, have no streams and are skipped.
  if (!batch || !mesh || !streams) return;
  // Never more corners than the buffers hold.
  const std::span<const Triangle> triangles(
      batch->triangles.data(), std::min(batch->triangles.size(), size_t(streams->vertexCount / 3)));
  const Array<Vec3>& positions = mesh->skinnedPositions;
  fillStream(streams, 0, [&](float* out) {
    for (const Triangle& t : triangles)
      for (int c = 0; c < 3; ++c) out = put(out, at(positions, t.positions[c]));
  });
  fillStream(streams, 1, [&](float* out) {
    for (const Triangle& t : triangles)
      for (int c = 0; c < 3; ++c, out += 2) {
        // Texture coordinates come straight from the triangle, two floats per corner, and are not
        // skinned.
        out[0] = t.u[c];
        out[1] = t.v[c];
      }
  });
  // The flag is read at fill time, so a change to kDrawFlat shows only when the part is next
  // filled.
  const bool flat = part->instance && (part->instance->drawFlags & kDrawFlat);
  // Neither flat nor with normals: the buffer is mapped, left unwritten, and keeps what it held.
  const bool normals = flat || !mesh->skinnedNormals.empty();
  fillStream(streams, 2, [&](float* out) {
    if (!normals) return;
    for (const Triangle& t : triangles) {
      if (flat) {
        const Vec3& p0 = at(positions, t.positions[0]);
        const Vec3& p1 = at(positions, t.positions[1]);
        const Vec3& p2 = at(positions, t.positions[2]);
        const Vec3 a = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
        const Vec3 b = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
        // For p0 = (0,0,0), p1 = (1,0,0) and p2 = (0,1,0): a = (0,1,0), b = (1,0,0), and face =
        // (0,0,-1). Its length, 1, is twice the triangle's area.
        const Vec3 face = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        for (int c = 0; c < 3; ++c) out = put(out, face);
      } else {
        // Normals have their own index per corner, separate from the corner's position index.
        for (int c = 0; c < 3; ++c) out = put(out, at(mesh->skinnedNormals, t.normals[c]));
      }
    }
  });
}

}  // namespace glviewer
