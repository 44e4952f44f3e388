// The least a wxWidgets program with an OpenGL view does to show its first frame: a frame of
// quorvane's size and place with a wxGLCanvas in it (a 3.3 core context, as quorvane's view asks
// for), cleared to quorvane's clear colour on every paint. The open benchmark compares the
// programs' start-up with this one's.
//   bare_glcanvas [gl] [idle]
// "gl": quorvane-gl's frame and its compatibility context instead. "idle": it also clears and
// swaps on every idle event, sleeping a millisecond and asking for more, as quorvane's view
// repaints: the program quorvane's processor time at rest is measured against.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <wx/glcanvas.h>
#include <wx/wx.h>

#include <memory>

#include "edition_canvas.h"

namespace {

bool gGlEdition = false;
bool gIdleLoop = false;

class Canvas final : public wxGLCanvas {
 public:
  explicit Canvas(wxWindow* parent)
      : wxGLCanvas(parent, editionAttributes()), context_(editionContext(this, gGlEdition)) {
    Bind(wxEVT_PAINT, &Canvas::onPaint, this);
    if (gIdleLoop) Bind(wxEVT_IDLE, &Canvas::onIdle, this);
  }

 private:
  void onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    if (!IsShownOnScreen() || !context_->IsOK() || !SetCurrent(*context_)) return;
    glClearColor(0.5f, 0.5f, 0.5f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SwapBuffers();
  }
  void onIdle(wxIdleEvent& event) {
    Refresh(false);
    wxMilliSleep(1);
    event.RequestMore(true);
  }
  std::unique_ptr<wxGLContext> context_;
};

}  // namespace

class BareApp final : public wxApp {
 public:
  bool OnInit() override {
    for (int i = 1; i < argc; ++i) {
      if (argv[i] == "gl")
        gGlEdition = true;
      else if (argv[i] == "idle")
        gIdleLoop = true;
    }
    wxSize size = gGlEdition ? wxSize(450, 340) : wxSize(1400, 1000);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Bare", wxPoint(50, 50), size);
    new Canvas(frame);
    frame->Show();
    return true;
  }
};

wxIMPLEMENT_APP(BareApp);
