// Our Direct3D 9 device on OpenGL 3.3 core. The back buffer is the surface's own framebuffer
// when that has the back buffer's size and the depth buffer it needs, and Present then only shows
// it; otherwise it is a framebuffer object of its own (RGBA8 colour, 16-bit depth) that Present
// copies into the surface's, scaling it to the surface's size. States are kept as Direct3D values
// and turned into OpenGL state at each Clear and draw, so whatever else uses the context between
// frames cannot disturb them.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/d3d9.h"
#include "platform/d3d9_internal.h"

namespace {

// Streams 0 to 3: the only ones a declaration element or SetStreamSource may name.
constexpr uint32_t kStreamCount = 4;
// The most elements a declaration may have. DrawPrimitive also disables attribute locations 0 to
// 11 before it enables the declaration's own.
constexpr int kAttributeCount = 12;
// For example, a 100-texel row is 400 bytes and rounds up to a pitch of 448, while a 16-texel row
// stays at 64. The pitch is always a multiple of 4, so pitch / 4 is a whole row length in texels
// for OpenGL's pixel-store calls.
constexpr uint32_t kPitchAlignment = 64;  // bytes; rows of a locked texture start on it

// The factory lives in a function-local static that is built on the first call, so it exists
// whenever Direct3DCreate9 or installDirect3DFactory first reaches it. It stays empty until a
// factory is installed.
Direct3DFactory& direct3DFactory() {
  static Direct3DFactory factory;
  return factory;
}

// Shared reference counting for every object handed out. A new object starts with one reference,
// owned by the code that created it.
template <class Interface>
class RefCounted : public Interface {
 public:
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    uint32_t left = --references_;
    // The last Release deletes through the virtual destructor, which frees the subclass's OpenGL
    // object at that moment, in whatever context is current.
    if (left == 0) delete this;
    return left;
  }

 protected:
  ~RefCounted() override = default;

 private:
  uint32_t references_ = 1;
};

// The new value is referenced before the old one is released, so assigning the object already held
// never drops its count to zero in between. Null is allowed on either side.
template <class T>
void assign(T** slot, T* value) {
  if (value) value->AddRef();
  if (*slot) (*slot)->Release();
  *slot = value;
}

// OpenGL holds the texels; a lock hands out a block of its own for the rows it covers, which
// lives until the unlock puts them into the texture, so no second copy of a texture stays in
// memory and a texture written a band of rows at a time never has a whole one beside OpenGL's.
// Reset keeps the context, so nothing that OpenGL holds is ever lost. A new texture's texels are
// zero: rows that no unlock has written are cleared in OpenGL before the texture is sampled.
class GlTexture final : public RefCounted<IDirect3DTexture9> {
 public:
  // No storage is made here; the first UnlockRect gives the level its storage. The binding goes
  // through Bound, so the caller's texture binding survives.
  GlTexture(uint32_t width, uint32_t height) : width_(width), height_(height) {
    pitch_ = (width * 4 + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment;
    glGenTextures(1, &texture_);
    Bound bound(texture_);
    // Only level 0 holds texels, so mip filters sample it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // A8R8G8B8 texels are B, G, R, A bytes. They are held as they lie, taken for R, G, B, A, and
    // sampling swaps red and blue back: OpenGL drivers copy bytes in their own order straight in,
    // where B, G, R, A ones may be converted texel by texel (Mesa's software driver takes half as
    // long again).
    const GLint swizzle[4] = {GL_BLUE, GL_GREEN, GL_RED, GL_ALPHA};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  }

  // One lock at a time, on level 0 only. The rectangle must lie inside the texture and have
  // positive width and height: on a 64x32 texture, {0,0,64,32} is accepted and {0,0,65,32} is
  // refused. The block holds only the rectangle's rows, each at full pitch.
  HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const D3DRECT* rect, uint32_t) override {
    if (level != 0 || !locked || locked_) return D3DERR_INVALIDCALL;
    D3DRECT area = {0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_)};
    if (rect) {
      if (rect->x1 < 0 || rect->y1 < 0 || rect->x1 >= rect->x2 || rect->y1 >= rect->y2 ||
          static_cast<uint32_t>(rect->x2) > width_ || static_cast<uint32_t>(rect->y2) > height_)
        return D3DERR_INVALIDCALL;
      area = *rect;
    }
    lockTop_ = static_cast<uint32_t>(area.y1);
    lockRows_ = static_cast<uint32_t>(area.y2 - area.y1);
    // Allocated with nothrow, so a failed allocation is reported as D3DERR_OUTOFVIDEOMEMORY rather
    // than thrown, and locked_ stays false.
    lockedBits_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(pitch_) * lockRows_]);
    if (!lockedBits_) return D3DERR_OUTOFVIDEOMEMORY;
    const uint32_t lockEnd = lockTop_ + lockRows_;
    // These are the locked rows that an earlier unlock may have written. Example: if rows [0,32)
    // were written and rows [16,48) are locked, rows 16 to 31 are read back from OpenGL and rows
    // 32 to 47 are zeroed.
    const uint32_t firstHeld = std::max(lockTop_, writtenTop_), endHeld = std::min(lockEnd, writtenEnd_);
    if (firstHeld < endHeld) {
      // Rows that were written are wanted in memory again: they are copied out of OpenGL now, and
      // the others are zero.
      readRows(firstHeld, endHeld);
      zeroRows(lockTop_, firstHeld);
      zeroRows(endHeld, lockEnd);
    } else if (area.x1 != 0 || static_cast<uint32_t>(area.x2) != width_) {
      // Texels outside the rectangle start as a new texture's do.
      zeroRows(lockTop_, lockEnd);
    }
    // Left as they come otherwise: whole rows that no lock has written are written whole.
    locked->Pitch = static_cast<int32_t>(pitch_);
    // The block starts at column 0 of the first locked row, so pBits is moved right by x1 texels
    // of 4 bytes each. The unlock uploads the block's whole rows.
    locked->pBits = lockedBits_.get() + static_cast<size_t>(area.x1) * 4;
    locked_ = true;
    return D3D_OK;
  }

  // Uploads the locked rows and then frees the block, so the texture keeps no copy in memory
  // between locks.
  HRESULT UnlockRect(uint32_t level) override {
    if (level != 0 || !locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    upload();
    lockedBits_.reset();
    return D3D_OK;
  }

  GLuint name() const { return texture_; }

  // Clears the rows no unlock has written, once, before the texture is sampled.
  void clearUnwritten() {
    // Returns early when there is no storage yet, since no upload has happened, or when the
    // written rows already span the whole level.
    if (!stored_ || (writtenTop_ == 0 && writtenEnd_ == height_)) return;
    Unpacking unpacking(texture_, pitch_);
    // One zero block, sized for the larger of the two gaps, serves both uploads. Example: height
    // 256 with rows [64,128) written needs max(64, 128) = 128 zero rows.
    const std::vector<uint8_t> zeros(static_cast<size_t>(pitch_) *
                                     std::max(writtenTop_, height_ - writtenEnd_));
    if (writtenTop_ > 0)
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, writtenTop_, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
    if (writtenEnd_ < height_)
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, writtenEnd_, width_, height_ - writtenEnd_, GL_RGBA,
                      GL_UNSIGNED_BYTE, zeros.data());
    // After clearing, every row counts as written, so later calls return at once.
    writtenTop_ = 0;
    writtenEnd_ = height_;
  }

 private:
  // Deletes the OpenGL texture in whatever context is current when the last reference goes.
  ~GlTexture() override { glDeleteTextures(1, &texture_); }

  // Binds a texture for the lifetime of the object and then restores the one bound before.
  class Bound {
   public:
    // Lock and unlock work leaves the active unit's GL_TEXTURE_2D binding as the caller had it, so
    // bindings made for a draw are not disturbed.
    explicit Bound(GLuint texture) {
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_);
      glBindTexture(GL_TEXTURE_2D, texture);
    }
    ~Bound() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_)); }

   private:
    GLint previous_ = 0;
  };

  // Rows of `length` texels, 4-byte aligned, for one transfer.
  class PixelRows {
   public:
    // The row length is in texels: pitch / 4, so 112 for a 448-byte pitch. The destructor sets the
    // row length back to 0, where OpenGL takes rows to be as wide as the transfer.
    PixelRows(GLenum rowLength, GLenum alignment, uint32_t length) : rowLength_(rowLength) {
      glPixelStorei(alignment, 4);
      glPixelStorei(rowLength, static_cast<GLint>(length));
    }
    ~PixelRows() { glPixelStorei(rowLength_, 0); }

   private:
    GLenum rowLength_;
  };

  // The texture bound, and rows at the pitch taken from client memory, for uploads.
  class Unpacking {
   public:
    // While an unpack buffer is bound, OpenGL reads data pointers as offsets into that buffer. So
    // none is bound during uploads, and the caller's buffer is put back afterwards.
    Unpacking(GLuint texture, uint32_t pitch)
        : bound_(texture), rows_(GL_UNPACK_ROW_LENGTH, GL_UNPACK_ALIGNMENT, pitch / 4) {
      glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer_);
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    ~Unpacking() { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer_)); }

   private:
    // Members are built in this order: the texture is bound, then the row layout is set, then the
    // unpack buffer is cleared. They are undone in reverse order.
    Bound bound_;
    PixelRows rows_;
    GLint unpackBuffer_ = 0;
  };

  // Takes texture row numbers in [first, end) and turns them into positions in the block, which
  // starts at lockTop_. An empty range writes nothing.
  void zeroRows(uint32_t first, uint32_t end) {
    if (first < end)
      std::memset(lockedBits_.get() + static_cast<size_t>(first - lockTop_) * pitch_, 0,
                  static_cast<size_t>(end - first) * pitch_);
  }

  // Rows [first, end) of the locked ones, as OpenGL holds them.
  void readRows(uint32_t first, uint32_t end) {
    // A bound pack buffer would also turn the destination pointer into a buffer offset, so it is
    // unbound around the read and restored afterwards.
    GLint packBuffer = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    {
      Bound bound(texture_);
      PixelRows rows(GL_PACK_ROW_LENGTH, GL_PACK_ALIGNMENT, pitch_ / 4);
      const size_t rowOffset = static_cast<size_t>(first - lockTop_) * pitch_;
      // When the lock covers the whole level, the whole level lands straight in the block.
      // LockRect then zeroes the rows outside [first, end).
      if (lockTop_ == 0 && lockRows_ == height_) {
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, lockedBits_.get());
      } else {
        // The level comes out whole; only the rows wanted are kept.
        std::vector<uint8_t> level(static_cast<size_t>(pitch_) * height_);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
        std::memcpy(lockedBits_.get() + rowOffset, level.data() + static_cast<size_t>(first) * pitch_,
                    static_cast<size_t>(end - first) * pitch_);
      }
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
  }

  // The first upload gives the texture its storage, with its texels when it covers the level.
  // Rows written apart from those written before leave the ones between to be cleared now.
  void upload() {
    Unpacking unpacking(texture_, pitch_);
    const uint32_t lockEnd = lockTop_ + lockRows_;
    if (!stored_) {
      const bool whole = lockTop_ == 0 && lockRows_ == height_;
      // A null pointer only allocates the level, and OpenGL leaves its contents undefined. The
      // written range therefore starts empty at lockTop_, so clearUnwritten zeroes every other row
      // before the texture is sampled.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   whole ? lockedBits_.get() : nullptr);
      stored_ = true;
      writtenTop_ = lockTop_;
      writtenEnd_ = lockTop_;
      if (whole) {
        writtenEnd_ = height_;
        return;
      }
    } else if (lockEnd < writtenTop_ || lockTop_ > writtenEnd_) {
      // The lock neither overlaps nor touches the written rows. Example: after rows [0,32) are
      // written, a lock of [64,96) would leave rows 32 to 63 unwritten inside a single range.
      // Clearing first marks every row as written. A touching lock such as [32,64) simply extends
      // the range.
      clearUnwritten();
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, lockTop_, width_, lockRows_, GL_RGBA, GL_UNSIGNED_BYTE,
                    lockedBits_.get());
    // The written range grows to cover the rows just uploaded, so it stays a single span.
    writtenTop_ = std::min(writtenTop_, lockTop_);
    writtenEnd_ = std::max(writtenEnd_, lockEnd);
  }

  uint32_t width_, height_, pitch_ = 0;
  std::unique_ptr<uint8_t[]> lockedBits_;  // the locked rows, only while locked
  uint32_t lockTop_ = 0, lockRows_ = 0;
  GLuint texture_ = 0;
  bool stored_ = false;  // OpenGL holds storage for the level
  // Rows [writtenTop_, writtenEnd_) may hold texels an unlock put there; the others are zero.
  uint32_t writtenTop_ = 0, writtenEnd_ = 0;
  // Set between a successful LockRect and its UnlockRect. A second lock in that time is refused.
  bool locked_ = false;
};

// Keeps a whole copy of the buffer in memory. Each lock hands out a pointer into that copy, and
// the last unlock sends the changed span to OpenGL.
class GlVertexBuffer final : public RefCounted<IDirect3DVertexBuffer9> {
 public:
  // The memory copy and OpenGL's buffer both start zero-filled and the same length.
  explicit GlVertexBuffer(uint32_t length) : bytes_(length, 0) {
    glGenBuffers(1, &buffer_);
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glBufferData(GL_ARRAY_BUFFER, length, bytes_.data(), GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }

  // Bounds are computed in 64 bits, so offset + size cannot wrap. On a 96-byte buffer: Lock(16,
  // 32) covers [16,48), Lock(0, 0) covers [0,96), and Lock(90, 16) fails because 106 > 96. Locks
  // may nest, and each one widens the dirty span.
  HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t) override {
    uint64_t length = bytes_.size();
    if (!data || offset > length) return D3DERR_INVALIDCALL;
    uint64_t end = size == 0 ? length : uint64_t{offset} + size;
    if (end > length) return D3DERR_INVALIDCALL;
    dirtyStart_ = std::min<uint64_t>(dirtyStart_, offset);
    dirtyEnd_ = std::max(dirtyEnd_, end);
    ++locks_;
    *data = bytes_.data() + offset;
    return D3D_OK;
  }

  // Only the last of several nested unlocks uploads. It sends one span from the lowest locked
  // start to the highest end, including any untouched bytes in between. A span that ends up empty,
  // such as a zero-size lock at the buffer's end, sends nothing.
  HRESULT Unlock() override {
    if (locks_ == 0) return D3DERR_INVALIDCALL;
    if (--locks_ == 0 && dirtyEnd_ > dirtyStart_) {
      glBindBuffer(GL_ARRAY_BUFFER, buffer_);
      glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(dirtyStart_),
                      static_cast<GLsizeiptr>(dirtyEnd_ - dirtyStart_), bytes_.data() + dirtyStart_);
      glBindBuffer(GL_ARRAY_BUFFER, 0);
      // The span goes back to the empty state, so the next lock's min and max set it afresh.
      dirtyStart_ = UINT64_MAX;
      dirtyEnd_ = 0;
    }
    return D3D_OK;
  }

  GLuint name() const { return buffer_; }
  // DrawPrimitive checks every element's last read against this length.
  uint64_t length() const { return bytes_.size(); }

 private:
  ~GlVertexBuffer() override { glDeleteBuffers(1, &buffer_); }

  std::vector<uint8_t> bytes_;  // the managed copy: a whole-buffer lock keeps what it held
  GLuint buffer_ = 0;
  uint32_t locks_ = 0;
  uint64_t dirtyStart_ = UINT64_MAX, dirtyEnd_ = 0;
};

// A declaration element converted once, at creation, into the arguments glVertexAttribPointer
// takes. location is the attribute slot found from the usage and index.
struct VertexElement {
  uint32_t stream;
  uint32_t offset;
  uint32_t size;  // bytes
  GLint components;
  GLenum type;
  GLboolean normalised;
  int location;
};

class GlVertexDeclaration final : public RefCounted<IDirect3DVertexDeclaration9> {
 public:
  explicit GlVertexDeclaration(std::vector<VertexElement> elements) : elements_(std::move(elements)) {}
  const std::vector<VertexElement>& elements() const { return elements_; }

 private:
  std::vector<VertexElement> elements_;
};

// Returns false for a stream above 3, a method other than the default, a type or usage not handled
// below, or a name that cgcompile gives no location. The name joins the usage and the index; for
// example, TEXCOORD with index 1 gives "TEXCOORD1".
bool toElement(const D3DVERTEXELEMENT9& in, VertexElement* out) {
  if (in.Stream >= kStreamCount || in.Method != D3DDECLMETHOD_DEFAULT) return false;
  switch (in.Type) {
    case D3DDECLTYPE_FLOAT2:
      *out = {in.Stream, in.Offset, 8, 2, GL_FLOAT, GL_FALSE, -1};
      break;
    case D3DDECLTYPE_FLOAT3:
      *out = {in.Stream, in.Offset, 12, 3, GL_FLOAT, GL_FALSE, -1};
      break;
    // B, G, R, A bytes read as red, green, blue, alpha in 0 to 1.
    case D3DDECLTYPE_D3DCOLOR:
      *out = {in.Stream, in.Offset, 4, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, -1};
      break;
    default:
      return false;
  }
  const char* usage = nullptr;
  switch (in.Usage) {
    case D3DDECLUSAGE_POSITION:
      usage = "POSITION";
      break;
    case D3DDECLUSAGE_NORMAL:
      usage = "NORMAL";
      break;
    case D3DDECLUSAGE_TEXCOORD:
      usage = "TEXCOORD";
      break;
    case D3DDECLUSAGE_COLOR:
      usage = "COLOR";
      break;
    default:
      return false;
  }
  out->location = cgcompile::attributeLocation(usage + std::to_string(in.UsageIndex));
  return out->location >= 0;
}

// D3DBLEND_ONE, and anything else, map to GL_ONE. validRenderState lets only the four listed
// values be stored, so nothing else reaches this switch.
GLenum blendFactor(uint32_t blend) {
  switch (blend) {
    case D3DBLEND_ZERO:
      return GL_ZERO;
    case D3DBLEND_SRCALPHA:
      return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
      return GL_ONE_MINUS_SRC_ALPHA;
    default:
      return GL_ONE;
  }
}

// Direct3D values, held until applyStates turns them into OpenGL state at each draw. The defaults
// are what new and reset devices start with. The bias states hold float bits, and all-zero bits
// are 0.0f, so both start with no bias.
struct RenderStates {
  uint32_t fillMode = D3DFILL_SOLID;
  uint32_t srcBlend = D3DBLEND_ONE;
  uint32_t destBlend = D3DBLEND_ZERO;
  uint32_t cullMode = D3DCULL_CCW;
  uint32_t alphaBlendEnable = 0;
  uint32_t slopeScaleDepthBias = 0;
  uint32_t depthBias = 0;

  // Returns null for states not held here; SetRenderState and GetRenderState refuse those states.
  uint32_t* find(D3DRENDERSTATETYPE state) {
    switch (state) {
      case D3DRS_FILLMODE:
        return &fillMode;
      case D3DRS_SRCBLEND:
        return &srcBlend;
      case D3DRS_DESTBLEND:
        return &destBlend;
      case D3DRS_CULLMODE:
        return &cullMode;
      case D3DRS_ALPHABLENDENABLE:
        return &alphaBlendEnable;
      case D3DRS_SLOPESCALEDEPTHBIAS:
        return &slopeScaleDepthBias;
      case D3DRS_DEPTHBIAS:
        return &depthBias;
    }
    return nullptr;
  }
};

// Example: a cull mode of 4 is refused. Alpha blend enable and the two bias states accept any
// value.
bool validRenderState(D3DRENDERSTATETYPE state, uint32_t value) {
  switch (state) {
    case D3DRS_FILLMODE:
      return value == D3DFILL_WIREFRAME || value == D3DFILL_SOLID;
    case D3DRS_CULLMODE:
      return value >= D3DCULL_NONE && value <= D3DCULL_CCW;
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
      return value == D3DBLEND_ZERO || value == D3DBLEND_ONE || value == D3DBLEND_SRCALPHA ||
             value == D3DBLEND_INVSRCALPHA;
    default:
      return true;
  }
}

// The filters of sampler 0, the only sampler the device accepts.
struct SamplerStates {
  uint32_t magFilter = D3DTEXF_POINT;
  uint32_t minFilter = D3DTEXF_POINT;
  uint32_t mipFilter = D3DTEXF_NONE;

  uint32_t* find(D3DSAMPLERSTATETYPE type) {
    switch (type) {
      case D3DSAMP_MAGFILTER:
        return &magFilter;
      case D3DSAMP_MINFILTER:
        return &minFilter;
      case D3DSAMP_MIPFILTER:
        return &mipFilter;
    }
    return nullptr;
  }
};

// Example: min LINEAR with mip POINT gives GL_LINEAR_MIPMAP_NEAREST, and mip NONE drops mipmap
// filtering. Textures have only level 0, so the mip modes still sample that level.
GLenum minFilter(uint32_t min, uint32_t mip) {
  bool linear = min == D3DTEXF_LINEAR;
  if (mip == D3DTEXF_POINT) return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  if (mip == D3DTEXF_LINEAR) return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  return linear ? GL_LINEAR : GL_NEAREST;
}

// One OpenGL program for each pair of shader serials and bias flag. A location is -1 where the
// program lacks that uniform, and OpenGL ignores uniform calls made at -1.
struct LinkedProgram {
  uint64_t vertex = 0, pixel = 0;
  bool depthBias = false;
  GLuint program = 0;
  GLint vertexUniforms = -1, pixelUniforms = -1, pixelOffset = -1, depthBiasValues = -1;
};

// The bits of a framebuffer's depth buffer, 0 when it has none (0 names the window's own).
GLint depthBits(GLuint framebuffer) {
  // Leaves the framebuffer bound, so callers rebind what they need. The window's depth attachment
  // is named GL_DEPTH; an object's is named GL_DEPTH_ATTACHMENT.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  const GLenum attachment = framebuffer == 0 ? GL_DEPTH : GL_DEPTH_ATTACHMENT;
  GLint type = GL_NONE, bits = 0;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                        &type);
  // With no depth attachment, the type stays GL_NONE and the result is 0.
  if (type != GL_NONE)
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE,
                                          &bits);
  return bits;
}

// A core context lists its extensions by index through glGetStringi. Only an exact match of the
// full name counts.
bool hasGlExtension(const char* name) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const GLubyte* extension = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
    if (extension && std::strcmp(reinterpret_cast<const char*>(extension), name) == 0) return true;
  }
  return false;
}

// Also acts as the Cg layer's ShaderHost. The Cg side binds programs through it and tells it which
// ones are destroyed, so their linked programs can go.
class GlDevice final : public RefCounted<IDirect3DDevice9>, public d3d9internal::ShaderHost {
 public:
  static HRESULT create(PresentationSurface* surface, D3DPRESENT_PARAMETERS* parameters,
                        IDirect3DDevice9** out) {
    // The surface's context must be current before any OpenGL query or object creation below.
    if (!surface->makeCurrent()) return D3DERR_NOTAVAILABLE;
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // glClipControl is core from 4.5 onward, or comes from the extension, and applyStates needs it
    // for 0-to-1 depth.
    bool clipControl = major > 4 || (major == 4 && minor >= 5) || hasGlExtension("GL_ARB_clip_control");
    // Example: version 3.2 gives 32 and is refused, and 4.1 without the extension is refused too.
    if (major * 10 + minor < 33 || !clipControl) return D3DERR_NOTAVAILABLE;
    // The device is made with one reference. If resize fails, that Release destroys it and *out is
    // left untouched.
    auto* device = new GlDevice(surface);
    HRESULT result = device->resize(parameters);
    if (result != D3D_OK) {
      device->Release();
      return result;
    }
    *out = device;
    return D3D_OK;
  }

  // IDirect3DDevice9
  HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override {
    if (!makeCurrent()) return D3DERR_NOTAVAILABLE;
    // States are reset before resizing, so even a failed resize leaves every state, binding and
    // shader at its default.
    resetStates();
    return resize(parameters);
  }

  // The level count is ignored, since only level 0 exists. Only managed A8R8G8B8 textures with no
  // usage are accepted, sized from 1 up to GL_MAX_TEXTURE_SIZE.
  HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t, uint32_t usage, D3DFORMAT format,
                        D3DPOOL pool, IDirect3DTexture9** texture, void** sharedHandle) override {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (!texture || sharedHandle || usage != 0 || format != D3DFMT_A8R8G8B8 || pool != D3DPOOL_MANAGED ||
        width == 0 || height == 0 || width > static_cast<uint32_t>(maxSize) ||
        height > static_cast<uint32_t>(maxSize))
      return D3DERR_INVALIDCALL;
    *texture = new GlTexture(width, height);
    return D3D_OK;
  }

  HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer9** buffer, void** sharedHandle) override {
    // Only the write-only usage bit is allowed. fvf must be 0, because vertices are described
    // through declarations only.
    if (!buffer || sharedHandle || length == 0 || (usage & ~D3DUSAGE_WRITEONLY) || fvf != 0 ||
        pool != D3DPOOL_MANAGED)
      return D3DERR_INVALIDCALL;
    *buffer = new GlVertexBuffer(length);
    return D3D_OK;
  }

  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                  IDirect3DVertexDeclaration9** declaration) override {
    // Reads elements up to the end marker. A 13th element is refused, and so are two elements that
    // resolve to the same attribute location, such as two POSITION0 entries.
    if (!elements || !declaration) return D3DERR_INVALIDCALL;
    std::vector<VertexElement> converted;
    for (int i = 0;; ++i) {
      if (elements[i].Stream == 0xFF) break;
      VertexElement element;
      if (i == kAttributeCount || !toElement(elements[i], &element)) return D3DERR_INVALIDCALL;
      for (const VertexElement& other : converted)
        if (other.location == element.location) return D3DERR_INVALIDCALL;
      converted.push_back(element);
    }
    *declaration = new GlVertexDeclaration(std::move(converted));
    return D3D_OK;
  }

  HRESULT Clear(uint32_t rectCount, const D3DRECT* rects, uint32_t flags, D3DCOLOR colour, float z,
                uint32_t) override {
    // Only whole-back-buffer clears are accepted. The target, viewport, scissor and masks are set
    // here because other users of the context may have changed them.
    if (rectCount != 0 || rects || !makeCurrent()) return D3DERR_INVALIDCALL;
    glBindFramebuffer(GL_FRAMEBUFFER, target_);
    glViewport(0, 0, width_, height_);
    glDisable(GL_SCISSOR_TEST);
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      // Example: colour 0x80FF0000 clears to red 1, green 0, blue 0 and alpha 128/255, about
      // 0.502.
      glClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                   (colour & 0xFF) / 255.0f, (colour >> 24) / 255.0f);
      mask |= GL_COLOR_BUFFER_BIT;
    }
    // The depth flag is ignored when there is no depth buffer, and z is clamped into 0 to 1.
    // Stencil is never cleared. With neither flag set, glClear(0) clears nothing.
    if ((flags & D3DCLEAR_ZBUFFER) && depthBuffer_) {
      glDepthMask(GL_TRUE);
      glClearDepth(std::clamp(z, 0.0f, 1.0f));
      mask |= GL_DEPTH_BUFFER_BIT;
    }
    glClear(mask);
    return D3D_OK;
  }

  // Only one open scene is tracked, with no nesting; DrawPrimitive requires one to be open.
  HRESULT BeginScene() override {
    if (inScene_ || !makeCurrent()) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
  }

  HRESULT EndScene() override {
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
  }

  HRESULT Present(const D3DRECT* source, const D3DRECT* dest, NativeWindow window,
                  const void* dirty) override {
    // Only the all-null form is accepted: the whole back buffer, shown in the device window.
    if (source || dest || window || dirty) return D3DERR_INVALIDCALL;
    PresentationSurface* surface = surface_;
    // When the back buffer is the device's own framebuffer, it is copied into the surface's
    // framebuffer first.
    if (target_ == framebuffer_) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, surface->framebuffer());
      glDisable(GL_SCISSOR_TEST);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      int width = surface->width(), height = surface->height();
      bool same = width == width_ && height == height_;
      // Nearest filtering when the sizes match, since that is an exact copy. Linear filtering when
      // scaling, for example from 640x480 to 1280x960.
      glBlitFramebuffer(0, 0, width_, height_, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                        same ? GL_NEAREST : GL_LINEAR);
    }
    // The surface's framebuffer is left bound when the surface presents.
    glBindFramebuffer(GL_FRAMEBUFFER, surface->framebuffer());
    surface->present();
    return D3D_OK;
  }

  HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) override {
    uint32_t* slot = renderStates_.find(state);
    if (!slot || !validRenderState(state, value)) return D3DERR_INVALIDCALL;
    *slot = value;
    return D3D_OK;
  }

  HRESULT GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) override {
    uint32_t* slot = renderStates_.find(state);
    if (!slot || !value) return D3DERR_INVALIDCALL;
    *value = *slot;
    return D3D_OK;
  }

  HRESULT SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value) override {
    // Only sampler 0 is accepted. All three filter states refuse values above D3DTEXF_LINEAR.
    uint32_t* slot = sampler == 0 ? samplerStates_.find(type) : nullptr;
    if (!slot || value > D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
    *slot = value;
    return D3D_OK;
  }

  HRESULT GetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t* value) override {
    uint32_t* slot = sampler == 0 ? samplerStates_.find(type) : nullptr;
    if (!slot || !value) return D3DERR_INVALIDCALL;
    *value = *slot;
    return D3D_OK;
  }

  HRESULT SetTexture(uint32_t stage, IDirect3DTexture9* texture) override {
    if (stage != 0) return D3DERR_INVALIDCALL;
    // Textures that this device's own code did not make are refused. Null unbinds. The device
    // holds a reference until the texture is replaced or the device is reset.
    auto* ours = dynamic_cast<GlTexture*>(texture);
    if (texture && !ours) return D3DERR_INVALIDCALL;
    assign(&texture_, ours);
    return D3D_OK;
  }

  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override {
    auto* ours = dynamic_cast<GlVertexDeclaration*>(declaration);
    if (declaration && !ours) return D3DERR_INVALIDCALL;
    assign(&declaration_, ours);
    return D3D_OK;
  }

  HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                          uint32_t stride) override {
    auto* ours = dynamic_cast<GlVertexBuffer*>(buffer);
    if (stream >= kStreamCount || (buffer && !ours)) return D3DERR_INVALIDCALL;
    // The device holds a reference to the buffer. Offset and stride are not checked here;
    // DrawPrimitive checks them against the declaration.
    assign(&streams_[stream].buffer, ours);
    streams_[stream].offset = offset;
    streams_[stream].stride = stride;
    return D3D_OK;
  }

  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount) override {
    // A draw needs an open scene, a declaration and both shaders.
    if (type != D3DPT_TRIANGLELIST || !inScene_ || !declaration_ || !vertexShader_ || !pixelShader_)
      return D3DERR_INVALIDCALL;
    if (primitiveCount == 0) return D3D_OK;
    // Example: 2 triangles from vertex 10 are 6 vertices, the last being vertex 15. The 64-bit sum
    // cannot wrap, and the INT32_MAX limit keeps the values inside glDrawArrays' GLint first and
    // GLsizei count.
    uint64_t vertexCount = uint64_t{primitiveCount} * 3;
    uint64_t lastVertex = uint64_t{startVertex} + vertexCount - 1;
    if (lastVertex > INT32_MAX) return D3DERR_INVALIDCALL;
    // OpenGL must never read past a buffer's end.
    for (const VertexElement& element : declaration_->elements()) {
      const Stream& stream = streams_[element.stream];
      // Example: with offset 0, stride 24 and an element at offset 12 of size 12, the last vertex
      // 15 needs 0 + 360 + 12 + 12 = 384 bytes.
      if (!stream.buffer ||
          uint64_t{stream.offset} + lastVertex * stream.stride + element.offset + element.size >
              stream.buffer->length())
        return D3DERR_INVALIDCALL;
    }
    float slope = std::bit_cast<float>(renderStates_.slopeScaleDepthBias);
    float bias = std::bit_cast<float>(renderStates_.depthBias);
    // Zero bits and negative zero both count as no bias and pick the program without it.
    const LinkedProgram* linked = link(slope != 0.0f || bias != 0.0f);
    // When compiling or linking fails, the draw is refused.
    if (!linked) return D3DERR_INVALIDCALL;

    glBindFramebuffer(GL_FRAMEBUFFER, target_);
    glViewport(0, 0, width_, height_);
    applyStates();
    glUseProgram(linked->program);
    uploadUniforms(linked->vertexUniforms, *vertexShader_);
    uploadUniforms(linked->pixelUniforms, *pixelShader_);
    // Direct3D 9 puts pixel centres on integer coordinates, half a pixel up and left of OpenGL's.
    glUniform2f(linked->pixelOffset, 1.0f / width_, -1.0f / height_);
    // Only the programs linked with a depth bias have this uniform.
    if (linked->depthBias) glUniform2f(linked->depthBiasValues, bias, slope);

    glBindVertexArray(vertexArray_);
    // Every draw shares one vertex array, so attributes that an earlier declaration enabled are
    // turned off first.
    for (int location = 0; location < kAttributeCount; ++location) glDisableVertexAttribArray(location);
    for (const VertexElement& element : declaration_->elements()) {
      const Stream& stream = streams_[element.stream];
      glBindBuffer(GL_ARRAY_BUFFER, stream.buffer->name());
      glVertexAttribPointer(element.location, element.components, element.type, element.normalised,
                            static_cast<GLsizei>(stream.stride),
                            reinterpret_cast<const void*>(uintptr_t{stream.offset} + element.offset));
      glEnableVertexAttribArray(element.location);
    }
    // Each attribute keeps its own buffer in the vertex array, so unbinding GL_ARRAY_BUFFER does
    // not affect the draw.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(startVertex), static_cast<GLsizei>(vertexCount));
    // Leaves no vertex array and no program bound for other users of the context.
    glBindVertexArray(0);
    glUseProgram(0);
    return D3D_OK;
  }

  // ShaderHost
  void bindShader(cgcompile::Stage stage, std::shared_ptr<cgcompile::ShaderProgram> shader) override {
    (stage == cgcompile::Stage::Vertex ? vertexShader_ : pixelShader_) = std::move(shader);
  }

  // Deletes every linked program that uses the serial in either stage. The context is made current
  // first because deleting programs needs it.
  void forgetShader(uint64_t serial) override {
    makeCurrent();
    std::erase_if(links_, [&](const LinkedProgram& linked) {
      if (linked.vertex != serial && linked.pixel != serial) return false;
      glDeleteProgram(linked.program);
      return true;
    });
  }

  bool makeCurrent() override { return surface_->makeCurrent(); }

 private:
  // buffer holds one reference, taken and dropped through assign.
  struct Stream {
    GlVertexBuffer* buffer = nullptr;
    uint32_t offset = 0;
    uint32_t stride = 0;
  };

  // These calls need the context current; create makes it current before constructing.
  explicit GlDevice(PresentationSurface* surface) : surface_(surface) {
    glGenFramebuffers(1, &framebuffer_);
    glGenVertexArrays(1, &vertexArray_);
    glGenSamplers(1, &sampler_);
  }

  // resetStates drops the references to texture, declaration, buffers and shaders before the
  // device's own OpenGL objects are deleted.
  ~GlDevice() override {
    makeCurrent();
    resetStates();
    for (const LinkedProgram& linked : links_) glDeleteProgram(linked.program);
    glDeleteSamplers(1, &sampler_);
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteFramebuffers(1, &framebuffer_);
    releaseOwnBuffers();
  }

  // What a new or reset device starts with.
  void resetStates() {
    renderStates_ = {};
    samplerStates_ = {};
    // The template argument is given explicitly because nullptr cannot deduce T.
    assign<GlTexture>(&texture_, nullptr);
    assign<GlVertexDeclaration>(&declaration_, nullptr);
    for (Stream& stream : streams_) {
      assign<GlVertexBuffer>(&stream.buffer, nullptr);
      // After the release, the offset and stride go back to 0.
      stream = {};
    }
    vertexShader_.reset();
    pixelShader_.reset();
    inScene_ = false;
  }

  // The chosen size is written back into the caller's parameters. Example: a zero width on a
  // 1280-wide surface becomes 1280, and a zero-size surface gives 1.
  HRESULT resize(D3DPRESENT_PARAMETERS* parameters) {
    if (!parameters) return D3DERR_INVALIDCALL;
    D3DFORMAT format = parameters->BackBufferFormat;
    if (format != D3DFMT_UNKNOWN && format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8)
      return D3DERR_INVALIDCALL;
    bool depth = parameters->EnableAutoDepthStencil != 0;
    if (depth && parameters->AutoDepthStencilFormat != D3DFMT_D16) return D3DERR_INVALIDCALL;
    if (parameters->BackBufferWidth == 0) parameters->BackBufferWidth = std::max(surface_->width(), 1);
    if (parameters->BackBufferHeight == 0) parameters->BackBufferHeight = std::max(surface_->height(), 1);
    GLint maxSize = 0;
    // The device's own back buffer is a renderbuffer, so both sides are limited to
    // GL_MAX_RENDERBUFFER_SIZE.
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (parameters->BackBufferWidth > static_cast<uint32_t>(maxSize) ||
        parameters->BackBufferHeight > static_cast<uint32_t>(maxSize))
      return D3DERR_INVALIDCALL;
    width_ = static_cast<int>(parameters->BackBufferWidth);
    height_ = static_cast<int>(parameters->BackBufferHeight);

    // Drawn straight into the surface, a frame costs no copy and no buffers of its own.
    const GLuint surfaceBuffer = surface_->framebuffer();
    // The surface is used directly only when its size matches and, if depth is wanted, it has at
    // least 16 depth bits; a 24-bit depth buffer qualifies.
    if (width_ == surface_->width() && height_ == surface_->height() &&
        (!depth || depthBits(surfaceBuffer) >= 16)) {
      // Renderbuffers from an earlier back buffer of the device's own are deleted when it switches
      // to drawing straight into the surface.
      releaseOwnBuffers();
      target_ = surfaceBuffer;
      depthBuffer_ = depth;
      glBindFramebuffer(GL_FRAMEBUFFER, surfaceBuffer);
      return D3D_OK;
    }
    target_ = framebuffer_;
    depthBuffer_ = depth;
    // The colour renderbuffer is reused across resets, with its storage respecified at the new
    // size.
    if (!colour_) glGenRenderbuffers(1, &colour_);
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width_, height_);
    if (depth && !depth_) glGenRenderbuffers(1, &depth_);
    // A back buffer without depth drops its depth renderbuffer, and attaching 0 below detaches it.
    if (!depth && depth_) {
      glDeleteRenderbuffers(1, &depth_);
      depth_ = 0;
    }
    if (depth_) {
      glBindRenderbuffer(GL_RENDERBUFFER, depth_);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width_, height_);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The surface's framebuffer is bound again, as on the direct path.
    glBindFramebuffer(GL_FRAMEBUFFER, surfaceBuffer);
    return complete ? D3D_OK : D3DERR_NOTAVAILABLE;
  }

  // The colour and depth buffers of a back buffer of its own, when it has them.
  void releaseOwnBuffers() {
    const GLuint buffers[] = {colour_, depth_};
    glDeleteRenderbuffers(2, buffers);  // 0 names none
    colour_ = depth_ = 0;
  }

  // Sets every OpenGL state a draw depends on from the held Direct3D values, at each draw.
  void applyStates() {
    // Depth 0 to 1 as Direct3D clips it.
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (depthBuffer_) {
      glEnable(GL_DEPTH_TEST);
      // LEQUAL lets a pixel at equal depth pass, so a second pass over the same geometry still
      // draws.
      glDepthFunc(GL_LEQUAL);
      glDepthMask(GL_TRUE);
    } else {
      glDisable(GL_DEPTH_TEST);
    }
    // Direct3D's front faces are clockwise on screen; D3DCULL_CCW removes the others.
    glFrontFace(GL_CW);
    if (renderStates_.cullMode == D3DCULL_NONE) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      // Example: D3DCULL_CW culls clockwise faces, which are the front faces under GL_CW, so it
      // maps to GL_FRONT.
      glCullFace(renderStates_.cullMode == D3DCULL_CCW ? GL_BACK : GL_FRONT);
    }
    glPolygonMode(GL_FRONT_AND_BACK, renderStates_.fillMode == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
    if (renderStates_.alphaBlendEnable) {
      glEnable(GL_BLEND);
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(blendFactor(renderStates_.srcBlend), blendFactor(renderStates_.destBlend));
    } else {
      glDisable(GL_BLEND);
    }
    // The depth bias is applied by the pixel program, in Direct3D's units and to lines too;
    // OpenGL's polygon offset counts in steps whose size each implementation picks.
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_POLYGON_OFFSET_LINE);
    glActiveTexture(GL_TEXTURE0);
    // clearUnwritten binds and restores the texture itself, so it runs before the texture is bound
    // to unit 0.
    if (texture_) texture_->clearUnwritten();
    glBindTexture(GL_TEXTURE_2D, texture_ ? texture_->name() : 0);
    // A sampler object bound to a unit overrides the texture's own filter parameters, so textures
    // carry none.
    glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER,
                        minFilter(samplerStates_.minFilter, samplerStates_.mipFilter));
    glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER,
                        samplerStates_.magFilter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glBindSampler(0, sampler_);
  }

  // Programs without a depth bias leave the depth to the rasteriser, so early depth tests stay.
  const LinkedProgram* link(bool depthBias) {
    // Looks up by both serials and the bias flag, so one shader pair used with and without bias is
    // linked twice.
    uint64_t vertex = vertexShader_->serial, pixel = pixelShader_->serial;
    for (const LinkedProgram& linked : links_)
      if (linked.vertex == vertex && linked.pixel == pixel && linked.depthBias == depthBias) return &linked;
    const cgcompile::CompiledStage& vs = *vertexShader_->compiled;
    const cgcompile::CompiledStage& ps = *pixelShader_->compiled;
    std::string log;
    // The vertex source is built with the pixel stage's compiled form given as well.
    GLuint vertexShader = cgcompile::compileGlShader(
        cgcompile::Stage::Vertex, cgcompile::vertexGlsl(vs, &ps, cgcompile::GlTarget::Core), &log);
    GLuint pixelShader = cgcompile::compileGlShader(
        cgcompile::Stage::Fragment, cgcompile::fragmentGlsl(ps, cgcompile::GlTarget::Core, depthBias), &log);
    GLuint program =
        vertexShader && pixelShader ? cgcompile::linkGlProgram(vertexShader, &vs, pixelShader, &ps, &log) : 0;
    // Shader objects are deleted once linked, and the program keeps them while they are attached.
    // Deleting 0 after a failed compile does nothing.
    glDeleteShader(vertexShader);
    glDeleteShader(pixelShader);
    // Nothing is cached on failure and the log is dropped, so the next draw tries again.
    if (!program) return nullptr;
    LinkedProgram linked;
    linked.vertex = vertex;
    linked.pixel = pixel;
    linked.depthBias = depthBias;
    linked.program = program;
    linked.vertexUniforms =
        glGetUniformLocation(program, cgcompile::uniformArrayName(cgcompile::Stage::Vertex));
    linked.pixelUniforms =
        glGetUniformLocation(program, cgcompile::uniformArrayName(cgcompile::Stage::Fragment));
    linked.pixelOffset = glGetUniformLocation(program, cgcompile::kPixelOffsetName);
    linked.depthBiasValues = glGetUniformLocation(program, cgcompile::kDepthBiasName);
    links_.push_back(linked);
    // This pointer into links_ stays valid only until the next link appends or forgetShader
    // erases.
    return &links_.back();
  }

  // Values go as vec4s, so 12 floats are 3 vectors. Skipped when the program has no such array or
  // the shader has no values.
  static void uploadUniforms(GLint location, const cgcompile::ShaderProgram& shader) {
    if (location >= 0 && !shader.values.empty())
      glUniform4fv(location, static_cast<GLsizei>(shader.values.size() / 4), shader.values.data());
  }

  // Not owned by the device.
  PresentationSurface* surface_;
  int width_ = 0, height_ = 0;
  GLuint framebuffer_ = 0, colour_ = 0, depth_ = 0, vertexArray_ = 0, sampler_ = 0;
  GLuint target_ = 0;         // the framebuffer drawn into: the surface's or framebuffer_
  bool depthBuffer_ = false;  // the back buffer has a depth buffer
  RenderStates renderStates_;
  SamplerStates samplerStates_;
  // texture_ and declaration_ each hold one reference, taken through assign.
  GlTexture* texture_ = nullptr;
  GlVertexDeclaration* declaration_ = nullptr;
  std::array<Stream, kStreamCount> streams_;
  std::shared_ptr<cgcompile::ShaderProgram> vertexShader_, pixelShader_;
  // Linked programs, kept until forgetShader or the destructor deletes them.
  std::vector<LinkedProgram> links_;
  bool inScene_ = false;
};

// Offers a single adapter, 0, whose description comes from the current OpenGL context.
class GlDirect3D final : public RefCounted<IDirect3D9> {
 public:
  uint32_t GetAdapterCount() override { return 1; }

  HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t, D3DADAPTER_IDENTIFIER9* identifier) override {
    if (adapter != 0 || !identifier) return D3DERR_INVALIDCALL;
    // The renderer of the context current now; none is current before the view exists.
    const GLubyte* renderer = glGetString(GL_RENDERER);
    // Falls back to plain text when no context is current.
    const char* text = renderer ? reinterpret_cast<const char*>(renderer) : "OpenGL";
    // The struct is zeroed and the copy is capped one byte short, so Description always ends in a
    // null.
    std::memset(identifier, 0, sizeof *identifier);
    std::strncpy(identifier->Description, text, sizeof identifier->Description - 1);
    return D3D_OK;
  }

  HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) override {
    if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
    *mode = {0, 0, 0, D3DFMT_X8R8G8B8};
    return D3D_OK;
  }

  HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, NativeWindow window, uint32_t,
                       D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override {
    if (!device) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter != 0 || (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF) || !parameters)
      return D3DERR_INVALIDCALL;
    // The parameters' window takes precedence over the window argument.
    PresentationSurface* surface = parameters->hDeviceWindow ? parameters->hDeviceWindow : window;
    if (!surface) return D3DERR_INVALIDCALL;
    return GlDevice::create(surface, parameters, device);
  }
};

}  // namespace

namespace d3d9internal {

// Returns null for devices made by any other implementation.
ShaderHost* shaderHost(IDirect3DDevice9* device) {
  return dynamic_cast<GlDevice*>(device);
}

}  // namespace d3d9internal

IDirect3D9* Direct3DCreate9(uint32_t sdkVersion) {
  // An installed factory receives every SDK version, because the version check below applies only
  // to ours.
  if (direct3DFactory()) return direct3DFactory()(sdkVersion);
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  // Each call makes a new object with one reference.
  return new GlDirect3D;
}

void installDirect3DFactory(Direct3DFactory factory) {
  // An empty std::function tests false in Direct3DCreate9, which restores our implementation.
  direct3DFactory() = std::move(factory);
}
