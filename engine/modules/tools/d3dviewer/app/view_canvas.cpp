#include "d3dviewer/app/view_canvas.h"

#include <wx/dcclient.h>
#include <wx/toplevel.h>

#include "d3dviewer/app/model_menu.h"
#include "d3dviewer/app/viewer_app.h"
#include "d3dviewer/renderer/device.h"
#include "d3dviewer/renderer/model_instance.h"
#include "d3dviewer/renderer/scene_graph.h"
#include "platform/system.h"
#include "viewcore/camera_control.h"

int32_t gViewWidth = 0;
int32_t gViewHeight = 0;
uint32_t gLastTick = 0;

namespace {
wxGLAttributes displayAttributes() {
  wxGLAttributes a;
  a.PlatformDefaults().RGBA().DoubleBuffer().Depth(16).EndList();
  return a;
}
}  // namespace

wxBEGIN_EVENT_TABLE(ViewCanvas, wxGLCanvas) EVT_PAINT(ViewCanvas::onPaint)
    EVT_MOUSEWHEEL(ViewCanvas::onMouseWheel) EVT_IDLE(ViewCanvas::onIdle) EVT_SIZE(ViewCanvas::onSize)
        EVT_MOTION(ViewCanvas::onMouse) EVT_LEFT_DOWN(ViewCanvas::onLeftDown)
            EVT_RIGHT_DOWN(ViewCanvas::onRightDown) EVT_MENU(kMenuTexture, ViewCanvas::onMenuToggleTexture)
                EVT_MENU(kMenuBlending, ViewCanvas::onMenuToggleBlending)
                    EVT_MENU(kMenuBones, ViewCanvas::onMenuToggleBones)
                        EVT_MENU(kMenuWireframe, ViewCanvas::onMenuToggleWireframe)
                            EVT_MENU_RANGE(kMenuFirstLod, kMenuLastHandledLod, ViewCanvas::onMenuSelectLod)
                                wxEND_EVENT_TABLE()

                                    ViewCanvas::ViewCanvas(wxWindow* parent, wxWindowID id,
                                                           const wxPoint& position, const wxSize& size,
                                                           long style, const wxString& name)
    : wxGLCanvas(parent, displayAttributes(), id, position, size, style, name) {
  wxGLContextAttrs attrs;
  attrs.PlatformDefaults().CoreProfile().OGLVersion(3, 3).EndList();
  context_ = std::make_unique<wxGLContext>(this, nullptr, &attrs);
  gViewWidth = size.GetWidth();
  gViewHeight = size.GetHeight();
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
  if (!gRenderState.root) return;  // the viewer has been released
  uint32_t now = GetTickCount();
  gFrameStep = frameStepBetween(gLastTick, now);
  setViewSize(&gRenderState, gViewWidth, gViewHeight);
  updateScene(&gRenderState);
  renderScene(&gRenderState);
  gFrameStep = 0;
  gLastTick = now;
}

void ViewCanvas::onIdle(wxIdleEvent& event) {
  Refresh(false);
  Sleep(1);
  event.RequestMore(true);
}

void ViewCanvas::onSize(wxSizeEvent& event) {
  wxSize size = event.GetSize();
  if (gRenderState.root) resizeRenderer(size.GetWidth(), size.GetHeight());
  gViewWidth = size.GetWidth();
  gViewHeight = size.GetHeight();
}

void ViewCanvas::onMouseWheel(wxMouseEvent& event) {
  zoomCamera(event.GetWheelRotation());
  applyCamera();
}

void ViewCanvas::onMouse(wxMouseEvent& event) {
  wxSize client = GetClientSize();
  MouseMotion m{event.GetX(),    event.GetY(),       client.GetWidth(),   client.GetHeight(),
                event.AltDown(), event.LeftIsDown(), event.MiddleIsDown()};
  if (dragCamera(m)) applyCamera();
}

void ViewCanvas::onLeftDown(wxMouseEvent&) {}

void ViewCanvas::onRightDown(wxMouseEvent&) {
  if (!gCurrentInstance) return;
  ModelMenu menu(gCurrentInstance);
  PopupMenu(&menu);
  Refresh(false);
}

namespace {
void toggleFlag(int32_t bit) {
  if (gCurrentInstance) gCurrentInstance->drawFlags ^= bit;
}
}  // namespace

void ViewCanvas::onMenuToggleTexture(wxCommandEvent&) {
  toggleFlag(0x01);
}
void ViewCanvas::onMenuToggleBlending(wxCommandEvent&) {
  toggleFlag(0x02);
}
void ViewCanvas::onMenuToggleBones(wxCommandEvent&) {
  toggleFlag(0x20);
}
void ViewCanvas::onMenuToggleWireframe(wxCommandEvent&) {
  toggleFlag(0x10);
}
void ViewCanvas::onMenuSelectLod(wxCommandEvent&) {}

D3DCanvas::D3DCanvas(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style,
                     const wxString& name)
    : ViewCanvas(parent, id, position, size, style, name) {
  // An OpenGL context can only be made current on a window that exists on the display, so the
  // frame is realised here, before the device is made on the view.
  if (wxTopLevelWindow* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(this))) top->Show();
  startRenderer(this);
}
