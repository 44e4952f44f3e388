#pragma once
// The small tool window that lists a Scene's animation groups; choosing a leaf plays it.

#include <wx/frame.h>
#include <wx/treectrl.h>

struct Scene;
class ModelInstance;

class AnimationWindow : public wxFrame {
 public:
  AnimationWindow(wxWindow* parent, const wxPoint& position, const wxSize& size);
  // Lists the Scene's groups (or "No animation") and acts on the instance from now on.
  void fillAnimationTree(Scene* scene, ModelInstance* instance);

  wxTreeCtrl* tree;
  Scene* scene = nullptr;
  ModelInstance* instance = nullptr;

 private:
  void addItems();  // the items of `scene`
  void onClose(wxCloseEvent& event);
  void onSelChanging(wxTreeEvent& event);
  void onSelChanged(wxTreeEvent& event);
  void onTreeLeftDown(wxMouseEvent& event);
  void pick(const wxTreeItemId& item);  // plays the animation of a leaf
  wxDECLARE_EVENT_TABLE();
};

class AnimationItemData : public wxTreeItemData {
 public:
  AnimationItemData(int32_t g, int32_t i) : group(g), index(i) {}
  int32_t group;
  int32_t index;
};
