#include "viewapp/app_support.h"

#include <gtk/gtk.h>
#include <malloc.h>
#include <wx/app.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/mstream.h>
#include <wx/toolbar.h>
#include <wx/toplevel.h>

#include <cstdio>
#include <cstdlib>

#include "platform/system.h"
#include "viewapp/screen_fit.h"
#include "viewapp/work_area.h"

extern const unsigned char kTextureIconPng[];
extern const size_t kTextureIconPngSize;
extern const unsigned char kBonesIconPng[];
extern const size_t kBonesIconPngSize;
extern const unsigned char kWireframeIconPng[];
extern const size_t kWireframeIconPngSize;

namespace {
// The arguments as the entry received them, kept on entry.
std::vector<std::string>& commandLine() {
  static std::vector<std::string> arguments;
  return arguments;
}
constexpr int kOwnMappingBytes = 4 << 20;
}  // namespace

int enterViewerApp(int argc, char** argv) {
  commandLine().assign(argv, argv + argc);
  // Blocks of a texture's size are mapped on their own and given back to the system when freed.
  // Left to itself, the C library serves them from its heap once the first such block is freed,
  // keeps there what a closed model freed, and the next model's open peaks higher than the first.
  // The heap keeps free room of twice that size, as the library's own rule does, so that blocks
  // freed and asked for again in turn (a texture's bands) do not touch fresh pages each time.
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  mallopt(M_TRIM_THRESHOLD, 2 * kOwnMappingBytes);
  return wxEntry(argc, argv);
}

const std::vector<std::string>& rawCommandLine() {
  return commandLine();
}

bool modalBoxesAllowed() {
  return !std::getenv("QUORVANE_NO_MODAL");
}

void setUpDiagnostics() {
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
}

namespace {
ScreenRect workAreaOf(wxTopLevelWindow* window) {
  int display = wxDisplay::GetFromWindow(window);
  if (display == wxNOT_FOUND) display = wxDisplay::GetFromPoint(window->GetPosition());
  const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0 : display).GetClientArea();
  return {area.x, area.y, area.width, area.height};
}

}  // namespace

void keepInWorkArea(wxTopLevelWindow* window) {
  if (GTK_IS_WINDOW(window->GetHandle())) keepInWorkArea(GTK_WINDOW(window->GetHandle()));
}

// Under a window manager the library would show a sized frame only once the manager has told the
// size of its decorations, and GTK lays the frame's bars out at a placeholder size meanwhile and
// warns about it; a frame realised before it is shown is shown at once, at its own size, and kept
// in the work area, decorations and all, while the manager frames it.
void showAtOnce(wxTopLevelWindow* window) {
  const wxRect wanted = window->GetRect();
  const ScreenRect fitted = fitInto({wanted.x, wanted.y, wanted.width, wanted.height}, workAreaOf(window));
  if (fitted != ScreenRect{wanted.x, wanted.y, wanted.width, wanted.height})
    window->SetSize(fitted.x, fitted.y, fitted.width, fitted.height);
  keepInWorkArea(window);
  gtk_widget_realize(window->GetHandle());
  window->Show();
}

std::string openFailureText(const char* path, const OpenError& error) {
  std::string shown = wxString(path, *wxConvFileName).utf8_string();
  std::string why;
  switch (error.failure) {
    case OpenFailure::kNoHandler:
      why = "no reader takes this kind of file";
      break;
    case OpenFailure::kNotAModel:
      why = "it is not a model file";
      break;
    case OpenFailure::kCannotOpen:
      why = "the file could not be opened (" + error.detail + ")";
      break;
    case OpenFailure::kTooLarge:
      why = "the file is too large (" + error.detail + ")";
      break;
    case OpenFailure::kRejected:
      why = "it is not a valid model of its kind (" + error.detail + ")";
      break;
    case OpenFailure::kNone:
      why = "it holds no model";
      break;
  }
  return "Cannot open " + shown + ": " + why;
}

void reportOpenFailure(const char* program, wxFrame* frame, const char* path, const OpenError& error) {
  std::string text = openFailureText(path, error);
  std::fprintf(stderr, "%s: %s\n", program, text.c_str());
  if (frame) frame->SetStatusText(wxString::FromUTF8(text), 0);
}

wxBitmap toolIcon(ToolIcon icon) {
  const unsigned char* png = kTextureIconPng;
  size_t size = kTextureIconPngSize;
  if (icon == ToolIcon::kBones) png = kBonesIconPng, size = kBonesIconPngSize;
  if (icon == ToolIcon::kWireframe) png = kWireframeIconPng, size = kWireframeIconPngSize;
  wxMemoryInputStream in(png, size);
  return wxBitmap(wxImage(in, wxBITMAP_TYPE_PNG));
}

void createViewTools(wxFrame* frame, int firstId) {
  wxToolBar* tools = frame->CreateToolBar(wxTB_DEFAULT_STYLE, wxID_ANY, "toolbar");
  wxInitAllImageHandlers();
  wxBitmap texture = toolIcon(ToolIcon::kTexture);
  wxBitmap bones = toolIcon(ToolIcon::kBones);
  wxBitmap wire = toolIcon(ToolIcon::kWireframe);
  tools->SetToolBitmapSize(wxSize(32, 32));
  const struct {
    const char* label;
    const wxBitmap& icon;
    const char* shortHelp;
    const char* longHelp;
  } kTools[] = {
      {"TextureToggle", texture, "Texture", "Toggle textures On/Off"},
      {"BlendingToggle", texture, "Blending", "Toggle texture blending On/Off"},
      {"FlatToggle", texture, "Flat", "Toggle flat shading On/Off"},
      {"BonesToggle", bones, "Bones", "Toggle bones On/Off"},
      {"WireframeToggle", wire, "Wireframe", "Toggle wireframe On/Off"},
      {"ViewTexture", texture, "View textures", "Open the texture viewer"},
  };
  int id = firstId;
  for (const auto& t : kTools)
    tools->AddCheckTool(id++, t.label, t.icon, wxNullBitmap, t.shortHelp, t.longHelp);
  tools->Realize();
}

wxGLAttributes viewDisplayAttributes() {
  wxGLAttributes a;
  a.PlatformDefaults().RGBA().DoubleBuffer().Depth(16).EndList();
  return a;
}
