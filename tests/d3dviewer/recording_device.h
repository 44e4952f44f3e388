/*
 * Test doubles for Direct3D 9 that add one text line to a shared CallLog for each call they
 * record. Recorded<Base> gives each object a reference count starting at 1; when Release brings it
 * to zero it logs "release <name>" and deletes itself, so the log shows when objects die relative
 * to other calls. RecordingDirect3D reports adapters from the descriptions it is given and makes a
 * RecordingDevice only when giveDevice is set. That device makes buffers, textures and
 * declarations which write to the same log. Tests read back the lines they care about with
 * CallLog::with.
 */
#pragma once
// Stand-ins for the Direct3D 9 interfaces that write each call into one shared log, so tests can
// check what the renderer asked of the device and in which order.

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/d3d9.h"

// Every object made from one log writes into it, so the log must outlive all of them, including
// their final Release.
struct CallLog {
  std::vector<std::string> calls;
  // A printf-style format checked by the compiler; vsnprintf cuts off any line longer than 255
  // characters.
  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    calls.push_back(line);
  }
  // The calls that start with prefix, in order.
  std::vector<std::string> with(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : calls) {
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    }
    return out;
  }
};

template <class Base>
class Recorded : public Base {
 public:
  // The count starts at 1, so whoever creates the object holds the first reference without calling
  // AddRef.
  Recorded(CallLog* log, std::string name) : log_(log), name_(std::move(name)) {}
  uint32_t AddRef() override { return ++refs_; }
  // Returns the count after the decrement. At zero the release is logged through log_ before the
  // object deletes itself.
  uint32_t Release() override {
    uint32_t left = --refs_;
    if (left == 0) {
      log_->add("release %s", name_.c_str());
      delete this;
    }
    return left;
  }

 protected:
  CallLog* log_;
  std::string name_;
  uint32_t refs_ = 1;
};

class RecordingBuffer final : public Recorded<IDirect3DVertexBuffer9> {
 public:
  // The byte vector is sized to the requested length and zero-filled.
  RecordingBuffer(CallLog* log, std::string name, uint32_t length)
      : Recorded(log, std::move(name)), bytes(length) {}
  // Ignores offset, size and flags and always hands out the start of the whole vector, so data
  // written under a lock stays there and a test can read it back from bytes.
  HRESULT Lock(uint32_t, uint32_t, void** data, uint32_t) override {
    *data = bytes.data();
    return D3D_OK;
  }
  HRESULT Unlock() override { return D3D_OK; }
  std::vector<uint8_t> bytes;
};

class RecordingTexture final : public Recorded<IDirect3DTexture9> {
 public:
  using Recorded::Recorded;
  // Every lock fails and leaves the rect untouched, so code that fills a texture takes its error
  // path.
  HRESULT LockRect(uint32_t, D3DLOCKED_RECT*, const D3DRECT*, uint32_t) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT UnlockRect(uint32_t) override { return D3D_OK; }
};

class RecordingDeclaration final : public Recorded<IDirect3DVertexDeclaration9> {
 public:
  using Recorded::Recorded;
};

// Each setter logs its arguments as decimal numbers, for example "SetRenderState 22 1"; the
// getters log nothing and report 0.
class RecordingDevice final : public Recorded<IDirect3DDevice9> {
 public:
  explicit RecordingDevice(CallLog* log) : Recorded(log, "device") {}

  HRESULT Reset(D3DPRESENT_PARAMETERS* p) override {
    log_->add("Reset %u x %u", p->BackBufferWidth, p->BackBufferHeight);
    return D3D_OK;
  }
  // Not logged; only the texture's release appears in the log.
  HRESULT CreateTexture(uint32_t, uint32_t, uint32_t, uint32_t, D3DFORMAT, D3DPOOL,
                        IDirect3DTexture9** texture, void**) override {
    *texture = new RecordingTexture(log_, "texture");
    return D3D_OK;
  }
  HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer9** buffer, void**) override {
    log_->add("CreateVertexBuffer %u usage %u fvf %u pool %u", length, usage, fvf, pool);
    *buffer = new RecordingBuffer(log_, "buffer " + std::to_string(length), length);
    return D3D_OK;
  }
  // Walks the elements up to the one whose Stream is 0xFF, the end marker, writing each as
  // stream:offset:type:method:usage:usageIndex and then the end element's type. The line goes
  // straight into calls because a long declaration would overflow the 256-byte buffer in add.
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* e,
                                  IDirect3DVertexDeclaration9** declaration) override {
    std::string text = "CreateVertexDeclaration";
    for (; e->Stream != 0xFF; ++e) {
      text += " " + std::to_string(e->Stream) + ":" + std::to_string(e->Offset) + ":" +
              std::to_string(e->Type) + ":" + std::to_string(e->Method) + ":" + std::to_string(e->Usage) +
              ":" + std::to_string(e->UsageIndex);
    }
    text += " end " + std::to_string(e->Type);
    log_->calls.push_back(text);
    *declaration = new RecordingDeclaration(log_, "declaration");
    return D3D_OK;
  }
  HRESULT Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, D3DCOLOR colour, float z,
                uint32_t stencil) override {
    // The colour is written as eight hex digits, so 0x007F7F7F appears as 007F7F7F; for the rects
    // only null or non-null is recorded.
    log_->add("Clear %u %s %u %08X %g %u", count, rects ? "rects" : "null", flags, colour, z, stencil);
    return D3D_OK;
  }
  HRESULT BeginScene() override {
    log_->add("BeginScene");
    return D3D_OK;
  }
  HRESULT EndScene() override {
    log_->add("EndScene");
    return D3D_OK;
  }
  HRESULT Present(const D3DRECT* s, const D3DRECT* d, NativeWindow w, const void* r) override {
    // Logs 1 only when all four arguments are null, otherwise 0.
    log_->add("Present %d", s == nullptr && d == nullptr && w == nullptr && r == nullptr);
    return D3D_OK;
  }
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) override {
    log_->add("SetRenderState %u %u", state, value);
    return D3D_OK;
  }
  HRESULT GetRenderState(D3DRENDERSTATETYPE, uint32_t* value) override {
    *value = 0;
    return D3D_OK;
  }
  HRESULT SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value) override {
    log_->add("SetSamplerState %u %u %u", sampler, type, value);
    return D3D_OK;
  }
  HRESULT GetSamplerState(uint32_t, D3DSAMPLERSTATETYPE, uint32_t* value) override {
    *value = 0;
    return D3D_OK;
  }
  HRESULT SetTexture(uint32_t stage, IDirect3DTexture9* texture) override {
    log_->add("SetTexture %u %s", stage, texture ? "texture" : "null");
    return D3D_OK;
  }
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override {
    log_->add("SetVertexDeclaration %s", declaration ? "set" : "null");
    return D3D_OK;
  }
  HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                          uint32_t stride) override {
    // Logs the buffer's byte size instead of its address; any buffer passed in must be one this
    // device made, because it is cast to RecordingBuffer.
    log_->add("SetStreamSource %u %u %u %u", stream,
              buffer ? static_cast<uint32_t>(static_cast<RecordingBuffer*>(buffer)->bytes.size()) : 0u,
              offset, stride);
    return D3D_OK;
  }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t start, uint32_t count) override {
    log_->add("DrawPrimitive %u %u %u", type, start, count);
    return D3D_OK;
  }
};

// Adapters with the given descriptions; CreateDevice records its arguments and makes a
// RecordingDevice when giveDevice is set, else none.
class RecordingDirect3D final : public Recorded<IDirect3D9> {
 public:
  RecordingDirect3D(CallLog* log, std::vector<std::string> descriptions)
      : Recorded(log, "direct3d"), descriptions_(std::move(descriptions)) {}
  // Each description is one adapter, so an empty list means no adapters.
  uint32_t GetAdapterCount() override { return static_cast<uint32_t>(descriptions_.size()); }
  HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t flags,
                               D3DADAPTER_IDENTIFIER9* identifier) override {
    log_->add("GetAdapterIdentifier %u %u", adapter, flags);
    // at() throws std::out_of_range for an adapter past the list; snprintf cuts a long description
    // down to fit the field.
    std::snprintf(identifier->Description, sizeof identifier->Description, "%s",
                  descriptions_.at(adapter).c_str());
    return D3D_OK;
  }
  HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) override {
    log_->add("GetAdapterDisplayMode %u", adapter);
    *mode = {1920, 1080, 60, D3DFMT_X8R8G8B8};
    return D3D_OK;
  }
  HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, NativeWindow window, uint32_t behaviour,
                       D3DPRESENT_PARAMETERS* p, IDirect3DDevice9** device) override {
    // The behaviour flags are logged in hex with a 0x prefix.
    log_->add("CreateDevice %u %u %s %#x", adapter, type, window ? "window" : "null", behaviour);
    // The present parameters are copied even when creation fails, so a test can inspect what was
    // asked for.
    parameters = *p;
    *device = giveDevice ? new RecordingDevice(log_) : nullptr;
    return giveDevice ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  // Zeroed until the first CreateDevice call.
  D3DPRESENT_PARAMETERS parameters = {};
  bool giveDevice = false;

 private:
  std::vector<std::string> descriptions_;
};
