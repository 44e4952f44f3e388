#pragma once
// The quorvane application: start-up, the main frame with its menus and tools, the drop target,
// and openModel, through which every model is opened.

#include <wx/app.h>
#include <wx/dnd.h>
#include <wx/frame.h>

class AnimationWindow;
class CameraNode;
class ModelInstance;
class ViewCanvas;
struct Scene;

class ModelDropTarget : public wxFileDropTarget {
 public:
  bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) override;
  ViewCanvas* canvas = nullptr;
};

class MainFrame : public wxFrame {
 public:
  MainFrame(const wxString& title, const wxPoint& position, const wxSize& size);

 private:
  void onClose(wxCloseEvent& event);
  void onQuit(wxCommandEvent& event);
  void onAbout(wxCommandEvent& event);
  void onBackgroundColour(wxCommandEvent& event);
  void onOpen(wxCommandEvent& event);
  void onToggleDrawFlag(wxCommandEvent& event);  // tools 5 to 9
  void onViewTextures(wxCommandEvent& event);
  wxDECLARE_EVENT_TABLE();
};

class ViewerApp : public wxApp {
 public:
  bool OnInit() override;  // initApplication
  int OnExit() override;   // exitApplication

  ModelDropTarget* dropTarget = nullptr;
};

extern MainFrame* gMainFrame;
extern ViewCanvas* gCanvas;
extern AnimationWindow* gAnimationWindow;
extern CameraNode* gCamera;
extern Scene* gCurrentScene;
extern ModelInstance* gCurrentInstance;

void openModel(const char* path);
// Makes an animation of the instance current and starts it from time 0.
void playAnimation(ModelInstance* instance, int32_t group, int32_t index);
// Says in the status bar, once for each start, that the current model's animation was stopped.
void showAnimationStop();
// Destroys the scene graph, the registry with its Scenes, and stops the renderer, in that order;
// once only.
void releaseViewer();
