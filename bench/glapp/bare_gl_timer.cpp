// The least a wxWidgets program with an OpenGL view does to keep drawing at rest: a frame of
// quorvane-gl's size and place with a wxGLCanvas in it (a compatibility context with
// quorvane-gl's pixel format), cleared to quorvane-gl's clear colour and swapped on an 8 ms
// repeating timer, as quorvane-gl's view is. The idle benchmark compares quorvane-gl's processor
// time at rest with this one's.
#include <GL/gl.h>
#include <wx/glcanvas.h>
#include <wx/timer.h>
#include <wx/wx.h>

namespace {

class Canvas final : public wxGLCanvas {
 public:
  explicit Canvas(wxWindow* parent) : wxGLCanvas(parent, attributes()), context_(this), timer_(this) {
    Bind(wxEVT_PAINT, &Canvas::onPaint, this);
    Bind(wxEVT_TIMER, &Canvas::onTimer, this);
    timer_.Start(8);
  }

 private:
  static wxGLAttributes attributes() {
    wxGLAttributes a;
    a.PlatformDefaults().RGBA().DoubleBuffer().Depth(16).EndList();
    return a;
  }
  void onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    draw();
  }
  void onTimer(wxTimerEvent&) { draw(); }
  // Before the window is mapped there is no drawable to make current.
  void draw() {
    if (!IsShownOnScreen() || !context_.IsOK() || !SetCurrent(context_)) return;
    glClearColor(0.5f, 0.5f, 0.5f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SwapBuffers();
  }
  wxGLContext context_;
  wxTimer timer_;
};

}  // namespace

class BareApp final : public wxApp {
 public:
  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Bare", wxPoint(50, 50), wxSize(450, 340));
    new Canvas(frame);
    frame->Show();
    return true;
  }
};

wxIMPLEMENT_APP(BareApp);
