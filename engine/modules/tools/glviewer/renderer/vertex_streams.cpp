#include "glviewer/renderer/vertex_streams.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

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
  if (!missing->empty()) *missing += ", ";
  *missing += name;
}

bool hasBuffer(const VertexStreams* streams, int i) {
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
  streams->vertexCount = vertexCount > 0 ? vertexCount : 0;
  streams->primitive = GL_TRIANGLES;
  for (uint32_t& name : streams->buffers) name = 0;
  if (!available()) return;
  pGenBuffers(3, streams->buffers);
  for (int i = 0; i < 3; ++i) {
    pBindBuffer(GL_ARRAY_BUFFER, streams->buffers[i]);
    pBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(streams->vertexCount) * kStreamStride[i], nullptr,
                GL_STREAM_DRAW);
  }
}

void* mapStream(VertexStreams* streams, int i) {
  if (!hasBuffer(streams, i)) return nullptr;
  pBindBuffer(GL_ARRAY_BUFFER, streams->buffers[i]);
  return pMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY);
}

void unmapStream(VertexStreams* streams, int i) {
  if (!hasBuffer(streams, i)) return;
  pBindBuffer(GL_ARRAY_BUFFER, streams->buffers[i]);
  pUnmapBuffer(GL_ARRAY_BUFFER);
}

void drawVertexStreams(const VertexStreams* streams) {
  if (!hasBuffer(streams, 0) || !hasBuffer(streams, 1) || !hasBuffer(streams, 2)) return;
  pBindBuffer(GL_ARRAY_BUFFER, streams->buffers[0]);
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_VERTEX_ARRAY);
  pBindBuffer(GL_ARRAY_BUFFER, streams->buffers[1]);
  glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  pBindBuffer(GL_ARRAY_BUFFER, streams->buffers[2]);
  glNormalPointer(GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_NORMAL_ARRAY);
  glDrawArrays(streams->primitive, 0, streams->vertexCount);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
}

void releaseVertexStreams(VertexStreams* streams) {
  if (!streams || !available()) return;
  if (streams->buffers[0] || streams->buffers[1] || streams->buffers[2]) pDeleteBuffers(3, streams->buffers);
  for (uint32_t& name : streams->buffers) name = 0;
}

}  // namespace glviewer
