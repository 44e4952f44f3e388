#include "glviewer/renderer/renderer.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "glviewer/renderer/program_sets.h"
#include "glviewer/renderer/vertex_streams.h"

namespace glviewer {

const int32_t* gCurrentDrawFlags = nullptr;

namespace {

void setEnabled(GLenum capability, bool on) {
  if (on)
    glEnable(capability);
  else
    glDisable(capability);
}

void deleteTextureNames(int32_t count, const uint32_t* names) {
  if (count > 0 && names) glDeleteTextures(count, names);
}

// A texture whose pixels hold all its texels; anything else keeps an empty texture name.
bool uploadable(const Texture& texture) {
  if (texture.width <= 0 || texture.height <= 0) return false;
  const uint64_t bytes = uint64_t(uint32_t(texture.width)) * uint32_t(texture.height) * 4;
  return texture.pixels.data() && bytes <= texture.pixels.size();
}

// The name of the Batch's texture; 0 (no texture) for an index outside the Scene's textures.
uint32_t textureName(const Scene* scene, int32_t index) {
  if (!scene || !scene->texturesUploaded || index < 0 || index >= scene->textureNames.count()) return 0;
  return scene->textureNames[index];
}

void vertex(const Vec3& p) {
  glVertex3f(p.x, p.y, p.z);
}

}  // namespace

void setViewSize(RenderState* state, int32_t width, int32_t height) {
  state->width = width;
  state->height = height;
  if (state->camera && height != 0) state->camera->aspect = float(width) / float(height);
}

void renderScene(RenderState* state) {
  installInstanceDrawing(drawInstance);  // model instances draw through this renderer
  if (state->root) updateTree(state->root);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const float* c = state->clearColour;
  glClearColor(c[0], c[1], c[2], c[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glClearDepth(1.0);  // from the next frame's clear on; 1.0 is also OpenGL's first value
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_DEPTH_TEST);
  glShadeModel(GL_SMOOTH);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glViewport(0, 0, state->width, state->height);
  glCullFace(GL_BACK);
  glFrontFace(GL_CW);  // clockwise triangles face the viewer
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (state->camera) applyProjection(state->camera);
  if (state->root) drawSubtree(state->root);
}

void applyProjection(const CameraNode* camera) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const double aspect = camera->aspect;
  if (camera->projection == 0)
    glOrtho(-400.0 * aspect, 400.0 * aspect, -400.0, 400.0, 1.0, 1000.0);
  else if (camera->projection == 1)
    gluPerspective(45.0, aspect, 1.0, 10000.0);
  const Vec3& target = camera->target;
  const Vec3 eye = {target.x + camera->position.x, target.y + camera->position.y,
                    target.z + camera->position.z};
  gluLookAt(eye.x, eye.y, eye.z, target.x, target.y, target.z, camera->up.x, camera->up.y, camera->up.z);

  gLightPosition[0] = eye.x;
  gLightPosition[1] = eye.y;
  gLightPosition[2] = eye.z;
  gLightPosition[3] = 1.0f;
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // The model-view matrix is the identity, so the position is taken as it is.
  glLightfv(GL_LIGHT0, GL_POSITION, gLightPosition);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glLightfv(GL_LIGHT0, GL_SPECULAR, white);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, white);
  glEnable(GL_LIGHT0);
}

void drawInstance(ModelInstance* instance) {
  gCurrentDrawFlags = &instance->drawFlags;
  const int32_t flags = instance->drawFlags;
  Scene* scene = instance->scene;
  if (scene && !scene->texturesUploaded) {
    uploadTextures(scene);
    scene->texturesUploaded = true;
  }
  glEnable(GL_LIGHTING);
  glColor3ub(255, 255, 255);
  setEnabled(GL_TEXTURE_2D, flags & kDrawTexture);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  if (flags & kDrawBlending) glAlphaFunc(GL_GREATER, 0.0f);
  setEnabled(GL_ALPHA_TEST, flags & kDrawBlending);
  setEnabled(GL_BLEND, flags & kDrawBlending);
  glEnable(GL_CULL_FACE);
  // Every load makes one mesh set.
  if (!instance->meshSets.empty())
    for (SkinnedMesh& skinnedMesh : instance->meshSets[0].skinnedMeshes) drawSkinnedMesh(&skinnedMesh);
  if (flags & kDrawBones) drawBones(instance);
}

void drawSkinnedMesh(SkinnedMesh* skinnedMesh) {
  for (bool secondPass : {false, true})
    for (MeshPart& part : skinnedMesh->parts)
      if (part.source && part.source->secondPass == secondPass) drawMeshPart(&part);
}

void drawMeshPart(MeshPart* part) {
  const Batch* batch = part->source;
  PartMaterial* material = part->material.get();
  if (!batch || !material) return;
  const int32_t flags = gCurrentDrawFlags ? *gCurrentDrawFlags : part->instance->drawFlags;
  setEnabled(GL_CULL_FACE, !batch->twoSided);
  material->texture = textureName(part->scene, batch->textureIndex);
  material->textureOn = flags & kDrawTexture;
  // A part drawn without its texture always gets a program that uses normals.
  material->useNormals = (flags & kDrawFlat) || batch->lit || !material->textureOn;

  const VertexStreams* streams = part->streams.get();
  if (flags & kDrawWireframe) {
    // Lines first, with no program; the filled part is then pushed back so they stay visible.
    glColor3ub(255, 128, 128);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(0.5f, 1.0f);
    drawVertexStreams(streams);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
  glColor3ub(255, 255, 255);
  bindMaterial(material);
  drawVertexStreams(streams);
  unbindMaterial(material);

  if (flags & kDrawNormals) {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    const SkinnedMesh* mesh = part->skinnedMesh;
    if (mesh && !mesh->skinnedNormals.empty()) {
      const int32_t positionCount = mesh->skinnedPositions.count(),
                    normalCount = mesh->skinnedNormals.count();
      for (const Triangle& triangle : batch->triangles)
        for (int j = 0; j < 3; ++j) {
          const int32_t p = triangle.positions[j], n = triangle.normals[j];
          if (p < 0 || p >= positionCount || n < 0 || n >= normalCount) continue;
          const Vec3& at = mesh->skinnedPositions[p];
          const Vec3& normal = mesh->skinnedNormals[n];
          glBegin(GL_LINES);
          glColor3ub(0, 255, 128);
          vertex(at);
          vertex({at.x + normal.x, at.y + normal.y, at.z + normal.z});
          glEnd();
        }
    }
  }
}

void drawBones(const ModelInstance* instance) {
  glDisable(GL_DEPTH_TEST);  // the skeleton shows over the mesh
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glPointSize(3.0f);
  const int32_t count = instance->bones.count();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t parent = instance->bones[i].parent;
    if (parent < 0 || parent >= count) continue;  // roots have neither line nor point
    const Vec3 from = transformPoint(instance->bones[parent].matrix, gZeroVec3);
    const Vec3 to = transformPoint(instance->bones[i].matrix, gZeroVec3);
    glColor3ub(255, 0, 255);
    glBegin(GL_LINES);
    vertex(from);
    vertex(to);
    glEnd();
    glColor3ub(0, 255, 0);
    glBegin(GL_POINTS);
    vertex(to);
    glEnd();
  }
  glPointSize(1.0f);
  glEnable(GL_DEPTH_TEST);
}

void uploadTextures(Scene* scene) {
  installTextureNameRelease(deleteTextureNames);
  const int32_t count = scene->textures.count();
  scene->textureNames.reset(count);
  if (count > 0) glGenTextures(count, scene->textureNames.data());
  for (int32_t i = 0; i < count; ++i) {
    const Texture& texture = scene->textures[i];
    glBindTexture(GL_TEXTURE_2D, scene->textureNames[i]);
    // Level 0 only: with linear minification no smaller level is ever sampled, so building
    // them would cost a large model a third more texture memory and most of its upload time.
    // The console's textures have power-of-two sides, so level 0 is the image as it stands.
    if (uploadable(texture))
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture.width, texture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   texture.pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Linear for minification too, not a mipmap filter.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  // Copies nothing reads.
  for (SceneMeshSet& meshSet : scene->meshSets) {
    meshSet.textureNames = scene->textureNames.data();
    for (Mesh& mesh : meshSet.meshes) mesh.textureNames = scene->textureNames.data();
  }
}

void bindMaterial(const PartMaterial* material) {
  glBindTexture(GL_TEXTURE_2D, material->texture);
  if (material->programSet) material->programSet->bind(material->textureOn, material->useNormals);
}

void unbindMaterial(const PartMaterial* material) {
  glBindTexture(GL_TEXTURE_2D, 0);
  if (material->programSet) material->programSet->unbind();
}

}  // namespace glviewer
