#pragma once
// Our Direct3D 9 layer: the interfaces, states and values the renderer uses, drawn with OpenGL
// 3.3 into a PresentationSurface. Pictures follow Direct3D 9: depth 0 to 1, clockwise front
// faces, pixel centres on integer coordinates, a 16-bit depth buffer and depth bias in depth units.
//
// Interfaces are abstract so that tests can stand in for them; Direct3DCreate9 makes ours.

#include <cstdint>
#include <functional>

#include "platform/surface.h"

using HRESULT = int32_t;
constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DERR_INVALIDCALL = -2005530516;
constexpr HRESULT D3DERR_NOTAVAILABLE = -2005530518;
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = -2005532292;

using D3DCOLOR = uint32_t;  // a << 24 | r << 16 | g << 8 | b; in memory B, G, R, A

constexpr uint32_t D3D_SDK_VERSION = 32;
constexpr uint32_t D3DADAPTER_DEFAULT = 0;
constexpr uint32_t D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr uint32_t D3DUSAGE_WRITEONLY = 8;
constexpr uint32_t D3DCLEAR_TARGET = 1;
constexpr uint32_t D3DCLEAR_ZBUFFER = 2;

enum D3DFORMAT : uint32_t {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_D16 = 80,
};

enum D3DPOOL : uint32_t {
  D3DPOOL_DEFAULT = 0,
  D3DPOOL_MANAGED = 1,
};

enum D3DDEVTYPE : uint32_t {
  D3DDEVTYPE_HAL = 1,
  D3DDEVTYPE_REF = 2,
};

enum D3DSWAPEFFECT : uint32_t {
  D3DSWAPEFFECT_DISCARD = 1,
};

enum D3DRENDERSTATETYPE : uint32_t {
  D3DRS_FILLMODE = 8,
  D3DRS_SRCBLEND = 19,
  D3DRS_DESTBLEND = 20,
  D3DRS_CULLMODE = 22,
  D3DRS_ALPHABLENDENABLE = 27,
  D3DRS_SLOPESCALEDEPTHBIAS = 175,  // float bits
  D3DRS_DEPTHBIAS = 195,            // float bits, in depth-buffer units (0 to 1)
};

enum D3DCULL : uint32_t {
  D3DCULL_NONE = 1,
  D3DCULL_CW = 2,
  D3DCULL_CCW = 3,
};

enum D3DFILLMODE : uint32_t {
  D3DFILL_WIREFRAME = 2,
  D3DFILL_SOLID = 3,
};

enum D3DBLEND : uint32_t {
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
};

enum D3DSAMPLERSTATETYPE : uint32_t {
  D3DSAMP_MAGFILTER = 5,
  D3DSAMP_MINFILTER = 6,
  D3DSAMP_MIPFILTER = 7,
};

enum D3DTEXTUREFILTERTYPE : uint32_t {
  D3DTEXF_NONE = 0,
  D3DTEXF_POINT = 1,
  D3DTEXF_LINEAR = 2,
};

enum D3DPRIMITIVETYPE : uint32_t {
  D3DPT_TRIANGLELIST = 4,
};

enum D3DDECLTYPE : uint8_t {
  D3DDECLTYPE_FLOAT2 = 1,
  D3DDECLTYPE_FLOAT3 = 2,
  D3DDECLTYPE_D3DCOLOR = 4,
  D3DDECLTYPE_UNUSED = 17,
};

enum D3DDECLMETHOD : uint8_t {
  D3DDECLMETHOD_DEFAULT = 0,
};

enum D3DDECLUSAGE : uint8_t {
  D3DDECLUSAGE_POSITION = 0,
  D3DDECLUSAGE_NORMAL = 3,
  D3DDECLUSAGE_TEXCOORD = 5,
  D3DDECLUSAGE_COLOR = 10,
};

struct D3DVERTEXELEMENT9 {
  uint16_t Stream;  // 0xFF ends the list
  uint16_t Offset;
  uint8_t Type;
  uint8_t Method;
  uint8_t Usage;
  uint8_t UsageIndex;
};
#define D3DDECL_END() \
  { 0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0 }

struct D3DRECT {
  int32_t x1, y1, x2, y2;
};

struct D3DLOCKED_RECT {
  int32_t Pitch;  // bytes from one row to the next
  void* pBits;
};

struct D3DDISPLAYMODE {
  uint32_t Width;
  uint32_t Height;
  uint32_t RefreshRate;
  D3DFORMAT Format;
};

struct D3DADAPTER_IDENTIFIER9 {
  char Description[512];  // the OpenGL renderer text
};

// Zero width or height takes the device window's client size.
struct D3DPRESENT_PARAMETERS {
  uint32_t BackBufferWidth;
  uint32_t BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  uint32_t BackBufferCount;
  uint32_t MultiSampleType;
  uint32_t MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  NativeWindow hDeviceWindow;  // null: the window given to CreateDevice
  int32_t Windowed;
  int32_t EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  uint32_t Flags;
  uint32_t FullScreen_RefreshRateInHz;
  uint32_t PresentationInterval;
};

class IDirect3DResource9 {
 public:
  virtual uint32_t AddRef() = 0;
  // Drops one reference; the last one destroys the object.
  virtual uint32_t Release() = 0;

 protected:
  virtual ~IDirect3DResource9() = default;
};

// A8R8G8B8 texture; only level 0 holds texels.
class IDirect3DTexture9 : public IDirect3DResource9 {
 public:
  // rect null locks the whole level. The texels reach the device at UnlockRect.
  virtual HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const D3DRECT* rect, uint32_t flags) = 0;
  virtual HRESULT UnlockRect(uint32_t level) = 0;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
 public:
  // offset 0 and size 0 lock the whole buffer. The bytes reach the device at Unlock.
  virtual HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
  virtual HRESULT Unlock() = 0;
};

class IDirect3DVertexDeclaration9 : public IDirect3DResource9 {};

// Its resources are released before its last reference goes, while its surface's context is
// current (their OpenGL objects are deleted there).
class IDirect3DDevice9 : public IDirect3DResource9 {
 public:
  // Resizes the back buffer and its depth buffer and returns every state, binding and bound
  // program to its default, as Direct3D 9 does; every resource survives.
  virtual HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) = 0;

  virtual HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                                void** sharedHandle) = 0;
  virtual HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                                     IDirect3DVertexBuffer9** buffer, void** sharedHandle) = 0;
  // Elements up to D3DDECL_END(); streams 0 to 3.
  virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                          IDirect3DVertexDeclaration9** declaration) = 0;

  // rectCount 0 clears the whole back buffer.
  virtual HRESULT Clear(uint32_t rectCount, const D3DRECT* rects, uint32_t flags, D3DCOLOR colour, float z,
                        uint32_t stencil) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  // All null: the whole back buffer to the device window.
  virtual HRESULT Present(const D3DRECT* source, const D3DRECT* dest, NativeWindow window,
                          const void* dirtyRegion) = 0;

  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) = 0;
  virtual HRESULT SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value) = 0;
  virtual HRESULT GetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t* value) = 0;
  // Stage 0; null unbinds.
  virtual HRESULT SetTexture(uint32_t stage, IDirect3DTexture9* texture) = 0;

  virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) = 0;
  virtual HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                                  uint32_t stride) = 0;
  // Draws with the vertex and pixel programs bound through the Cg layer.
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount) = 0;
};

class IDirect3D9 : public IDirect3DResource9 {
 public:
  virtual uint32_t GetAdapterCount() = 0;
  virtual HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t flags,
                                       D3DADAPTER_IDENTIFIER9* identifier) = 0;
  virtual HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) = 0;
  // window is the surface to draw into; the device makes its context current and keeps using
  // it on this thread.
  virtual HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, NativeWindow window, uint32_t behaviour,
                               D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) = 0;
};

// Our OpenGL implementation (or what the installed factory makes); null for another SDK version.
IDirect3D9* Direct3DCreate9(uint32_t sdkVersion);

// Tests replace the implementation behind Direct3DCreate9; an empty factory restores ours.
using Direct3DFactory = std::function<IDirect3D9*(uint32_t sdkVersion)>;
void installDirect3DFactory(Direct3DFactory factory);
