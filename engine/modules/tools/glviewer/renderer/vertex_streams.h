#pragma once
// The vertex buffers of one drawn mesh part: three buffer objects (positions, texture
// coordinates, normals) that are mapped and written when the part is re-skinned and drawn as one
// non-indexed triangle list through OpenGL's client arrays. The buffer-object functions are
// fetched at run time for the context in use.

#include <cstdint>

namespace glviewer {

struct MeshPart;

struct VertexStreams {
  int32_t bufferCount = 3;
  int32_t vertexCount = 0;      // vertex k is corner k mod 3 of triangle k div 3
  uint32_t primitive = 0x0004;  // GL_TRIANGLES
  uint32_t buffers[3] = {};     // positions (3 floats), texture coordinates (2), normals (3)
};

// Bytes a vertex of each buffer.
constexpr int kStreamStride[3] = {12, 8, 12};

// Fetches glGenBuffers, glBindBuffer, glBufferData, glDeleteBuffers, glVertexAttribPointer,
// glMapBuffer and glUnmapBuffer for the current context. The first call that finds any missing
// shows one box naming them; nothing calls through a missing one afterwards. True when all were
// found.
bool loadBufferEntryPoints();

// Three buffers of vertexCount vertices each (no data, stream draw). Without the entry points
// the streams have no buffers and every operation on them does nothing.
void createVertexStreams(VertexStreams* streams, int32_t vertexCount);
// Buffer i mapped for writing, or null when it cannot be mapped.
void* mapStream(VertexStreams* streams, int i);
void unmapStream(VertexStreams* streams, int i);
void drawVertexStreams(const VertexStreams* streams);
void releaseVertexStreams(VertexStreams* streams);

// Writes a part's skinned triangles into its buffers, corner after corner: positions, texture
// coordinates, then normals: with the instance's flat flag each triangle's face normal
// (P2 - P0) x (P1 - P0), not normalised, at its three corners; else the skinned normals when the
// mesh has them; else the normal buffer is left as it was.
void fillPartBuffers(MeshPart* part);

}  // namespace glviewer
