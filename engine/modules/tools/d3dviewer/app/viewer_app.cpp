#include "d3dviewer/app/viewer_app.h"

#include <wx/colordlg.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "d3dviewer/app/animation_window.h"
#include "d3dviewer/app/draw_flag_toggles.h"
#include "d3dviewer/app/view_canvas.h"
#include "d3dviewer/renderer/device.h"
#include "d3dviewer/renderer/model_instance.h"
#include "d3dviewer/renderer/program_sets.h"
#include "d3dviewer/renderer/scene_graph.h"
#include "eemu/kh1_driver.h"
#include "formats/registry.h"
#include "platform/cg_compiler.h"
#include "platform/system.h"
#include "viewapp/app_support.h"
#include "viewapp/deferred_opens.h"
#include "viewapp/draw_flag_tools.h"
#include "viewapp/open_dialog.h"

MainFrame* gMainFrame = nullptr;
ViewCanvas* gCanvas = nullptr;
AnimationWindow* gAnimationWindow = nullptr;
CameraNode* gCamera = nullptr;
Scene* gCurrentScene = nullptr;
ModelInstance* gCurrentInstance = nullptr;

namespace {
constexpr const char* kTitle = "Quorvane 0.3";
constexpr const char* kWelcome = "Welcome to Quorvane!";

DeferredOpens gDeferredOpens;
// Whether the stop of the animation started last has been said.
bool gStopShown = false;

void showOpenFailure(const char* path) {
  reportOpenFailure("quorvane", gMainFrame, path, lastOpenError(getFormatRegistry()));
}
}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
  EVT_CLOSE(MainFrame::onClose)
  EVT_MENU(kQuit, MainFrame::onQuit)
  EVT_MENU(kAbout, MainFrame::onAbout)
  EVT_MENU(kBackgroundColour, MainFrame::onBackgroundColour)
  EVT_MENU(kOpen, MainFrame::onOpen)
  EVT_MENU(kToggleTexture, MainFrame::onToggleDrawFlag)
  EVT_MENU(kToggleBlending, MainFrame::onToggleDrawFlag)
  EVT_MENU(kToggleFlat, MainFrame::onToggleDrawFlag)
  EVT_MENU(kToggleBones, MainFrame::onToggleDrawFlag)
  EVT_MENU(kToggleWireframe, MainFrame::onToggleDrawFlag)
  EVT_MENU(kViewTextures, MainFrame::onViewTextures)
wxEND_EVENT_TABLE()
// clang-format on

MainFrame::MainFrame(const wxString& title, const wxPoint& position, const wxSize& size)
    : wxFrame(nullptr, wxID_ANY, title, position, size, wxDEFAULT_FRAME_STYLE, "frame") {
  auto* file = new wxMenu;
  file->Append(kOpen, "&Open", "");
  file->AppendSeparator();
  file->Append(kQuit, "E&xit");
  auto* view = new wxMenu;
  view->Append(kBackgroundColour, "&Background color");
  auto* help = new wxMenu;
  help->Append(kAbout, "&About...");
  auto* bar = new wxMenuBar;
  bar->Append(file, "&File");
  bar->Append(view, "&View");
  bar->Append(help, "&Help");
  SetMenuBar(bar);

  CreateStatusBar(1, wxSTB_DEFAULT_STYLE, 0, "status_line");
  SetStatusText(kWelcome, 0);

  createViewTools(this, kToggleTexture);
}

// The device draws through the view's OpenGL context, which goes with the view's window: so what
// the renderer made is released while the view still stands, before the frame's windows go.
void MainFrame::onClose(wxCloseEvent& event) {
  gDeferredOpens.beginClosing();
  releaseViewer();
  event.Skip();
}

void MainFrame::onQuit(wxCommandEvent&) {
  Close(true);
}

void MainFrame::onAbout(wxCommandEvent&) {
  wxString text = wxString::Format("%s\nCompile Date: %s", kTitle, __DATE__);
  if (modalBoxesAllowed())
    wxMessageBox(text, "About Quorvane", wxOK | wxICON_INFORMATION, this);
  else
    std::fprintf(stderr, "About Quorvane: %s\n", text.utf8_str().data());
}

void MainFrame::onBackgroundColour(wxCommandEvent&) {
  if (!modalBoxesAllowed()) return;
  wxColourDialog dialog(nullptr);
  if (dialog.ShowModal() == wxID_OK) (void)dialog.GetColourData().GetColour();
}

void MainFrame::onOpen(wxCommandEvent&) {
  wxFileDialog dialog(this, "Choose a file", "", "", openDialogWildcard(getFormatRegistry()), wxFD_OPEN,
                      wxDefaultPosition, wxDefaultSize, "filedlg");
  // GTK sizes the dialog for a taller screen than a laptop's and centres it on the frame.
  keepInWorkArea(&dialog);
  if (dialog.ShowModal() == wxID_OK) openModel(dialog.GetPath().fn_str());
}

// Tools 5 to 9: with a model on show, the tool's check sets or clears its draw flag; the flat tool
// also has the model posed and skinned again.
void MainFrame::onToggleDrawFlag(wxCommandEvent& event) {
  if (!gCurrentInstance) return;
  const int32_t flag = flagOfTool(kDrawFlagToggles, event.GetId());
  if (flag == kDrawFlat) gCurrentInstance->poseDirty = true;
  gCurrentInstance->drawFlags = withFlag(gCurrentInstance->drawFlags, flag, event.IsChecked());
  Update();
}

void MainFrame::onViewTextures(wxCommandEvent& e) {
  // There is no texture viewer yet: the list is made and let go.
  if (gCurrentInstance && e.IsChecked()) newTextureList(gCurrentInstance->scene);
}

bool ModelDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) {
  if (!files.IsEmpty()) openModel(files[0].fn_str());
  return true;
}

void openModel(const char* path) {
  // Program sets compile in the renderer's context, which exists once the view is on screen.
  if (!gDeferredOpens.mayOpen(path, gCanvas->started())) return;
  if (gCurrentInstance) {
    delete gCurrentInstance;
    gCurrentInstance = nullptr;
    clearScenes(getFormatRegistry());
  }
  gCurrentScene = openScene(getFormatRegistry(), path);
  if (!gCurrentScene) {
    gAnimationWindow->fillAnimationTree(nullptr, nullptr);
    showOpenFailure(path);
    return;
  }
  gMainFrame->SetStatusText(kWelcome, 0);
  gCurrentInstance = new ModelInstance(gCurrentScene);
  gAnimationWindow->fillAnimationTree(gCurrentScene, gCurrentInstance);
  appendChild(getRootNode(), gCurrentInstance);
  gCurrentInstance->position = {0, 0, 0, 0};
  playAnimation(gCurrentInstance, 1, 0);
  gMainFrame->Update();
}

void playAnimation(ModelInstance* instance, int32_t group, int32_t index) {
  gStopShown = false;
  setAnimation(instance, group, index);
  showAnimationStop();
}

void showAnimationStop() {
  if (gStopShown || !gCurrentInstance || !gCurrentInstance->animation || !gMainFrame) return;
  const Animation* animation = gCurrentInstance->animation;
  const char* routine = animation->stoppedRoutine();
  if (!routine) return;
  gStopShown = true;
  gMainFrame->SetStatusText(
      wxString::Format("Motion %s stopped: its %s routine did not end within %llu steps",
                       animationName(animation), routine, static_cast<unsigned long long>(kh1StepBound())),
      0);
}

bool ViewerApp::OnInit() {
  setUpDiagnostics();
  // The view's programs are translated on its first paint; the translator gets ready meanwhile.
  cgcompile::startWarmUp();

  installD3dProgramSets();
  installEeMotionEngine();
  createFormatRegistry();
  createRootNode();
  gCamera = new CameraNode;
  gRenderState.root = getRootNode();
  gRenderState.camera = gCamera;
  appendChild(getRootNode(), gCamera);
  gCamera->position = {0, 0, 400, 1};

  gMainFrame = new MainFrame(kTitle, wxPoint(50, 50), wxSize(1400, 1000));
  gCanvas = new D3DCanvas(gMainFrame, wxID_ANY, wxPoint(0, 0), wxSize(1392, 893), wxSUNKEN_BORDER,
                          wxGetTranslation("some text"));
  // The renderer starts when the view is first on screen, after the frames are shown below; the
  // command line is opened then.
  gCanvas->onStarted = [] { gDeferredOpens.openKept(openModel); };
  dropTarget = new ModelDropTarget;
  dropTarget->canvas = gCanvas;
  gCanvas->SetDropTarget(dropTarget);
  gAnimationWindow = new AnimationWindow(gMainFrame, wxPoint(100, 100), wxSize(150, 300));
  SetTopWindow(gMainFrame);

  // Only the program's name: nothing is opened, and the view starts empty.
  const std::vector<std::string>& args = rawCommandLine();
  for (size_t i = 1; i < args.size(); ++i) openModel(args[i].c_str());
  showAtOnce(gMainFrame);
  showAtOnce(gAnimationWindow);
  return true;
}

void releaseViewer() {
  static bool released = false;
  if (released) return;
  released = true;
  gRenderState.root = nullptr;
  gRenderState.camera = nullptr;
  destroyRootNode();
  gCamera = nullptr;
  gCurrentInstance = nullptr;
  gCurrentScene = nullptr;
  destroyFormatRegistry();
  stopRenderer();
}

int ViewerApp::OnExit() {
  releaseViewer();
  return wxApp::OnExit();
}

wxIMPLEMENT_APP_NO_MAIN(ViewerApp);

int main(int argc, char** argv) {
  return enterViewerApp(argc, argv);
}
