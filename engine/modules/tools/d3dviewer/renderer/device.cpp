/*
 * Makes and tears down quorvane's Direct3D 9 device and Cg context on one window, keeps the
 * present parameters so a resize can reset the device, and binds Scene textures. startRenderer
 * must run before the others. stopRenderer releases the vertex declaration, Cg's device link, the
 * wireframe programs and Cg context, then the device and the Direct3D object.
 */
#include "d3dviewer/renderer/device.h"

#include <cstring>

#include "d3dviewer/renderer/program_sets.h"
#include "platform/system.h"

DeviceRef<IDirect3D9> gDirect3D;
DeviceRef<IDirect3DDevice9> gDevice;
D3DPRESENT_PARAMETERS gPresentParameters = {};
CGprofile gVertexProfile = CG_PROFILE_UNKNOWN;
CGprofile gFragmentProfile = CG_PROFILE_UNKNOWN;
const char** gFragmentOptions = nullptr;
bool gLowFragmentProfile = false;
DeviceRef<IDirect3DVertexDeclaration9> gVertexDeclaration;

AdapterChoice chooseAdapter(IDirect3D9* direct3D) {
  uint32_t count = direct3D->GetAdapterCount();
  for (uint32_t i = 0; i < count; ++i) {
    D3DADAPTER_IDENTIFIER9 identifier = {};
    direct3D->GetAdapterIdentifier(i, 0, &identifier);
    // Forces a terminator into the last byte so strstr cannot read past the array if the driver
    // filled it to the end.
    identifier.Description[sizeof identifier.Description - 1] = 0;
    if (std::strstr(identifier.Description, "NVPerfHUD")) return {i, D3DDEVTYPE_REF};
  }
  return {D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL};
}

void startRenderer(NativeWindow window) {
  gDirect3D.reset(Direct3DCreate9(D3D_SDK_VERSION));
  // With no Direct3D object gDevice stays null, yet the Cg steps below still run against it.
  if (gDirect3D) {
    D3DDISPLAYMODE mode = {};
    gDirect3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
    gPresentParameters = {};
    // Width and height stay 0, so in windowed mode Direct3D takes them from the window's client
    // area.
    gPresentParameters.BackBufferFormat = mode.Format;
    gPresentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    gPresentParameters.Windowed = 1;
    gPresentParameters.EnableAutoDepthStencil = 1;
    gPresentParameters.AutoDepthStencilFormat = D3DFMT_D16;

    AdapterChoice choice = chooseAdapter(gDirect3D.get());
    // On failure gDevice stays null, since put() emptied it first; later calls test gDevice for
    // this.
    gDirect3D->CreateDevice(choice.adapter, choice.type, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                            &gPresentParameters, gDevice.put());
  }

  gCgContext = cgCreateContext();
  if (!gCgContext) MessageBoxA(nullptr, "Failed To Create Cg Context", "Error", MB_OK);
  cgD3D9SetDevice(gDevice.get());
  gVertexProfile = cgD3D9GetLatestVertexProfile();
  if (gVertexProfile == CG_PROFILE_UNKNOWN) MessageBoxA(nullptr, "Invalid profile type", "Error", MB_OK);
  gFragmentProfile = cgD3D9GetLatestPixelProfile();
  if (gFragmentProfile == CG_PROFILE_UNKNOWN) MessageBoxA(nullptr, "Invalid profile type", "Error", MB_OK);
  gFragmentOptions = cgD3D9GetOptimalOptions(gFragmentProfile);
  // Compares Cg's enumeration values, so any pixel profile ordered before ps_2_x counts as low.
  gLowFragmentProfile = gFragmentProfile < CG_PROFILE_PS_2_X;
}

void resizeRenderer(int32_t width, int32_t height) {
  gPresentParameters.BackBufferWidth = static_cast<uint32_t>(width);
  gPresentParameters.BackBufferHeight = static_cast<uint32_t>(height);
  // With no device only the parameters change, to be used by a later Reset.
  if (gDevice) gDevice->Reset(&gPresentParameters);
}

void stopRenderer() {
  gVertexDeclaration.reset();
  cgD3D9SetDevice(nullptr);
  // The context takes the wireframe programs with it; their records go too, so that a renderer
  // started again makes them afresh.
  destroyWireProgramSet();
  if (gCgContext) cgDestroyContext(gCgContext);
  gCgContext = nullptr;
  gDevice.reset();
  gDirect3D.reset();
}

void bindTextureLinear(const std::unique_ptr<DeviceTexture>* entry) {
  if (!gDevice) return;
  IDirect3DTexture9* texture = nullptr;
  if (entry && *entry) {
    // Only a D3dDeviceTexture carries a Direct3D texture; any other DeviceTexture binds none, as a
    // null or empty entry does.
    if (auto* own = dynamic_cast<D3dDeviceTexture*>(entry->get())) texture = own->texture.get();
  }
  // A null texture clears stage 0, so a previous model's texture is not left bound.
  gDevice->SetTexture(0, texture);
  gDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  gDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  gDevice->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
}
