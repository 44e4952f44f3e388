#pragma once
// The one Direct3D 9 device of quorvane, made on the 3D view's surface, with the Cg context and
// the latest profiles the device supports.

#include <memory>

#include "viewcore/cg_check.h"
#include "d3dviewer/renderer/device_ref.h"
#include "formats/scene.h"
#include "platform/cg_d3d9.h"
#include "platform/d3d9.h"

extern DeviceRef<IDirect3D9> gDirect3D;
extern DeviceRef<IDirect3DDevice9> gDevice;  // null when no device could be made
extern D3DPRESENT_PARAMETERS gPresentParameters;
extern CGprofile gVertexProfile;
extern CGprofile gFragmentProfile;
extern const char** gFragmentOptions;
// The pixel profile is below ps_2_x: the simpler programs are compiled.
extern bool gLowFragmentProfile;
// Made by every vertex program's creation; released by stopRenderer.
extern DeviceRef<IDirect3DVertexDeclaration9> gVertexDeclaration;

// A Scene's texture on the device; the Scene owns it through its `deviceTextures`.
class D3dDeviceTexture final : public DeviceTexture {
 public:
  explicit D3dDeviceTexture(DeviceRef<IDirect3DTexture9> t) : texture(std::move(t)) {}
  DeviceRef<IDirect3DTexture9> texture;
};

struct AdapterChoice {
  uint32_t adapter;
  D3DDEVTYPE type;
};
// The first adapter whose description contains "NVPerfHUD" with the reference device, else
// adapter 0 with the hardware device.
AdapterChoice chooseAdapter(IDirect3D9* direct3D);

void startRenderer(NativeWindow window);
void resizeRenderer(int32_t width, int32_t height);
void stopRenderer();

// Puts the entry's texture (none for a null entry or an empty one) on stage 0, sampled linearly
// without mipmaps.
void bindTextureLinear(const std::unique_ptr<DeviceTexture>* entry);
