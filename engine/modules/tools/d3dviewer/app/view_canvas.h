#pragma once
// The 3D view: repaints on every idle event, advances animation by the measured time, turns the
// mouse into camera moves and shows the model menu. D3DCanvas starts the renderer on itself once
// its window is on screen.

#include <wx/glcanvas.h>

#include <functional>
#include <memory>

#include "platform/surface.h"

class ViewCanvas : public wxGLCanvas, public PresentationSurface {
 public:
  ViewCanvas(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style,
             const wxString& name);
  ~ViewCanvas() override;

  // PresentationSurface: the device draws through this window's own OpenGL context.
  bool makeCurrent() override;
  void present() override;
  int width() const override;
  int height() const override;

  // Places the camera from the orbit state and repaints.
  void applyCamera();

  // Whether the view has been on screen and what needs its OpenGL context is started.
  bool started() const { return started_; }
  // Called once, from the event loop, after the view has started.
  std::function<void()> onStarted;

 protected:
  // What a view starts once its window is on screen; the base starts nothing.
  virtual void startOnScreen() {}

 private:
  void onPaint(wxPaintEvent& event);
  void onMouseWheel(wxMouseEvent& event);
  void onIdle(wxIdleEvent& event);
  void onSize(wxSizeEvent& event);
  void onMouse(wxMouseEvent& event);
  void onLeftDown(wxMouseEvent& event);
  void onRightDown(wxMouseEvent& event);
  void onMenuToggle(wxCommandEvent& event);  // the model menu's draw-flag checks
  void onMenuSelectLod(wxCommandEvent& event);

  std::unique_ptr<wxGLContext> context_;
  bool started_ = false;
  wxDECLARE_EVENT_TABLE();
};

class D3DCanvas : public ViewCanvas {
 public:
  D3DCanvas(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style,
            const wxString& name);

 protected:
  void startOnScreen() override;
};

extern int32_t gViewWidth;
extern int32_t gViewHeight;
extern uint32_t gLastTick;
