/*
 * Drives the OpenGL view from wx events. Construction builds the scene root with a camera and
 * starts the frame timer; the first paint on screen makes the context current and creates the Cg
 * context; each timer tick, resize, wheel turn, drag or drop then draws through renderView. Only
 * timer ticks set a nonzero frame step, so only their frames advance animation. Teardown makes the
 * context current first so that GL resources are released before the context goes.
 */
#include "glviewer/app/gl_canvas.h"

#include <wx/dcclient.h>

#include "glviewer/app/orbit_camera.h"
#include "glviewer/app/viewer_app.h"
#include "glviewer/model/registry.h"
#include "glviewer/renderer/program_sets.h"
#include "viewapp/app_support.h"
#include "viewcore/camera_control.h"
#include "viewcore/node_list.h"

using namespace glviewer;

// clang-format off
wxBEGIN_EVENT_TABLE(GlCanvas, wxGLCanvas)
  EVT_SIZE(GlCanvas::onSize)
  EVT_PAINT(GlCanvas::onPaint)
  EVT_MOUSEWHEEL(GlCanvas::onMouseWheel)
  EVT_MOTION(GlCanvas::onMouse)
  EVT_TIMER(kFrameTimerId, GlCanvas::onTimer)
wxEND_EVENT_TABLE()
// clang-format on

GlCanvas::GlCanvas(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style,
                   const wxString& name)
    : wxGLCanvas(parent, viewDisplayAttributes(), id, position, size, style, name),
      context_(std::make_unique<wxGLContext>(this)),  // the library's default: a compatibility profile
      dropTarget(new ModelDropTarget(this)),
      frameTimer(this, kFrameTimerId) {
  SetDropTarget(dropTarget);
  gCamera = new CameraNode;
  renderState.root = &rootNode;
  renderState.camera = gCamera;
  // As a child of the root, the camera is freed by deleteChildren in the destructor.
  appendChild(gCamera, &rootNode);
  gCamera->position = {0.0f, 0.0f, 400.0f};
  // Continuous ticks every 8 ms.
  frameTimer.Start(8, wxTIMER_CONTINUOUS);
}

// The model's buffers and textures and the Cg programs were made in the view's context: they go
// while it is current, before the context itself goes with the canvas.
GlCanvas::~GlCanvas() {
  // The timer is stopped first so that no tick draws in the middle of teardown.
  frameTimer.Stop();
  if (started_) makeCurrent();
  deleteChildren(static_cast<SceneNode*>(&rootNode));  // the camera and the model instance
  // The globals are cleared so that nothing still points at the nodes just deleted.
  gCamera = nullptr;
  gCurrentInstance = nullptr;
  gCurrentScene = nullptr;
  renderState.camera = nullptr;
  if (FormatRegistry* registry = currentFormatRegistry()) clearScenes(registry);
  destroyCgContext();
}

bool GlCanvas::makeCurrent() {
  // Short-circuits so the context is never used before the view has started.
  return started_ && context_->IsOK() && SetCurrent(*context_);
}

void GlCanvas::startOnScreen() {
  // Each failed condition returns without setting started_, so a later paint tries again; once it
  // succeeds it never runs a second time.
  if (started_ || !IsShownOnScreen() || !context_->IsOK() || !SetCurrent(*context_)) return;
  started_ = true;
  createCgContext();
  // CallAfter runs onStarted from the event loop rather than inside the paint handler.
  if (onStarted) CallAfter([this] { onStarted(); });
}

void GlCanvas::renderView() {
  // Nothing is drawn while the main frame is hidden or the context cannot be made current.
  if (!gMainFrame || !gMainFrame->IsShown() || !makeCurrent()) return;
  renderScene(&renderState);
  SwapBuffers();
}

void GlCanvas::applyCamera() {
  placeCamera(gCamera);
  renderView();
}

void GlCanvas::onTimer(wxTimerEvent&) {
  // For example, a tick draws with a step of 0.25, while paint, resize and camera draws see 0.
  gFrameStep = 0.25f;
  renderView();
  gFrameStep = 0.0f;
}

void GlCanvas::onPaint(wxPaintEvent&) {
  // wx requires a wxPaintDC in a paint handler even though GL does the drawing.
  wxPaintDC dc(this);
  // A paint means the window is on screen.
  startOnScreen();
  renderView();
}

void GlCanvas::onSize(wxSizeEvent& event) {
  wxSize size = event.GetSize();
  // The view size is updated before drawing so that this frame already uses the new size.
  setViewSize(&renderState, size.GetWidth(), size.GetHeight());
  renderView();
}

void GlCanvas::onMouseWheel(wxMouseEvent& event) {
  zoomCamera(event.GetWheelRotation());
  applyCamera();
}

void GlCanvas::onMouse(wxMouseEvent& event) {
  wxSize client = GetClientSize();
  // The client size goes with the motion so the drag rule can scale the movement by the view.
  MouseMotion m{event.GetX(),       event.GetY(),       client.GetWidth(),
                client.GetHeight(), event.LeftIsDown(), event.MiddleIsDown()};
  if (dragOrbitCamera(m)) applyCamera();
}

bool ModelDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) {
  // Only the first dropped file is opened; the view is redrawn either way, and the drop is always
  // accepted.
  if (!files.IsEmpty()) openModel(files[0].fn_str());
  canvas->renderView();
  return true;
}
