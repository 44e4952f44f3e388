#pragma once
// quorvane-gl's 3D view: an OpenGL canvas that owns the scene root and the render state, draws on
// an 8 ms timer that also drives animation, and draws at once when the camera moves.

#include <wx/dnd.h>
#include <wx/glcanvas.h>
#include <wx/timer.h>

#include <functional>
#include <memory>

#include "glviewer/renderer/renderer.h"

class GlCanvas;

class ModelDropTarget : public wxFileDropTarget {
 public:
  explicit ModelDropTarget(GlCanvas* canvas) : canvas(canvas) {}
  bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) override;  // onDropFiles

  GlCanvas* canvas;
};

class GlCanvas : public wxGLCanvas {
 public:
  GlCanvas(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style,
           const wxString& name);
  ~GlCanvas() override;

  // Draws a frame when the main frame is shown and the view has started.
  void renderView();
  // Places the camera from the orbit state and draws at once.
  void applyCamera();
  // Makes the view's context current; false before the view has started.
  bool makeCurrent();

  // The view's context can be made current only once its window is on screen (a window manager
  // maps a new window some time after it is shown): until then nothing draws, and the Cg context
  // and whatever needs it wait.
  bool started() const { return started_; }
  // Called once, from the event loop, after the view has started.
  std::function<void()> onStarted;

  glviewer::RootNode& root() { return rootNode; }

 private:
  void onSize(wxSizeEvent& event);
  void onPaint(wxPaintEvent& event);
  void onMouseWheel(wxMouseEvent& event);
  void onMouse(wxMouseEvent& event);
  void onTimer(wxTimerEvent& event);
  void startOnScreen();

  std::unique_ptr<wxGLContext> context_;
  bool started_ = false;

  ModelDropTarget* dropTarget;  // owned by the window once handed to it
  glviewer::RootNode rootNode;
  wxTimer frameTimer;
  glviewer::RenderState renderState;
  wxDECLARE_EVENT_TABLE();
};

constexpr int kFrameTimerId = 10;
