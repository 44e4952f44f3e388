/*
 * The 3D view window repaints on every idle event and starts its renderer on the first paint that
 * finds it on screen. Each paint steps animation by the ticks since the last paint and hands the
 * render state the size kept from the constructor and size events. Wheel and drag events become
 * camera moves through the shared orbit state, and a right click opens the model menu for the
 * current instance.
 */
#include "d3dviewer/app/view_canvas.h"

#include <wx/dcclient.h>

#include "d3dviewer/app/draw_flag_toggles.h"
#include "d3dviewer/app/model_menu.h"
#include "d3dviewer/app/viewer_app.h"
#include "d3dviewer/renderer/device.h"
#include "d3dviewer/renderer/model_instance.h"
#include "d3dviewer/renderer/scene_graph.h"
#include "platform/system.h"
#include "viewapp/app_support.h"
#include "viewcore/camera_control.h"

// The client size in pixels from the last size event, without the content scale factor that
// width() and height() apply.
int32_t gViewWidth = 0;
int32_t gViewHeight = 0;
uint32_t gLastTick = 0;

// clang-format off
wxBEGIN_EVENT_TABLE(ViewCanvas, wxGLCanvas)
  EVT_PAINT(ViewCanvas::onPaint)
  EVT_MOUSEWHEEL(ViewCanvas::onMouseWheel)
  EVT_IDLE(ViewCanvas::onIdle)
  EVT_SIZE(ViewCanvas::onSize)
  EVT_MOTION(ViewCanvas::onMouse)
  EVT_LEFT_DOWN(ViewCanvas::onLeftDown)
  EVT_RIGHT_DOWN(ViewCanvas::onRightDown)
  EVT_MENU(kMenuTexture, ViewCanvas::onMenuToggle)
  EVT_MENU(kMenuBlending, ViewCanvas::onMenuToggle)
  EVT_MENU(kMenuBones, ViewCanvas::onMenuToggle)
  EVT_MENU(kMenuWireframe, ViewCanvas::onMenuToggle)
  EVT_MENU_RANGE(kMenuFirstLod, kMenuLastHandledLod, ViewCanvas::onMenuSelectLod)
wxEND_EVENT_TABLE()
// clang-format on

ViewCanvas::ViewCanvas(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
                       long style, const wxString& name)
    : wxGLCanvas(parent, viewDisplayAttributes(), id, position, size, style, name) {
  wxGLContextAttrs attrs;
  // Asks for an OpenGL 3.3 core context; it exists from here on but is made current only through
  // makeCurrent.
  attrs.PlatformDefaults().CoreProfile().OGLVersion(3, 3).EndList();
  context_ = std::make_unique<wxGLContext>(this, nullptr, &attrs);
  gViewWidth = size.GetWidth();
  gViewHeight = size.GetHeight();
  // Seeds the tick so that the first paint steps animation by the time since construction.
  gLastTick = GetTickCount();
  updateOrbitMatrices();
}

ViewCanvas::~ViewCanvas() = default;

bool ViewCanvas::makeCurrent() {
  return context_->IsOK() && SetCurrent(*context_);
}

void ViewCanvas::present() {
  SwapBuffers();
}

int ViewCanvas::width() const {
  // Scaled to device pixels: an 800-pixel client at factor 2 gives 1600.
  return GetClientSize().GetWidth() * GetContentScaleFactor();
}

int ViewCanvas::height() const {
  return GetClientSize().GetHeight() * GetContentScaleFactor();
}

void ViewCanvas::applyCamera() {
  placeCamera(gCamera);
  Refresh(false);
}

void ViewCanvas::onPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  // A paint means the window is on screen: only now can its OpenGL context be made current (a
  // window manager maps a new window some time after it is shown).
  if (!started_) {
    // Until the window is mapped, paints return here and the renderer stays unstarted, so a later
    // paint retries.
    if (!IsShownOnScreen()) return;
    started_ = true;
    startOnScreen();
    // Deferred to the event loop so onStarted does not run inside the paint handler.
    if (onStarted) CallAfter([this] { onStarted(); });
  }
  if (!gRenderState.root) return;  // the viewer has been released
  uint32_t now = GetTickCount();
  // gFrameStep holds the step only for this update and render and is zeroed after, so code outside
  // a paint sees no step.
  gFrameStep = frameStepBetween(gLastTick, now);
  setViewSize(&gRenderState, gViewWidth, gViewHeight);
  updateScene(&gRenderState);
  renderScene(&gRenderState);
  gFrameStep = 0;
  gLastTick = now;
  showAnimationStop();
}

void ViewCanvas::onIdle(wxIdleEvent& event) {
  // Requesting more idle events makes the loop repaint continuously, not only on input.
  Refresh(false);
  Sleep(1);
  event.RequestMore(true);
}

void ViewCanvas::onSize(wxSizeEvent& event) {
  wxSize size = event.GetSize();
  // The renderer is resized only once started and not yet released; the stored size updates either
  // way, so the first paint uses the latest one.
  if (started_ && gRenderState.root) resizeRenderer(size.GetWidth(), size.GetHeight());
  gViewWidth = size.GetWidth();
  gViewHeight = size.GetHeight();
}

void ViewCanvas::onMouseWheel(wxMouseEvent& event) {
  zoomCamera(event.GetWheelRotation());
  applyCamera();
}

void ViewCanvas::onMouse(wxMouseEvent& event) {
  wxSize client = GetClientSize();
  MouseMotion m{event.GetX(),       event.GetY(),       client.GetWidth(),
                client.GetHeight(), event.LeftIsDown(), event.MiddleIsDown()};
  if (dragCamera(m)) applyCamera();
}

void ViewCanvas::onLeftDown(wxMouseEvent&) {}

void ViewCanvas::onRightDown(wxMouseEvent&) {
  if (!gCurrentInstance) return;
  // The menu lives on the stack; its commands reach onMenuToggle and onMenuSelectLod through the
  // event table.
  ModelMenu menu(gCurrentInstance);
  PopupMenu(&menu);
  Refresh(false);
}

void ViewCanvas::onMenuToggle(wxCommandEvent& event) {
  if (!gCurrentInstance) return;
  for (const DrawFlagToggle& t : kDrawFlagToggles)
    if (t.menuId == event.GetId()) gCurrentInstance->drawFlags ^= t.flag;
}
void ViewCanvas::onMenuSelectLod(wxCommandEvent&) {}

D3DCanvas::D3DCanvas(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style,
                     const wxString& name)
    : ViewCanvas(parent, id, position, size, style, name) {}

void D3DCanvas::startOnScreen() {
  // Runs from the first on-screen paint, so the Direct3D device is made on a window that is
  // already shown.
  startRenderer(this);
}
