// The draw operation of a model instance: its current shape, draw list by draw list, each mesh's
// batches in two passes, every drawn slot with its own cull mode, overlay, texture and programs.
#include <bit>

#include "d3dviewer/renderer/device.h"
#include "d3dviewer/renderer/model_instance.h"
#include "d3dviewer/renderer/program_sets.h"

int32_t* gCurrentDrawFlags = nullptr;

namespace {

// Pulls the overlay's lines towards the viewer, in depth-buffer units.
constexpr float kWireDepthBias = -0.00005f;
static_assert(std::bit_cast<uint32_t>(kWireDepthBias) == 0xB851B717u);

uint32_t floatBits(float f) {
  return std::bit_cast<uint32_t>(f);
}

}  // namespace

void drawInstance(ModelInstance* instance) {
  gCurrentDrawFlags = &instance->drawFlags;
  // A shape index the instance does not have draws nothing.
  if (instance->currentShape < 0 || instance->currentShape >= instance->meshSets.count()) return;
  drawMeshSet(&instance->meshSets[instance->currentShape]);
}

void drawMeshSet(MeshSet* meshSet) {
  const Array<DrawList>& lists = meshSet->source->drawLists;
  for (int32_t d = 0; d < lists.count(); ++d) {
    for (int32_t m : lists[d].meshIndices) drawSkinnedMesh(&meshSet->skinnedMeshes[m], d);
  }
}

void drawSkinnedMesh(SkinnedMesh* skinnedMesh, int32_t slot) {
  for (int pass = 0; pass < 2; ++pass) {
    for (MeshPart& part : skinnedMesh->parts) {
      const Array<TextureSlot>& slots = part.source->slots;
      // A batch without this slot has nothing to draw for the list.
      if (slot >= slots.count()) continue;
      const TextureSlot& s = slots[slot];
      if (!s.skip && s.secondPass == (pass == 1)) drawMeshPart(&part, slot);
    }
  }
}

void drawMeshPart(MeshPart* part, int32_t slot) {
  PartMaterial* material = part->materials[slot].get();
  if (!material || !gDevice) return;
  const TextureSlot& s = part->source->slots[slot];
  Scene* scene = part->scene;
  // A slot naming a texture the Scene does not have is drawn with none.
  const bool known = s.textureIndex >= 0 && s.textureIndex < scene->deviceTextures.count();
  material->texture = known ? &scene->deviceTextures[s.textureIndex] : nullptr;
  material->textureOn = (part->instance->drawFlags & kDrawTexture) != 0;
  material->useNormals = s.lit;
  gDevice->SetRenderState(D3DRS_CULLMODE, s.twoSided ? D3DCULL_NONE : D3DCULL_CCW);
  if (*gCurrentDrawFlags & kDrawWireframe) {
    gDevice->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    gDevice->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, floatBits(0.0f));
    gDevice->SetRenderState(D3DRS_DEPTHBIAS, floatBits(kWireDepthBias));
    drawWireframe(part->streams.get());
    gDevice->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, floatBits(0.0f));
  } else {
    gDevice->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, floatBits(0.0f));
  }
  gDevice->SetRenderState(D3DRS_DEPTHBIAS, floatBits(0.0f));
  gDevice->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  bindTextureLinear(material->texture);
  material->programSet->bind(material->textureOn, material->useNormals);
  drawVertexStreams(part->streams.get());
  material->programSet->unbind();
}
