#pragma once
// The 3D view: repaints on every idle event, advances animation by the measured time, turns the
// mouse into camera moves and shows the model menu. D3DCanvas starts the renderer on itself.

#include <wx/glcanvas.h>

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

 private:
  void onPaint(wxPaintEvent& event);
  void onMouseWheel(wxMouseEvent& event);
  void onIdle(wxIdleEvent& event);
  void onSize(wxSizeEvent& event);
  void onMouse(wxMouseEvent& event);
  void onLeftDown(wxMouseEvent& event);
  void onRightDown(wxMouseEvent& event);
  void onMenuToggleTexture(wxCommandEvent& event);
  void onMenuToggleBlending(wxCommandEvent& event);
  void onMenuToggleBones(wxCommandEvent& event);
  void onMenuToggleWireframe(wxCommandEvent& event);
  void onMenuSelectLod(wxCommandEvent& event);

  std::unique_ptr<wxGLContext> context_;
  wxDECLARE_EVENT_TABLE();
};

class D3DCanvas : public ViewCanvas {
 public:
  D3DCanvas(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style,
            const wxString& name);
};

extern int32_t gViewWidth;
extern int32_t gViewHeight;
extern uint32_t gLastTick;
