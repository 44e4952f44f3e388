#include "glviewer/app/viewer_app.h"

#include <wx/colordlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "glviewer/app/gl_canvas.h"
#include "glviewer/model/registry.h"
#include "glviewer/renderer/model_instance.h"
#include "glviewer/renderer/program_sets.h"
#include "platform/cg_compiler.h"
#include "viewapp/app_support.h"
#include "viewapp/deferred_opens.h"
#include "viewapp/draw_flag_tools.h"

using namespace glviewer;

MainFrame* gMainFrame = nullptr;
GlCanvas* gCanvas = nullptr;

namespace {
constexpr const char* kWelcome = "Welcome to Quorvane!";

// Menu items 1 to 3 and tools 4 to 9 of the main frame.
enum CommandId {
  kQuit = 1,
  kAbout = 2,
  kBackgroundColour = 3,
  kToggleTexture = 4,
  kToggleBlending = 5,
  kToggleFlat = 6,
  kToggleBones = 7,
  kToggleWireframe = 8,
  kViewTextures = 9,
};

struct DrawFlagToggle {
  int toolId;
  int32_t flag;
};
constexpr DrawFlagToggle kDrawFlagToggles[] = {
    {kToggleTexture, kDrawTexture}, {kToggleBlending, kDrawBlending},   {kToggleFlat, kDrawFlat},
    {kToggleBones, kDrawBones},     {kToggleWireframe, kDrawWireframe},
};

DeferredOpens gDeferredOpens;
// The texture tool's last list: the next one replaces it.
std::unique_ptr<glviewer::TextureList> gTextureList;
}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
  EVT_CLOSE(MainFrame::onClose)
  EVT_MENU(kQuit, MainFrame::onQuit)
  EVT_MENU(kAbout, MainFrame::onAbout)
  EVT_MENU(kBackgroundColour, MainFrame::onBackgroundColour)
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
  auto* view = new wxMenu;
  view->Append(kBackgroundColour, "Background color", "");
  auto* help = new wxMenu;
  help->Append(kAbout, "&About...");
  help->AppendSeparator();
  help->Append(kQuit, "E&xit");
  auto* bar = new wxMenuBar;
  bar->Append(view, "View");
  bar->Append(help, "&Help");
  SetMenuBar(bar);

  CreateStatusBar(1, wxSTB_DEFAULT_STYLE, 0, "status_line");
  SetStatusText(kWelcome, 0);

  createViewTools(this, kToggleTexture);
}

// The frame goes with the view in it; what waits for the view to start goes with them.
void MainFrame::onClose(wxCloseEvent& event) {
  gDeferredOpens.beginClosing();
  event.Skip();
}

void MainFrame::onQuit(wxCommandEvent&) {
  Close(true);
}

void MainFrame::onAbout(wxCommandEvent&) {
  if (modalBoxesAllowed())
    wxMessageBox("Quorvane v0.01", "About Quorvane", wxOK | wxICON_INFORMATION, this);
  else
    std::fprintf(stderr, "About Quorvane: Quorvane v0.01\n");
}

void MainFrame::onBackgroundColour(wxCommandEvent&) {
  // The colour chosen is not used, so without modal boxes there is nothing to do.
  if (!modalBoxesAllowed()) return;
  wxColourDialog dialog(nullptr);
  dialog.ShowModal();
}

// Tools 4 to 8: with a model on show, the tool's check sets or clears its draw flag; the flat tool
// also has the normals filled again.
void MainFrame::onToggleDrawFlag(wxCommandEvent& event) {
  if (!gCurrentInstance) return;
  const int32_t flag = flagOfTool(kDrawFlagToggles, event.GetId());
  if (flag == kDrawFlat) gCurrentInstance->skinDirty = true;
  gCurrentInstance->drawFlags = withFlag(gCurrentInstance->drawFlags, flag, event.IsChecked());
  Refresh();
}

void MainFrame::onViewTextures(wxCommandEvent& event) {
  // There is no texture viewer: the list is made and kept until the next.
  if (gCurrentInstance && event.IsChecked()) gTextureList = newTextureList(gCurrentInstance->scene);
}

void openModel(const char* path) {
  // Readers make the Batches' Cg programs and the instance its buffers in the view's context,
  // which exists once the view is on screen.
  if (!gDeferredOpens.mayOpen(path, gCanvas->started())) return;
  gCanvas->makeCurrent();
  FormatRegistry* registry = currentFormatRegistry();
  if (gCurrentInstance) {
    delete gCurrentInstance;
    gCurrentInstance = nullptr;
    clearScenes(registry);
  }
  gCurrentScene = openScene(registry, path);
  if (!gCurrentScene) {
    reportOpenFailure("quorvane-gl", gMainFrame, path, lastOpenError(registry));
    return;
  }
  gMainFrame->SetStatusText(kWelcome, 0);
  gCurrentInstance = new ModelInstance(gCurrentScene);
  appendChild(gCurrentInstance, &gCanvas->root());
  gCurrentInstance->position = gZeroVec3;
  playDefaultAnimation(gCurrentInstance);
  gMainFrame->Refresh();
}

bool ViewerApp::OnInit() {
  setUpDiagnostics();
  // The view's programs are translated on its first paint; the translator gets ready meanwhile.
  cgcompile::startWarmUp();
  installGlProgramSets();
  createFormatRegistry();
  gMainFrame = new MainFrame("Quorvane 0.1 alpha 1", wxPoint(50, 50), wxSize(450, 340));
  gCanvas = new GlCanvas(gMainFrame, wxID_ANY, wxPoint(0, 0), wxSize(200, 200), wxSUNKEN_BORDER,
                         wxGetTranslation("some text"));
  // The command line is opened once the view has started, after the frame is shown below.
  gCanvas->onStarted = [] { gDeferredOpens.openKept(openModel); };
  SetTopWindow(gMainFrame);
  const std::vector<std::string>& args = rawCommandLine();
  for (size_t i = 1; i < args.size(); ++i) openModel(args[i].c_str());
  showAtOnce(gMainFrame);
  return true;
}

int ViewerApp::OnExit() {
  gTextureList.reset();
  destroyFormatRegistry();
  return wxApp::OnExit();
}

wxIMPLEMENT_APP_NO_MAIN(ViewerApp);

int main(int argc, char** argv) {
  return enterViewerApp(argc, argv);
}
