#pragma once
// The quorvane-gl application: start-up and exit, the small main frame with its menus, tools and
// status bar, and openModel, through which every model is opened.

#include <wx/app.h>
#include <wx/frame.h>

class GlCanvas;

class MainFrame : public wxFrame {
 public:
  MainFrame(const wxString& title, const wxPoint& position, const wxSize& size);

 private:
  void onClose(wxCloseEvent& event);
  void onQuit(wxCommandEvent& event);
  void onAbout(wxCommandEvent& event);
  void onBackgroundColour(wxCommandEvent& event);
  void onToggleDrawFlag(wxCommandEvent& event);  // tools 4 to 8
  void onViewTextures(wxCommandEvent& event);
  wxDECLARE_EVENT_TABLE();
};

class ViewerApp : public wxApp {
 public:
  bool OnInit() override;  // initApplication
  int OnExit() override;   // exitApplication
};

extern MainFrame* gMainFrame;
extern GlCanvas* gCanvas;

// Replaces the model on show with the one in the file; a file that gives no model leaves the view
// empty and says why. Paths given before the view has started are opened once it has.
void openModel(const char* path);
