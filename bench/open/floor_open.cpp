// The least a wxWidgets program with an OpenGL view does to show a large archive's textures: the
// open benchmark's floor for both programs.
//   floor_open [gl] ARCHIVE MAP
// On its first paint on screen it reads the archive whole, inflates it with libdeflate into a
// block sized from the gzip trailer, expands each image's indices through its palette into texels
// it keeps (as a Scene keeps its own), uploads them as level 0 of a texture each and draws them in
// one frame. MAP names where each image and its palette lie in the inflated archive (the archive
// writer's lines "texture INDICES PALETTE WIDTH HEIGHT").
// Without "gl" it is quorvane's floor: quorvane's frame, a 3.3 core context, texels in quorvane's
// B, G, R, A order, uploaded in the cheaper way this driver takes them (as R, G, B, A with a
// swizzle). With "gl" it is quorvane-gl's: its frame, a compatibility context and R, G, B, A
// texels.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/glcanvas.h>
#include <wx/wx.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "edition_canvas.h"

namespace {

bool gGlEdition = false;
std::string gArchivePath, gMapPath;

struct Placement {
  size_t indices = 0, palette = 0;
  int width = 0, height = 0;
};

// Left as the allocator gives them, as the programs' blocks that are written whole are.
std::unique_ptr<uint8_t[]> rawBytes(size_t n) {
  return std::unique_ptr<uint8_t[]>(new uint8_t[n]);
}

bool readFile(const std::string& path, std::unique_ptr<uint8_t[]>* bytes, size_t* size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status;
  if (fd < 0 || ::fstat(fd, &status) != 0) return false;
  *size = static_cast<size_t>(status.st_size);
  *bytes = rawBytes(*size);
  size_t done = 0;
  while (done < *size) {
    ssize_t n = ::read(fd, bytes->get() + done, *size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == *size;
}

std::vector<Placement> readMap(const std::string& path) {
  std::vector<Placement> map;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return map;
  Placement p;
  while (std::fscanf(f, " texture %zu %zu %d %d", &p.indices, &p.palette, &p.width, &p.height) == 4)
    map.push_back(p);
  std::fclose(f);
  return map;
}

// A stored palette entry is R, G, B and an alpha of 0 to 128.
void paletteOf(const uint8_t* entries, uint32_t lookup[256]) {
  for (int c = 0; c < 256; ++c) {
    const uint8_t* e = entries + 4 * c;
    uint8_t a = static_cast<uint8_t>(std::min(255, e[3] * 255 / 128));
    uint8_t texel[4] = {e[0], e[1], e[2], a};
    if (!gGlEdition) std::swap(texel[0], texel[2]);
    std::memcpy(&lookup[c], texel, 4);
  }
}

GLuint compile(GLenum stage, const char* text) {
  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  return shader;
}

// The core context draws through a program of its own: one textured quad at a uniform place.
GLuint quadProgram() {
  const char* vertex =
      "#version 330 core\n"
      "uniform vec4 place;\n"
      "out vec2 uv;\n"
      "void main() {\n"
      "  vec2 c = vec2(gl_VertexID & 1, gl_VertexID >> 1);\n"
      "  uv = c;\n"
      "  gl_Position = vec4(mix(place.xy, place.zw, c), 0.0, 1.0);\n"
      "}\n";
  const char* fragment =
      "#version 330 core\n"
      "uniform sampler2D image;\n"
      "in vec2 uv;\n"
      "out vec4 colour;\n"
      "void main() { colour = texture(image, uv); }\n";
  GLuint program = glCreateProgram();
  GLuint vs = compile(GL_VERTEX_SHADER, vertex), fs = compile(GL_FRAGMENT_SHADER, fragment);
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  return program;
}

class Canvas final : public wxGLCanvas {
 public:
  explicit Canvas(wxWindow* parent)
      : wxGLCanvas(parent, editionAttributes()), context_(editionContext(this, gGlEdition)) {
    Bind(wxEVT_PAINT, &Canvas::onPaint, this);
  }

 private:
  void onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    if (!IsShownOnScreen() || !context_->IsOK() || !SetCurrent(*context_)) return;
    if (!loaded_) {
      loaded_ = true;
      if (!load()) {
        std::fprintf(stderr, "floor_open: cannot read %s with %s\n", gArchivePath.c_str(), gMapPath.c_str());
        std::exit(1);
      }
    }
    draw();
    SwapBuffers();
  }

  bool load() {
    std::vector<Placement> map = readMap(gMapPath);
    std::unique_ptr<uint8_t[]> file;
    size_t fileSize = 0;
    if (map.empty() || !readFile(gArchivePath, &file, &fileSize) || fileSize < 18) return false;
    uint32_t trailer;
    std::memcpy(&trailer, file.get() + fileSize - 4, 4);
    std::unique_ptr<uint8_t[]> archive = rawBytes(trailer);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t produced = 0;
    bool inflated = libdeflate_gzip_decompress(d, file.get(), fileSize, archive.get(), trailer, &produced) ==
                    LIBDEFLATE_SUCCESS;
    libdeflate_free_decompressor(d);
    file.reset();
    if (!inflated) return false;

    for (const Placement& p : map) {
      size_t n = static_cast<size_t>(p.width) * static_cast<size_t>(p.height);
      if (p.indices + n > produced || p.palette + 1024 > produced) return false;
      uint32_t lookup[256];
      paletteOf(archive.get() + p.palette, lookup);
      auto texels = std::unique_ptr<uint32_t[]>(new uint32_t[n]);
      const uint8_t* indices = archive.get() + p.indices;
      for (size_t i = 0; i < n; ++i) texels[i] = lookup[indices[i]];
      texels_.push_back(std::move(texels));
    }
    archive.reset();

    textures_.resize(map.size());
    glGenTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    for (size_t i = 0; i < map.size(); ++i) {
      glBindTexture(GL_TEXTURE_2D, textures_[i]);
      if (!gGlEdition) {
        const GLint swizzle[4] = {GL_BLUE, GL_GREEN, GL_RED, GL_ALPHA};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
      }
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, map[i].width, map[i].height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   texels_[i].get());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    if (!gGlEdition) {
      program_ = quadProgram();
      glGenVertexArrays(1, &vertexArray_);
    }
    return true;
  }

  // The textures side by side across the middle of the view.
  void draw() {
    wxSize size = GetClientSize() * GetContentScaleFactor();
    glViewport(0, 0, size.GetWidth(), size.GetHeight());
    glClearColor(0.5f, 0.5f, 0.5f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const float n = static_cast<float>(textures_.size());
    if (!gGlEdition) {
      glUseProgram(program_);
      glBindVertexArray(vertexArray_);
    } else {
      glEnable(GL_TEXTURE_2D);
      glColor3ub(255, 255, 255);
    }
    for (size_t i = 0; i < textures_.size(); ++i) {
      float x0 = -0.6f + 1.2f * static_cast<float>(i) / n, x1 = x0 + 1.2f / n;
      glBindTexture(GL_TEXTURE_2D, textures_[i]);
      if (!gGlEdition) {
        glUniform4f(glGetUniformLocation(program_, "place"), x0, -0.4f, x1, 0.4f);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      } else {
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(x0, -0.4f);
        glTexCoord2f(1, 0);
        glVertex2f(x1, -0.4f);
        glTexCoord2f(1, 1);
        glVertex2f(x1, 0.4f);
        glTexCoord2f(0, 1);
        glVertex2f(x0, 0.4f);
        glEnd();
      }
    }
  }

  std::unique_ptr<wxGLContext> context_;
  bool loaded_ = false;
  std::vector<std::unique_ptr<uint32_t[]>> texels_;
  std::vector<GLuint> textures_;
  GLuint program_ = 0, vertexArray_ = 0;
};

}  // namespace

class FloorApp final : public wxApp {
 public:
  bool OnInit() override {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(argv[i].ToStdString());
    if (!args.empty() && args[0] == "gl") {
      gGlEdition = true;
      args.erase(args.begin());
    }
    if (args.size() != 2) {
      std::fprintf(stderr, "usage: floor_open [gl] ARCHIVE MAP\n");
      return false;
    }
    gArchivePath = args[0];
    gMapPath = args[1];
    wxSize size = gGlEdition ? wxSize(450, 340) : wxSize(1400, 1000);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Floor", wxPoint(50, 50), size);
    new Canvas(frame);
    frame->Show();
    return true;
  }
};

wxIMPLEMENT_APP(FloorApp);
