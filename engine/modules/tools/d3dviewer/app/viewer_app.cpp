#include "d3dviewer/app/viewer_app.h"

#include <wx/colordlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/mstream.h>
#include <wx/stdpaths.h>
#include <wx/toolbar.h>

#include <gtk/gtk.h>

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
#include "formats/format_handler.h"
#include "platform/system.h"

extern const unsigned char kTextureIconPng[];
extern const size_t kTextureIconPngSize;
extern const unsigned char kBonesIconPng[];
extern const size_t kBonesIconPngSize;
extern const unsigned char kWireframeIconPng[];
extern const size_t kWireframeIconPngSize;

MainFrame* gMainFrame = nullptr;
ViewCanvas* gCanvas = nullptr;
AnimationWindow* gAnimationWindow = nullptr;
CameraNode* gCamera = nullptr;
Scene* gCurrentScene = nullptr;
ModelInstance* gCurrentInstance = nullptr;

namespace {
constexpr const char* kTitle = "Quorvane 0.3";
constexpr const char* kWelcome = "Welcome to Quorvane!";

// The command line as the bytes the user gave, whatever the locale: the library's own copy has
// been through a character conversion and back.
std::vector<std::string> gCommandLine;
// Paths asked for before the view could open anything, opened in order once it has started.
std::vector<std::string> gPendingPaths;

// The sample model installed beside the program, opened when no file is named.
std::string defaultModelPath() {
  wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
  return (exe.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR) + "quorvane-sample.FFB").ToStdString();
}

wxBitmap iconBitmap(const unsigned char* png, size_t size) {
  wxMemoryInputStream in(png, size);
  return wxBitmap(wxImage(in, wxBITMAP_TYPE_PNG));
}

// Under test the modal boxes would wait for a click nobody makes; there they go to standard error.
bool modalBoxesAllowed() {
  return !std::getenv("QUORVANE_NO_MODAL");
}

// Under a window manager the library would show a new frame only once the manager has told the
// size of its decorations, and lay the frame's bars out at a placeholder size meanwhile, which
// GTK warns about; a frame realised before it is shown is shown at once, at its own size.
void showAtOnce(wxTopLevelWindow* window) {
  gtk_widget_realize(window->GetHandle());
  window->Show();
}

// The words a user is shown when a file gives no model.
std::string openFailureText(const char* path, const OpenError& error) {
  std::string shown = wxString(path, *wxConvFileName).utf8_string();
  std::string why;
  switch (error.failure) {
    case OpenFailure::kNoHandler: why = "no reader takes this kind of file"; break;
    case OpenFailure::kNotAModel: why = "it is not a model file"; break;
    case OpenFailure::kCannotOpen: why = "the file could not be opened (" + error.detail + ")"; break;
    case OpenFailure::kTooLarge: why = "the file is too large (" + error.detail + ")"; break;
    case OpenFailure::kRejected: why = "it is not a valid model of its kind (" + error.detail + ")"; break;
    case OpenFailure::kNone: why = "it holds no model"; break;
  }
  return "Cannot open " + shown + ": " + why;
}

void showOpenFailure(const char* path) {
  std::string text = openFailureText(path, lastOpenError(getFormatRegistry()));
  std::fprintf(stderr, "quorvane: %s\n", text.c_str());
  gMainFrame->SetStatusText(wxString::FromUTF8(text), 0);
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

MainFrame::MainFrame(const wxString& title, const wxPoint& position,
                                                     const wxSize& size)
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

  wxToolBar* tools = CreateToolBar(wxTB_DEFAULT_STYLE, wxID_ANY, "toolbar");
  wxInitAllImageHandlers();
  wxBitmap texture = iconBitmap(kTextureIconPng, kTextureIconPngSize);
  wxBitmap bones = iconBitmap(kBonesIconPng, kBonesIconPngSize);
  wxBitmap wire = iconBitmap(kWireframeIconPng, kWireframeIconPngSize);
  tools->SetToolBitmapSize(wxSize(32, 32));
  tools->AddCheckTool(kToggleTexture, "TextureToggle", texture, wxNullBitmap, "Texture",
                      "Toggle textures On/Off");
  tools->AddCheckTool(kToggleBlending, "BlendingToggle", texture, wxNullBitmap, "Blending",
                      "Toggle texture blending On/Off");
  tools->AddCheckTool(kToggleFlat, "FlatToggle", texture, wxNullBitmap, "Flat", "Toggle flat shading On/Off");
  tools->AddCheckTool(kToggleBones, "BonesToggle", bones, wxNullBitmap, "Bones", "Toggle bones On/Off");
  tools->AddCheckTool(kToggleWireframe, "WireframeToggle", wire, wxNullBitmap, "Wireframe",
                      "Toggle wireframe On/Off");
  tools->AddCheckTool(kViewTextures, "ViewTexture", texture, wxNullBitmap, "View textures",
                      "Open the texture viewer");
  tools->Realize();
}

// The device draws through the view's OpenGL context, which goes with the view's window: so what
// the renderer made is released while the view still stands, before the frame's windows go.
void MainFrame::onClose(wxCloseEvent& event) {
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
  FormatRegistry* registry = getFormatRegistry();
  wxString filter;
  for (int32_t i = 0; FormatHandler* h = handlerAt(registry, i); ++i) {
    if (i) filter += "|";
    filter += h->filterString();
  }
  wxFileDialog dialog(this, "Choose a file", "", "", filter, wxFD_OPEN, wxDefaultPosition, wxDefaultSize,
                      "filedlg");
  if (dialog.ShowModal() == wxID_OK) openModel(dialog.GetPath().fn_str());
}

// Tools 5 to 9: with a model on show, the tool's check sets or clears its draw flag; the flat tool
// also has the model posed and skinned again.
void MainFrame::onToggleDrawFlag(wxCommandEvent& event) {
  if (!gCurrentInstance) return;
  for (const DrawFlagToggle& t : kDrawFlagToggles) {
    if (t.toolId != event.GetId()) continue;
    if (t.flag == kDrawFlat) gCurrentInstance->poseDirty = true;
    if (event.IsChecked())
      gCurrentInstance->drawFlags |= t.flag;
    else
      gCurrentInstance->drawFlags &= ~t.flag;
  }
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
  if (!gCanvas->started()) {
    gPendingPaths.emplace_back(path);
    return;
  }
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
  setAnimation(gCurrentInstance, 1, 0);
  gMainFrame->Update();
}

bool ViewerApp::OnInit() {
  // Diagnostics go to standard error; nothing of the library may stop on a modal box.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxSetAssertHandler(
      [](const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
        std::fprintf(stderr, "%s:%d: %s: assertion \"%s\" failed: %s\n", file.utf8_str().data(), line,
                     func.utf8_str().data(), cond.utf8_str().data(), msg.utf8_str().data());
      });
  if (modalBoxesAllowed())
    installMessageBoxHook([](const char* text, const char* caption, uint32_t) {
      wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(caption), wxOK);
      return IDOK;
    });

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
  gCanvas->onStarted = [] {
    std::vector<std::string> paths = std::move(gPendingPaths);
    gPendingPaths.clear();
    for (const std::string& path : paths) openModel(path.c_str());
  };
  dropTarget = new ModelDropTarget;
  dropTarget->canvas = gCanvas;
  gCanvas->SetDropTarget(dropTarget);
  gAnimationWindow = new AnimationWindow(gMainFrame, wxPoint(100, 100), wxSize(150, 300));
  SetTopWindow(gMainFrame);

  if (gCommandLine.size() <= 1) {
    openModel(defaultModelPath().c_str());
  } else {
    for (size_t i = 1; i < gCommandLine.size(); ++i) openModel(gCommandLine[i].c_str());
  }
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
  gCommandLine.assign(argv, argv + argc);
  return wxEntry(argc, argv);
}
