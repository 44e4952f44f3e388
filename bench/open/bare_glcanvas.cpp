// The least a wxWidgets program with an OpenGL view does to show its first frame: a frame of
// quorvane's size and place with a wxGLCanvas in it (a 3.3 core context, as quorvane's view asks
// for), cleared to quorvane's clear colour on every paint. The open benchmark compares quorvane's
// start-up with this one's.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <wx/glcanvas.h>
#include <wx/wx.h>

#include <memory>

namespace {

class Canvas final : public wxGLCanvas {
 public:
  explicit Canvas(wxWindow* parent) : wxGLCanvas(parent, attributes()) {
    wxGLContextAttrs attrs;
    attrs.PlatformDefaults().CoreProfile().OGLVersion(3, 3).EndList();
    context_ = std::make_unique<wxGLContext>(this, nullptr, &attrs);
    Bind(wxEVT_PAINT, &Canvas::onPaint, this);
  }

 private:
  static wxGLAttributes attributes() {
    wxGLAttributes a;
    a.PlatformDefaults().RGBA().DoubleBuffer().Depth(16).EndList();
    return a;
  }
  void onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    if (!IsShownOnScreen() || !context_->IsOK() || !SetCurrent(*context_)) return;
    glClearColor(0.5f, 0.5f, 0.5f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SwapBuffers();
  }
  std::unique_ptr<wxGLContext> context_;
};

}  // namespace

class BareApp final : public wxApp {
 public:
  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Bare", wxPoint(50, 50), wxSize(1400, 1000));
    new Canvas(frame);
    frame->Show();
    return true;
  }
};

wxIMPLEMENT_APP(BareApp);
